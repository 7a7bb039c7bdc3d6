// Building the Win32 menus from the menu tree, their item ids and their icons.
#include "ui_win32/win32_popup_menu.h"

#include <commctrl.h>

#include "platform/win32/wide_text.h"
#include "ui_win32/dpi.h"
#include "ui_win32/pictures.h"
#include "ui_win32/resource_ids.h"

namespace velkor {
namespace {

// Each command gets the id place * 16, so the third command is 48. WM_SYSCOMMAND leaves the low
// four bits to the system, and Handle_System_Command masks them off with 0xFFF0; multiples of 16
// survive that mask unchanged.
constexpr UINT k_item_step = 16;
// Ids from here on are the system's commands (SC_SIZE and up).
constexpr UINT k_first_system_command = 0xF000;

// A menu shows '&' as the underline of the next letter: a name's own '&' is doubled.
std::wstring Menu_Text(const std::string& text) {
    // For example, "A & B" becomes "A && B", which the menu shows as a single '&'.
    std::wstring wide = win32::Widen(text);
    std::wstring escaped;
    escaped.reserve(wide.size());
    for (wchar_t c : wide) {
        escaped.push_back(c);
        if (c == L'&') {
            escaped.push_back(L'&');
        }
    }
    return escaped;
}

}  // namespace

// None and Group get an empty span: a group entry's picture comes from its own bytes in Bitmap_Of.
std::span<const std::uint8_t> Fixed_Menu_Icon_Bytes(Menu_Icon icon) {
    switch (icon) {
        case Menu_Icon::Exit:
            return ui_win32::Resource_Bytes(VELKOR_IDR_MENU_EXIT);
        case Menu_Icon::Clear_All:
            return ui_win32::Resource_Bytes(VELKOR_IDR_MENU_CLEAR_ALL);
        case Menu_Icon::Ssl_Switch:
            return ui_win32::Resource_Bytes(VELKOR_IDR_MENU_SSL_SWITCH);
        case Menu_Icon::Mode_Switch:
            return ui_win32::Resource_Bytes(VELKOR_IDR_MENU_MODE_SWITCH);
        case Menu_Icon::Search:
            return ui_win32::Resource_Bytes(VELKOR_IDR_MENU_SEARCH);
        case Menu_Icon::Find_Fastest:
            return ui_win32::Resource_Bytes(VELKOR_IDR_ICON_CHECK);  // it measures, as Check
        case Menu_Icon::Guide:
            return ui_win32::Resource_Bytes(VELKOR_IDR_MENU_GUIDE);
        case Menu_Icon::Export:
            return ui_win32::Resource_Bytes(VELKOR_IDR_MENU_EXPORT);
        case Menu_Icon::None:
        case Menu_Icon::Group:
            break;
    }
    return {};
}

Win32_Popup_Menu::Win32_Popup_Menu(const Popup_Menu_Tree& tree, HWND owner,
                                   Command_Handler on_command)
    : owner_(owner), on_command_(std::move(on_command)), tree_(tree) {
    // The small-icon width at the owner's dpi when the menu is built; it is not updated
    // afterwards.
    icon_size_ = GetSystemMetricsForDpi(SM_CXSMICON, ui_win32::Window_Dpi(owner));
    menu_.reset(CreatePopupMenu());
    // `place` counts commands depth-first across all submenus, so the first command gets 16.
    UINT place = 0;
    Fill(menu_.get(), tree_.entries, false, place);
    // One hook per menu object: its own address is its id.
    SetWindowSubclass(owner_, &Win32_Popup_Menu::Owner_Procedure, reinterpret_cast<UINT_PTR>(this),
                      reinterpret_cast<DWORD_PTR>(this));
}

// When the owner is already gone, its WM_NCDESTROY has removed the subclass.
Win32_Popup_Menu::~Win32_Popup_Menu() {
    if (IsWindow(owner_)) {
        RemoveWindowSubclass(owner_, &Win32_Popup_Menu::Owner_Procedure,
                             reinterpret_cast<UINT_PTR>(this));
        if (system_menu_ != nullptr) {
            // With TRUE, GetSystemMenu resets the window menu to the system default.
            GetSystemMenu(owner_, TRUE);  // the system's own menu again
        }
    }
}

LRESULT CALLBACK Win32_Popup_Menu::Owner_Procedure(HWND window, UINT message, WPARAM wparam,
                                                   LPARAM lparam, UINT_PTR id, DWORD_PTR self) {
    // `self` is the reference data given to SetWindowSubclass, which is this object.
    auto* menu = reinterpret_cast<Win32_Popup_Menu*>(self);
    switch (message) {
        case WM_SYSCOMMAND:
            // Commands that are not this menu's fall through to DefSubclassProc.
            if (menu->Handle_System_Command(wparam)) {
                return 0;
            }
            break;
        case WM_MEASUREITEM:
            // Only items that carry one of this object's bitmaps are handled; other owner-drawn
            // items of the window pass on.
            if (menu->Measure_Icon(*reinterpret_cast<MEASUREITEMSTRUCT*>(lparam))) {
                return TRUE;
            }
            break;
        case WM_DRAWITEM:
            if (menu->Draw_Icon(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam))) {
                return TRUE;
            }
            break;
        case WM_NCDESTROY:
            // The hook is removed as the window goes, so it never outlives its window.
            RemoveWindowSubclass(window, &Win32_Popup_Menu::Owner_Procedure, id);
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

namespace {

// Linear search over both caches: `data` is accepted only if it is the handle of a bitmap this
// menu object made.
bool Is_Kept(const std::map<Menu_Icon, ui_win32::Unique_Bitmap>& fixed,
             const std::map<const std::vector<std::uint8_t>*, ui_win32::Unique_Bitmap>& groups,
             ULONG_PTR data) {
    for (const auto& [icon, bitmap] : fixed) {
        if (reinterpret_cast<ULONG_PTR>(bitmap.get()) == data) {
            return true;
        }
    }
    for (const auto& [bytes, bitmap] : groups) {
        if (reinterpret_cast<ULONG_PTR>(bitmap.get()) == data) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool Win32_Popup_Menu::Measure_Icon(MEASUREITEMSTRUCT& item) const {
    if (item.CtlType != ODT_MENU || item.itemData == 0 ||
        !Is_Kept(fixed_bitmaps_, group_bitmaps_, item.itemData)) {
        return false;
    }
    // Each icon gets a square box of icon_size_ pixels.
    item.itemWidth = static_cast<UINT>(icon_size_);
    item.itemHeight = static_cast<UINT>(icon_size_);
    return true;
}

bool Win32_Popup_Menu::Draw_Icon(const DRAWITEMSTRUCT& item) const {
    if (item.CtlType != ODT_MENU || item.itemData == 0 ||
        !Is_Kept(fixed_bitmaps_, group_bitmaps_, item.itemData)) {
        return false;
    }
    HDC source = CreateCompatibleDC(item.hDC);
    HGDIOBJ old = SelectObject(source, reinterpret_cast<HBITMAP>(item.itemData));
    // Centred in the item rectangle: a rectangle 20 wide with a 16-pixel icon gives an offset of
    // 2.
    const int x = item.rcItem.left + (item.rcItem.right - item.rcItem.left - icon_size_) / 2;
    const int y = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - icon_size_) / 2;
    // A greyed entry's icon is faint.
    const BYTE opacity = (item.itemState & (ODS_GRAYED | ODS_DISABLED)) != 0 ? 96 : 255;
    // AC_SRC_ALPHA uses the bitmap's per-pixel alpha together with the constant opacity.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, opacity, AC_SRC_ALPHA};
    AlphaBlend(item.hDC, x, y, icon_size_, icon_size_, source, 0, 0, icon_size_, icon_size_, blend);
    SelectObject(source, old);
    DeleteDC(source);
    return true;
}

// Bitmaps are cached: group icons by the address of their byte vector, fixed icons by enum value.
// try_emplace inserts an empty slot first, so a failed decode stays cached as null and is not
// tried again.
HBITMAP Win32_Popup_Menu::Bitmap_Of(const Menu_Entry& entry) {
    if (entry.icon == Menu_Icon::Group) {
        // A group entry without bytes gets no icon.
        if (!entry.group_icon) {
            return nullptr;
        }
        auto [found, added] = group_bitmaps_.try_emplace(entry.group_icon.get());
        if (added) {
            std::optional<ui_win32::Picture> picture = ui_win32::Decode_Picture(
                *entry.group_icon, icon_size_, icon_size_, ui_win32::Icon_Scaling(16, icon_size_));
            if (picture) {
                found->second = ui_win32::Create_Bitmap(*picture);
            }
        }
        return found->second.get();
    }
    auto [found, added] = fixed_bitmaps_.try_emplace(entry.icon);
    if (added) {
        std::optional<ui_win32::Picture> picture =
            ui_win32::Decode_Picture(Fixed_Menu_Icon_Bytes(entry.icon), icon_size_, icon_size_,
                                     ui_win32::Icon_Scaling(16, icon_size_));
        if (picture) {
            found->second = ui_win32::Create_Bitmap(*picture);
        }
    }
    return found->second.get();
}

void Win32_Popup_Menu::Fill(HMENU menu, const std::vector<Menu_Entry>& entries, bool system_menu,
                            UINT& place) {
    // Recursive: each submenu is filled completely before it is inserted into its parent.
    for (const Menu_Entry& entry : entries) {
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        std::wstring text = Menu_Text(entry.text);
        switch (entry.kind) {
            case Menu_Entry::Kind::Separator:
                item.fMask = MIIM_FTYPE | MIIM_ID;
                item.fType = MFT_SEPARATOR;
                // A separator keeps its entry id as its menu id.
                item.wID = static_cast<UINT>(entry.id);
                break;
            case Menu_Entry::Kind::Submenu: {
                HMENU submenu = CreatePopupMenu();
                // The same `place` counter continues through the submenu, so command numbering is
                // unbroken across levels.
                Fill(submenu, entry.entries, system_menu, place);
                item.fMask = MIIM_STRING | MIIM_SUBMENU;
                item.hSubMenu = submenu;
                item.dwTypeData = text.data();
                break;
            }
            case Menu_Entry::Kind::Command: {
                // Both menus number the entries in the same order.
                ++place;
                if (!system_menu) {
                    // Only the popup fill records ids: ids_[place - 1] holds the entry id for item
                    // place * 16.
                    ids_.push_back(entry.id);
                }
                // For example, the fifth command gets 80.
                UINT item_id = place * k_item_step;
                // An entry whose own id is a system command of 0xF000 or more, such as SC_CLOSE,
                // keeps that id in the system menu, so the system still handles it.
                if (system_menu && entry.id >= 0 &&
                    static_cast<UINT>(entry.id) >= k_first_system_command) {
                    item_id = static_cast<UINT>(entry.id);  // close: the title bar keeps its button
                } else if (system_menu && item_id >= k_first_system_command) {
                    continue;  // past the numbers the title-bar menu has room for
                }
                item.fMask = MIIM_STRING | MIIM_ID;
                item.wID = item_id;
                item.dwTypeData = text.data();
                break;
            }
        }
        if (entry.kind != Menu_Entry::Kind::Separator) {
            if (HBITMAP bitmap = Bitmap_Of(entry)) {
                item.fMask |= MIIM_BITMAP | MIIM_DATA;
                // HBMMENU_CALLBACK makes the menu send WM_MEASUREITEM and WM_DRAWITEM to the
                // owner, with itemData holding the bitmap handle.
                item.hbmpItem = HBMMENU_CALLBACK;
                item.dwItemData = reinterpret_cast<ULONG_PTR>(bitmap);
            }
        }
        // The item is appended at the end of the menu.
        InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &item);
    }
}

// Returns the id for the first entry that matches, or 0 when none does.
UINT Win32_Popup_Menu::Item_Id_Of(std::int32_t id) const {
    for (std::size_t place = 0; place < ids_.size(); ++place) {
        if (ids_[place] == id) {
            return static_cast<UINT>(place + 1) * k_item_step;
        }
    }
    return 0;
}

std::optional<std::int32_t> Win32_Popup_Menu::Id_Of_Item(UINT item) const {
    // Rejects 0 (TrackPopupMenuEx returns it when the menu is dismissed), non-multiples of 16, and
    // places beyond ids_: 48 gives ids_[2].
    if (item == 0 || item % k_item_step != 0 || item / k_item_step > ids_.size()) {
        return std::nullopt;
    }
    return ids_[item / k_item_step - 1];
}

void Win32_Popup_Menu::Open_At(POINT screen) {
    // A menu of a window that is not in the foreground would not close on a click elsewhere.
    SetForegroundWindow(owner_);
    // With TPM_RETURNCMD the choice comes back as the return value instead of a WM_COMMAND, so
    // on_command_ is called here.
    const UINT flags = TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD;
    const auto chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu_.get(), flags, screen.x, screen.y, owner_, nullptr));
    // Posts an empty message to the owner once the menu has returned.
    PostMessageW(owner_, WM_NULL, 0, 0);
    if (const std::optional<std::int32_t> id = Id_Of_Item(chosen); id && on_command_) {
        on_command_(*id);
    }
}

// Applies `change` to every place that holds `id`, in the popup menu and, once it is filled, in
// the system menu.
void Win32_Popup_Menu::For_Each_Entry(std::int32_t id,
                                      const std::function<void(HMENU, UINT)>& change) {
    for (std::size_t place = 0; place < ids_.size(); ++place) {
        if (ids_[place] != id) {
            continue;
        }
        const UINT item = static_cast<UINT>(place + 1) * k_item_step;
        change(menu_.get(), item);
        if (system_menu_ != nullptr) {
            // Uses the same rule as Fill: an id that is a system command is the item's id in the
            // system menu.
            const bool own_command = id >= 0 && static_cast<UINT>(id) >= k_first_system_command;
            change(system_menu_, own_command ? static_cast<UINT>(id) : item);
        }
    }
}

void Win32_Popup_Menu::Set_Entry_Text(std::int32_t id, const std::string& text) {
    const std::wstring caption = Menu_Text(text);
    For_Each_Entry(id, [&caption](HMENU menu, UINT item) {
        // Copied because dwTypeData takes a non-const pointer.
        std::wstring copy = caption;
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING;
        info.dwTypeData = copy.data();
        SetMenuItemInfoW(menu, item, FALSE, &info);
    });
}

void Win32_Popup_Menu::Set_Entry_Enabled(std::int32_t id, bool enabled) {
    For_Each_Entry(id, [enabled](HMENU menu, UINT item) {
        EnableMenuItem(menu, item, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    });
}

// Replaces the window menu's entries with the tree. It relies on ids_ from the constructor's Fill,
// and it copies the grey states the popup menu has at this moment.
void Win32_Popup_Menu::Fill_System_Menu() {
    HMENU system = GetSystemMenu(owner_, FALSE);
    if (system == nullptr) {
        return;
    }
    for (int count = GetMenuItemCount(system); count > 0; --count) {
        // Always deletes position 0, until the menu is empty.
        DeleteMenu(system, 0, MF_BYPOSITION);
    }
    // Restarts at 0, so the numbering matches the popup menu's.
    UINT place = 0;
    Fill(system, tree_.entries, true, place);
    system_menu_ = system;
    // The entries' states as the popup menu has them now.
    for (std::size_t index = 0; index < ids_.size(); ++index) {
        const UINT item = static_cast<UINT>(index + 1) * k_item_step;
        const UINT state = GetMenuState(menu_.get(), item, MF_BYCOMMAND);
        // GetMenuState returns -1 for an item the popup menu does not have.
        if (state != static_cast<UINT>(-1) && (state & MF_GRAYED) != 0) {
            EnableMenuItem(system, item, MF_BYCOMMAND | MF_GRAYED);
        }
    }
    // Makes the window redraw its menu bar after the change.
    DrawMenuBar(owner_);
}

bool Win32_Popup_Menu::Handle_System_Command(WPARAM command) {
    if (system_menu_ == nullptr) {
        return false;
    }
    // The system uses the low four bits of wparam, so they are masked off before the id is looked
    // up.
    const auto item = static_cast<UINT>(command & 0xFFF0);
    // The system's own commands are left to default handling.
    if (item >= k_first_system_command) {
        return false;
    }
    const std::optional<std::int32_t> id = Id_Of_Item(item);
    if (!id) {
        return false;
    }
    // The command counts as handled even when no handler is set, so it does not reach default
    // handling.
    if (on_command_) {
        on_command_(*id);
    }
    return true;
}

}  // namespace velkor
