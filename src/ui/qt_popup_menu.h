// The popup menu tree as a QMenu: entries with their icons, opened at the pointer, each chosen
// entry's id handed to the command handler.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/popup_menu.h"

namespace velkor {

// The fixed icon of `icon`, or a null icon for Menu_Icon::None and Menu_Icon::Group.
QIcon Fixed_Menu_Icon(Menu_Icon icon);

// The picture of a group icon's bytes (a Windows icon file, or any image Qt reads); a null icon
// when the bytes are no image.
QIcon Group_Menu_Icon(const std::vector<std::uint8_t>& bytes);

class Qt_Popup_Menu {
  public:
    using Command_Handler = std::function<void(std::int32_t id)>;

    Qt_Popup_Menu(const Popup_Menu_Tree& tree, Command_Handler on_command);
    ~Qt_Popup_Menu();
    Qt_Popup_Menu(const Qt_Popup_Menu&) = delete;
    Qt_Popup_Menu& operator=(const Qt_Popup_Menu&) = delete;

    // Opens the menu with its top-left corner at `global` (screen coordinates) and returns at
    // once; the chosen entry's id reaches the handler.
    void Open_At(const QPoint& global);

    // Replaces the caption of the command entry `id`; its icon stays.
    void Set_Entry_Text(std::int32_t id, const std::string& text);

    // Enables or greys the command entry `id`.
    void Set_Entry_Enabled(std::int32_t id, bool enabled);

    QMenu* Menu() const { return menu_.get(); }
    // The action of command entry `id`, or null.
    QAction* Action_Of(std::int32_t id) const;

  private:
    void Fill(QMenu* menu, const std::vector<Menu_Entry>& entries);
    QIcon Icon_Of(const Menu_Entry& entry);

    std::unique_ptr<QMenu> menu_;
    Command_Handler on_command_;
    std::multimap<std::int32_t, QAction*> actions_;
    // One decoded picture per group icon, shared by the group's submenu and rules.
    std::map<const std::vector<std::uint8_t>*, QIcon> group_icons_;
};

}  // namespace velkor
