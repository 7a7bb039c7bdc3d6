// Build_Popup_Menu: the menu tree from the catalogue's groups, rules and guide entries.
#include "app/popup_menu.h"

#include <algorithm>

#include "catalogue/cipher.h"
#include "catalogue/rule_catalogue.h"
#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

// Kind keeps its default, Command, so this entry can be found by Find_Menu_Entry.
Menu_Entry Command(std::string text, std::int32_t id, Menu_Icon icon) {
    Menu_Entry entry;
    entry.text = std::move(text);
    entry.id = id;
    entry.icon = icon;
    return entry;
}

// Every separator defaults to k_id_minimise. Only the bottom separator is given k_id_move.
Menu_Entry Separator(std::int32_t id = k_id_minimise) {
    Menu_Entry entry;
    entry.kind = Menu_Entry::Kind::Separator;
    entry.id = id;
    return entry;
}

Menu_Entry Submenu(std::string text, Menu_Icon icon) {
    Menu_Entry entry;
    entry.kind = Menu_Entry::Kind::Submenu;
    entry.text = std::move(text);
    entry.icon = icon;
    return entry;
}

// The entry name for the interface language; none when the entry lacks that field.
const std::string* Entry_Name(const std::vector<std::string>& fields, bool chinese) {
    std::size_t number = chinese ? k_field_name_zh : k_field_name_en;
    // Field numbers start at 1, so field N needs at least N fields and is read from index N-1.
    return fields.size() >= number ? &fields[number - 1] : nullptr;
}

Menu_Entry Group_Submenu(Ini_Text& catalogue, const std::string& group, bool chinese) {
    std::string hex = catalogue.Get_Value(group, "ICO");
    // The ICO hex is decoded once per group, and the one shared buffer is handed to the submenu
    // and to every rule in it.
    auto icon = std::make_shared<const std::vector<std::uint8_t>>(Hex_To_Bytes(hex));
    Menu_Entry submenu =
        Submenu(chinese ? catalogue.Get_Value(group, "ZH") : group, Menu_Icon::Group);
    submenu.group_icon = icon;
    for (const std::string& key : Rule_Ids(catalogue, group)) {
        std::string entry = catalogue.Get_Value(group, key);
        // The first empty entry ends the group, and any rule after it is left out of the menu.
        if (entry.empty()) {
            break;
        }
        std::vector<std::string> fields = Entry_Fields(entry);
        // A rule lacking the name field for the language is skipped, but the loop goes on.
        if (const std::string* name = Entry_Name(fields, chinese)) {
            Menu_Entry rule = Command(*name, Id_Number(key), Menu_Icon::Group);
            rule.group_icon = icon;
            submenu.entries.push_back(std::move(rule));
        }
    }
    // The list is reversed so the last rule appears on top.
    std::reverse(submenu.entries.begin(), submenu.entries.end());
    return submenu;
}

}  // namespace

Popup_Menu_Tree Build_Popup_Menu(App_State& state, bool background_service) {
    Ini_Text& catalogue = state.catalogue;
    const bool chinese = Is_Chinese(state.language_code);
    const Held_Texts& texts = state.held_texts;
    Popup_Menu_Tree tree;
    std::vector<Menu_Entry>& menu = tree.entries;

    std::vector<std::string> groups = Group_Names(catalogue);
    // Groups are walked last first. A group named k_group_separator becomes a separator instead of
    // a submenu.
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        menu.push_back(*group == k_group_separator ? Separator()
                                                   : Group_Submenu(catalogue, *group, chinese));
    }
    menu.push_back(Separator());

    Menu_Entry exports = Submenu(texts.export_all_active_rules, Menu_Icon::Export);
    // Dnsmasq comes before Hosts in the export submenu.
    exports.entries.push_back(Command(chinese ? "Dnsmasq格式" : "Dnsmasq Format",
                                      k_id_export_dnsmasq, Menu_Icon::Export));
    exports.entries.push_back(
        Command(chinese ? "Hosts格式" : "Hosts Format", k_id_export_hosts, Menu_Icon::Export));
    menu.push_back(std::move(exports));

    Menu_Entry guide = Submenu(chinese ? "使用教程" : "User's Guide", Menu_Icon::Guide);
    // Unlike the group loop, an empty guide entry does not stop this one. It only lacks a name and
    // is skipped.
    for (const std::string& key : Split_Text(catalogue.Get_Value("GUIDE", "ID"), ",")) {
        std::vector<std::string> fields = Entry_Fields(catalogue.Get_Value("GUIDE", key));
        if (const std::string* name = Entry_Name(fields, chinese)) {
            guide.entries.push_back(Command(*name, Id_Number(key), Menu_Icon::Guide));
        }
    }
    std::reverse(guide.entries.begin(), guide.entries.end());
    menu.push_back(std::move(guide));

    menu.push_back(Command(texts.searh, k_id_search, Menu_Icon::Search));
    menu.push_back(Command(chinese ? "寻找最快" : "Find the fastest", k_id_find_fastest,
                           Menu_Icon::Find_Fastest));
    menu.push_back(Separator());
    // These starting captions are replaced through set_entry_text each time Switch_Checking_Mode
    // or Switch_Ssl_Check runs.
    menu.push_back(Command(texts.mode_switch + " - TCP", k_id_mode_switch, Menu_Icon::Mode_Switch));
    menu.push_back(Command(texts.ssl_check + (chinese ? " - 开启" : " - Turn ON"), k_id_ssl_switch,
                           Menu_Icon::Ssl_Switch));
    if (background_service) {
        menu.push_back(Command(chinese ? "后台服务(常驻)..." : "Background service (always on)...",
                               k_id_background_service, Menu_Icon::Background_Service));
    }
    menu.push_back(Separator());
    menu.push_back(Command(texts.clear_all, k_id_clear_all, Menu_Icon::Clear_All));
    menu.push_back(Command(texts.exit, k_id_exit, Menu_Icon::Exit));
    // The bottom separator alone carries k_id_move.
    menu.push_back(Separator(k_id_move));
    return tree;
}

namespace {

// The search is depth-first, top to bottom, and tests each entry before its own entries. Only
// Command entries match, so separators carrying k_id_minimise or k_id_move are never returned.
Menu_Entry* Find_In(std::vector<Menu_Entry>& entries, std::int32_t id) {
    for (Menu_Entry& entry : entries) {
        if (entry.kind == Menu_Entry::Kind::Command && entry.id == id) {
            return &entry;
        }
        if (Menu_Entry* found = Find_In(entry.entries, id)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

Menu_Entry* Find_Menu_Entry(Popup_Menu_Tree& tree, std::int32_t id) {
    return Find_In(tree.entries, id);
}

}  // namespace velkor
