// The popup menu as Win32 menus: its entries, ids and icons from the menu tree, the title-bar
// menu with the same entries, caption and state changes, and opening it at a point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/wide_text.h"
#include "ui_win32/main_window.h"
#include "ui_win32/win32_popup_menu.h"
#include "window_fixtures.h"

namespace velkor {
namespace {

Menu_Entry Command(std::string text, std::int32_t id, Menu_Icon icon,
                   std::shared_ptr<const std::vector<std::uint8_t>> group_icon = nullptr) {
    Menu_Entry entry;
    entry.text = std::move(text);
    entry.id = id;
    entry.icon = icon;
    entry.group_icon = std::move(group_icon);
    return entry;
}

Menu_Entry Separator(std::int32_t id = k_id_minimise) {
    Menu_Entry entry;
    entry.kind = Menu_Entry::Kind::Separator;
    entry.id = id;
    return entry;
}

Menu_Entry Submenu(std::string text, Menu_Icon icon, std::vector<Menu_Entry> entries,
                   std::shared_ptr<const std::vector<std::uint8_t>> group_icon = nullptr) {
    Menu_Entry entry;
    entry.kind = Menu_Entry::Kind::Submenu;
    entry.text = std::move(text);
    entry.icon = icon;
    entry.entries = std::move(entries);
    entry.group_icon = std::move(group_icon);
    return entry;
}

// The menu tree as the catalogue of a small test gives it: two groups around a separator (B's
// icon a real icon file, A's bytes no picture), a rule listed in both groups, an empty group,
// the export and guide submenus and the fixed entries.
Popup_Menu_Tree Test_Tree() {
    const std::span<const std::uint8_t> guide = Fixed_Menu_Icon_Bytes(Menu_Icon::Guide);
    auto b_icon = std::make_shared<const std::vector<std::uint8_t>>(guide.begin(), guide.end());
    auto a_icon =
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0x00, 0x01});
    Popup_Menu_Tree tree;
    tree.entries = {
        Submenu("B", Menu_Icon::Group,
                {Command("Six", 6, Menu_Icon::Group, b_icon),
                 Command("Tom & Jerry", 5, Menu_Icon::Group, b_icon),
                 Command("Four", 4, Menu_Icon::Group, b_icon)},
                b_icon),
        Separator(),
        Submenu("A", Menu_Icon::Group, {Command("Four", 4, Menu_Icon::Group, a_icon)}, a_icon),
        Submenu("Empty", Menu_Icon::Group, {}, a_icon),
        Separator(),
        Submenu("Export", Menu_Icon::Export,
                {Command("Dnsmasq Format", k_id_export_dnsmasq, Menu_Icon::Export),
                 Command("Hosts Format", k_id_export_hosts, Menu_Icon::Export)}),
        Submenu("User's Guide", Menu_Icon::Guide, {Command("Guide 7", 7, Menu_Icon::Guide)}),
        Command("Search", k_id_search, Menu_Icon::Search),
        Command("Find the fastest", k_id_find_fastest, Menu_Icon::Find_Fastest),
        Separator(),
        Command("Mode - TCP", k_id_mode_switch, Menu_Icon::Mode_Switch),
        Command("SSL - Turn ON", k_id_ssl_switch, Menu_Icon::Ssl_Switch),
        Separator(),
        Command("Clear", k_id_clear_all, Menu_Icon::Clear_All),
        Command("Exit", k_id_exit, Menu_Icon::Exit),
        Separator(k_id_move),
    };
    return tree;
}

// One line per entry, as a Win32 menu holds it: "text #id" for commands (the id behind the
// item's own), "> text" for submenus (their entries indented), "---- #id" for separators;
// " [icon]" when the entry draws an icon, " (grey)" when it is greyed.
void Describe(HMENU menu, const Win32_Popup_Menu& popup, const std::string& indent,
              std::vector<std::string>& lines) {
    for (int position = 0; position < GetMenuItemCount(menu); ++position) {
        wchar_t text[256] = {};
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU | MIIM_BITMAP | MIIM_DATA |
                     MIIM_STATE;
        item.dwTypeData = text;
        item.cch = 256;
        ASSERT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item));
        std::string line = indent;
        if ((item.fType & MFT_SEPARATOR) != 0) {
            lines.push_back(indent + "---- #" + std::to_string(item.wID));
            continue;
        }
        if (item.hSubMenu != nullptr) {
            line += "> " + win32::Narrow(text);
        } else {
            const std::optional<std::int32_t> id = popup.Id_Of_Item(item.wID);
            line += win32::Narrow(text) + " #" +
                    (id ? std::to_string(*id) : "system " + std::to_string(item.wID));
        }
        if (item.hbmpItem == HBMMENU_CALLBACK && item.dwItemData != 0) {
            line += " [icon]";
        }
        if ((item.fState & MFS_GRAYED) != 0) {
            line += " (grey)";
        }
        lines.push_back(line);
        if (item.hSubMenu != nullptr) {
            Describe(item.hSubMenu, popup, indent + "  ", lines);
        }
    }
}

std::vector<std::string> Describe(HMENU menu, const Win32_Popup_Menu& popup) {
    std::vector<std::string> lines;
    Describe(menu, popup, "", lines);
    return lines;
}

