// Building the QMenu from the menu tree, and its fixed and group icons.
#include "ui/qt_popup_menu.h"

#include <QAction>
#include <QPixmap>

#include "ui/qt_text.h"

namespace velkor {

// Fixed icons come from the application's resources; None and Group have no fixed picture and give
// an empty icon.
QIcon Fixed_Menu_Icon(Menu_Icon icon) {
    const char* resource = nullptr;
    switch (icon) {
        case Menu_Icon::Exit:
            resource = ":/ui/menu_exit.ico";
            break;
        case Menu_Icon::Clear_All:
            resource = ":/ui/menu_clear_all.ico";
            break;
        case Menu_Icon::Ssl_Switch:
            resource = ":/ui/menu_ssl_switch.ico";
            break;
        case Menu_Icon::Mode_Switch:
            resource = ":/ui/menu_mode_switch.ico";
            break;
        case Menu_Icon::Search:
            resource = ":/ui/menu_search.ico";
            break;
        case Menu_Icon::Find_Fastest:
            resource = ":/ui/icon_check.png";  // the Check button's: it measures too
            break;
        case Menu_Icon::Background_Service:
            resource = ":/ui/icon_start_service.png";  // the Start_Service button's
            break;
        case Menu_Icon::Guide:
            resource = ":/ui/menu_guide.ico";
            break;
        case Menu_Icon::Export:
            resource = ":/ui/menu_export.ico";
            break;
        case Menu_Icon::None:
        case Menu_Icon::Group:
            return {};
    }
    return QIcon(QPixmap(QString::fromLatin1(resource)));
}

// Decodes the bytes as any image format Qt can read; empty or undecodable bytes give an empty icon
// rather than an error.
QIcon Group_Menu_Icon(const std::vector<std::uint8_t>& bytes) {
    QPixmap picture;
    if (bytes.empty() || !picture.loadFromData(bytes.data(), static_cast<uint>(bytes.size()))) {
        return {};
    }
    return QIcon(picture);
}

// The whole tree is turned into actions here, once; afterwards only texts and enabled states
// change, reached by command id.
Qt_Popup_Menu::Qt_Popup_Menu(const Popup_Menu_Tree& tree, Command_Handler on_command)
    : menu_(std::make_unique<QMenu>()), on_command_(std::move(on_command)) {
    menu_->setObjectName(QStringLiteral("Popup_Menu"));
    Fill(menu_.get(), tree.entries);
}

Qt_Popup_Menu::~Qt_Popup_Menu() = default;

// A group's decoded icon is cached by the address of its byte buffer, so entries sharing one
// buffer decode it only once.
QIcon Qt_Popup_Menu::Icon_Of(const Menu_Entry& entry) {
    if (entry.icon != Menu_Icon::Group) {
        return Fixed_Menu_Icon(entry.icon);
    }
    if (!entry.group_icon) {
        return {};
    }
    auto found = group_icons_.find(entry.group_icon.get());
    if (found == group_icons_.end()) {
        found =
            group_icons_.emplace(entry.group_icon.get(), Group_Menu_Icon(*entry.group_icon)).first;
    }
    return found->second;
}

// Fills menus depth first, recursing into each submenu, and records every command's action under
// its id.
void Qt_Popup_Menu::Fill(QMenu* menu, const std::vector<Menu_Entry>& entries) {
    for (const Menu_Entry& entry : entries) {
        switch (entry.kind) {
            case Menu_Entry::Kind::Separator:
                menu->addSeparator();
                break;
            case Menu_Entry::Kind::Submenu: {
                QMenu* submenu = menu->addMenu(Icon_Of(entry), To_Qt_Text(entry.text));
                Fill(submenu, entry.entries);
                break;
            }
            case Menu_Entry::Kind::Command: {
                QAction* action = menu->addAction(Icon_Of(entry), To_Qt_Text(entry.text));
                const std::int32_t id = entry.id;
                // The id is captured by value rather than through the loop's entry; using the menu
                // as context ends the connection when that menu is destroyed.
                QObject::connect(action, &QAction::triggered, menu, [this, id] {
                    if (on_command_) {
                        on_command_(id);
                    }
                });
                // Set_Entry_Text and Set_Entry_Enabled change every action recorded under this id.
                actions_.emplace(id, action);
                break;
            }
        }
    }
}

// popup returns at once; a chosen command reaches on_command_ later, from the event loop.
void Qt_Popup_Menu::Open_At(const QPoint& global) {
    menu_->popup(global);
}

// An id with no command entry changes nothing.
void Qt_Popup_Menu::Set_Entry_Text(std::int32_t id, const std::string& text) {
    auto [first, last] = actions_.equal_range(id);
    for (auto it = first; it != last; ++it) {
        it->second->setText(To_Qt_Text(text));
    }
}

void Qt_Popup_Menu::Set_Entry_Enabled(std::int32_t id, bool enabled) {
    auto [first, last] = actions_.equal_range(id);
    for (auto it = first; it != last; ++it) {
        it->second->setEnabled(enabled);
    }
}

// Gives the first action recorded under the id, or null when no command entry carries it.
QAction* Qt_Popup_Menu::Action_Of(std::int32_t id) const {
    auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

}  // namespace velkor
