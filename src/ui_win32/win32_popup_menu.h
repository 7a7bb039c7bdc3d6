// The popup menu tree as a Win32 popup menu: entries with their icons, opened at the pointer
// with TrackPopupMenuEx, and the same entries in the owner's title-bar (system) menu. Each
// chosen entry's id goes to the command handler. The menu hooks its owner window (a subclass)
// for the title-bar menu's commands and to draw the icons with their alpha.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/popup_menu.h"
#include "ui_win32/handles.h"

namespace velkor {

class Win32_Popup_Menu {
  public:
    using Command_Handler = std::function<void(std::int32_t id)>;

    // `owner` owns the menu while it is open; its DPI sizes the icons.
    Win32_Popup_Menu(const Popup_Menu_Tree& tree, HWND owner, Command_Handler on_command);
    ~Win32_Popup_Menu();
    Win32_Popup_Menu(const Win32_Popup_Menu&) = delete;
    Win32_Popup_Menu& operator=(const Win32_Popup_Menu&) = delete;

    // Opens the menu with its top-left corner at `screen` and returns when it closes; the
    // chosen entry's id has reached the handler by then.
    void Open_At(POINT screen);

    // Replaces the caption of every command entry `id` in both menus; the icon stays.
    void Set_Entry_Text(std::int32_t id, const std::string& text);
    // Enables or greys every command entry `id` in both menus.
    void Set_Entry_Enabled(std::int32_t id, bool enabled);

    // Empties the owner's title-bar menu and fills it with the same entries. The exit entry and
    // the separators keep the system's close, minimise and move ids there, so the title bar's
    // buttons stay; the title-bar buttons' commands stay the system's.
    void Fill_System_Menu();
    // The owner's WM_SYSCOMMAND: runs the command of a title-bar menu entry and returns true;
    // false for the system's own commands (close, minimise, move, the keyboard menu...), which
    // the owner handles.
    bool Handle_System_Command(WPARAM command);

    HMENU Menu() const { return menu_.get(); }
    // The id an entry of the Win32 menus carries for `id`'s first entry; 0 when none.
    UINT Item_Id_Of(std::int32_t id) const;
    // The catalogue or fixed id behind an item id of the Win32 menus; none for other ids.
    std::optional<std::int32_t> Id_Of_Item(UINT item) const;

  private:
    static LRESULT CALLBACK Owner_Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                            UINT_PTR id, DWORD_PTR self);
    // WM_MEASUREITEM and WM_DRAWITEM of an entry's icon; false for anything else.
    bool Measure_Icon(MEASUREITEMSTRUCT& item) const;
    bool Draw_Icon(const DRAWITEMSTRUCT& item) const;
    // `place` counts the command entries filled in so far, in the tree's order.
    void Fill(HMENU menu, const std::vector<Menu_Entry>& entries, bool system_menu, UINT& place);
    HBITMAP Bitmap_Of(const Menu_Entry& entry);
    // Runs `change` on every entry of both menus that carries `id`.
    void For_Each_Entry(std::int32_t id, const std::function<void(HMENU, UINT item)>& change);

    HWND owner_;
    Command_Handler on_command_;
    Popup_Menu_Tree tree_;
    ui_win32::Unique_Menu menu_;
    // Item ids are places in this list, in steps of 16 (the system keeps the low four bits of a
    // title-bar command for itself).
    std::vector<std::int32_t> ids_;
    // The icons are drawn by the menu itself (the system draws a bitmap's alpha only on some
    // versions): each entry with an icon carries its bitmap as its item data.
    std::map<Menu_Icon, ui_win32::Unique_Bitmap> fixed_bitmaps_;
    std::map<const std::vector<std::uint8_t>*, ui_win32::Unique_Bitmap> group_bitmaps_;
    int icon_size_ = 16;
    HMENU system_menu_ = nullptr;
};

// The bytes of a fixed menu icon among the program's resources; empty for Menu_Icon::None and
// Menu_Icon::Group.
std::span<const std::uint8_t> Fixed_Menu_Icon_Bytes(Menu_Icon icon);

}  // namespace velkor