const std::vector<std::string> k_described = {
    "> B [icon]",
    "  Six #6 [icon]",
    "  Tom && Jerry #5 [icon]",  // shown as one '&'
    "  Four #4 [icon]",
    "---- #61472",
    "> A",  // its icon bytes are no picture
    "  Four #4",
    "> Empty",
    "---- #61472",
    "> Export [icon]",
    "  Dnsmasq Format #60006 [icon]",
    "  Hosts Format #60005 [icon]",
    "> User's Guide [icon]",
    "  Guide 7 #7 [icon]",
    "Search #60003 [icon]",
    "Find the fastest #60004 [icon]",
    "---- #61472",
    "Mode - TCP #60000 [icon]",
    "SSL - Turn ON #60099 [icon]",
    "---- #61472",
    "Clear #60002 [icon]",
    "Exit #61536 [icon]",
    "---- #61456",
};

class PopupMenuTest : public ::testing::Test {
  protected:
    testing::Recording_Opener opener;
    Win32_Main_Window window{opener, {}};
    std::vector<std::int32_t> chosen;
    Win32_Popup_Menu menu{Test_Tree(), window.Handle(),
                          [this](std::int32_t id) { chosen.push_back(id); }};
};

TEST_F(PopupMenuTest, EntriesIdsAndIconsFollowTheTree) {
    EXPECT_EQ(Describe(menu.Menu(), menu), k_described);
    EXPECT_EQ(menu.Id_Of_Item(0), std::nullopt);
    EXPECT_EQ(menu.Id_Of_Item(menu.Item_Id_Of(60099) + 1), std::nullopt);
    EXPECT_EQ(menu.Item_Id_Of(42), 0u);
}

TEST_F(PopupMenuTest, TitleBarMenuHoldsTheSameEntriesAndRunsTheirCommands) {
    menu.Fill_System_Menu();
    std::vector<std::string> expected = k_described;
    // The exit entry keeps the system's close command there, so the title bar keeps its
    // close button.
    for (std::string& line : expected) {
        if (line == "Exit #61536 [icon]") {
            line = "Exit #system 61536 [icon]";
        }
    }
    HMENU system = GetSystemMenu(window.Handle(), FALSE);
    EXPECT_EQ(Describe(system, menu), expected);

    // An entry chosen there comes as a system command and reaches the handler; the system's
    // own commands stay the system's.
    SendMessageW(window.Handle(), WM_SYSCOMMAND, menu.Item_Id_Of(5), 0);
    SendMessageW(window.Handle(), WM_SYSCOMMAND, menu.Item_Id_Of(k_id_mode_switch), 0);
    EXPECT_EQ(chosen, (std::vector<std::int32_t>{5, k_id_mode_switch}));
    EXPECT_FALSE(menu.Handle_System_Command(SC_MINIMIZE));
    EXPECT_FALSE(menu.Handle_System_Command(SC_CLOSE));
    EXPECT_FALSE(menu.Handle_System_Command(SC_KEYMENU));
    EXPECT_EQ(chosen.size(), 2u);
}

TEST_F(PopupMenuTest, CaptionsAndGreyingChangeEveryEntryOfTheIdInBothMenus) {
    menu.Fill_System_Menu();
    menu.Set_Entry_Text(4, "Vier");
    menu.Set_Entry_Text(k_id_ssl_switch, "SSL Check Switch - Turn OFF");
    menu.Set_Entry_Enabled(k_id_find_fastest, false);
    menu.Set_Entry_Enabled(k_id_exit, false);
    for (HMENU each : {menu.Menu(), GetSystemMenu(window.Handle(), FALSE)}) {
        const std::vector<std::string> lines = Describe(each, menu);
        const auto has = [&](const std::string& wanted) {
            return std::find(lines.begin(), lines.end(), wanted) != lines.end();
        };
        EXPECT_TRUE(has("  Vier #4 [icon]"));  // in group B
        EXPECT_TRUE(has("  Vier #4"));         // and in group A
        EXPECT_TRUE(has("SSL Check Switch - Turn OFF #60099 [icon]"));
        EXPECT_TRUE(has("Find the fastest #60004 [icon] (grey)"));
        EXPECT_TRUE(has("Exit #61536 [icon] (grey)") || has("Exit #system 61536 [icon] (grey)"));
    }
    menu.Set_Entry_Enabled(k_id_find_fastest, true);
    const std::vector<std::string> lines = Describe(menu.Menu(), menu);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Find the fastest #60004 [icon]"), lines.end());
}

// The menu opens with its top-left corner at the point and hands the entry chosen there (here
// with the keyboard) to the handler.
TEST_F(PopupMenuTest, OpensAtThePointAndHandsOnTheChosenEntry) {
    window.Show();
    Popup_Menu_Tree two;
    two.entries = {Command("First", 11, Menu_Icon::Search), Command("Second", 12, Menu_Icon::Exit)};
    std::vector<std::int32_t> picked;
    Win32_Popup_Menu small(two, window.Handle(), [&](std::int32_t id) { picked.push_back(id); });

    static RECT shown{};
    static HWND owner = nullptr;
    owner = window.Handle();
    shown = {};
    SetTimer(nullptr, 0, 150, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        if (HWND popup = FindWindowW(L"#32768", nullptr)) {
            GetWindowRect(popup, &shown);
        }
        for (UINT key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
            PostMessageW(owner, WM_KEYDOWN, key, 1);
            PostMessageW(owner, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
        }
    });
    testing::Close_Menus_After(5000);  // should the keys not reach it
    small.Open_At({120, 140});
    EXPECT_EQ(shown.left, 120);
    EXPECT_EQ(shown.top, 140);
    EXPECT_EQ(picked, (std::vector<std::int32_t>{12}));
}

}  // namespace
}  // namespace velkor
