// The popup menu as plain data: entries, ids, icons, separators and submenus, top to bottom,
// built once from the catalogue and the interface texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"

namespace velkor {

// Command ids of the fixed entries; catalogue entries carry their own ids.
inline constexpr std::int32_t k_id_mode_switch = 60000;
inline constexpr std::int32_t k_id_clear_all = 60002;
inline constexpr std::int32_t k_id_search = 60003;
inline constexpr std::int32_t k_id_find_fastest = 60004;
inline constexpr std::int32_t k_id_export_hosts = 60005;
inline constexpr std::int32_t k_id_export_dnsmasq = 60006;
inline constexpr std::int32_t k_id_background_service = 60007;
inline constexpr std::int32_t k_id_ssl_switch = 60099;
inline constexpr std::int32_t k_id_exit = 61536;      // the window's close command
inline constexpr std::int32_t k_id_minimise = 61472;  // every fixed separator but the last
inline constexpr std::int32_t k_id_move = 61456;      // the separator at the bottom

// The seven fixed 16 x 16 icons, and the group icon from the catalogue.
enum class Menu_Icon {
    None,
    Exit,
    Clear_All,
    Ssl_Switch,
    Mode_Switch,
    Search,
    Find_Fastest,
    Background_Service,
    Guide,
    Export,
    Group
};

struct Menu_Entry {
    enum class Kind { Command, Submenu, Separator };
    Kind kind = Kind::Command;
    std::string text;
    std::int32_t id = 0;
    Menu_Icon icon = Menu_Icon::None;
    // The group icon's image bytes (a Windows icon file as the catalogue carries it), shared by
    // the group's submenu and its rules; set when icon is Menu_Icon::Group.
    std::shared_ptr<const std::vector<std::uint8_t>> group_icon;
    std::vector<Menu_Entry> entries;  // a submenu's entries, top to bottom
};

struct Popup_Menu_Tree {
    std::vector<Menu_Entry> entries;  // top to bottom
};

// The menu: the groups (last group on top, each with its rules last first, up to the first
// rule whose entry is empty), the export and guide submenus, search, find the fastest, the two
// switches, the background service (when the system has it: it is a systemd user service),
// clear all and exit, with separators. Texts follow state.language_code and the held texts.
Popup_Menu_Tree Build_Popup_Menu(App_State& state, bool background_service = true);

// The entry with `id` anywhere in the tree, or none.
Menu_Entry* Find_Menu_Entry(Popup_Menu_Tree& tree, std::int32_t id);

}  // namespace velkor
