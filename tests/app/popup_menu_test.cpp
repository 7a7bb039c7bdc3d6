// Build_Popup_Menu headless: the menu tree for small catalogues in both languages.
#include "app/popup_menu.h"

#include <gtest/gtest.h>

#include "rule_fixtures.h"

namespace velkor {
namespace {

// One line per entry: "text #id" for commands, "> text" for submenus (their entries indented),
// "---- #id" for separators; " [icon]" names the icon.
void Describe(const std::vector<Menu_Entry>& entries, const std::string& indent,
              std::vector<std::string>& lines) {
    // The table is indexed by the icon's integer value, so its order has to follow the icon
    // enumeration. The empty first name leaves the " [icon]" tag off.
    static const char* const icon_names[] = {"",      "exit",   "clear", "ssl",
                                             "mode",  "search", "find",  "background",
                                             "guide", "export", "group"};
    for (const Menu_Entry& entry : entries) {
        std::string icon = icon_names[static_cast<int>(entry.icon)];
        icon = icon.empty() ? "" : " [" + icon + "]";
        switch (entry.kind) {
            case Menu_Entry::Kind::Separator:
                lines.push_back(indent + "---- #" + std::to_string(entry.id));
                break;
            case Menu_Entry::Kind::Command:
                lines.push_back(indent + entry.text + " #" + std::to_string(entry.id) + icon);
                break;
            case Menu_Entry::Kind::Submenu:
                lines.push_back(indent + "> " + entry.text + icon);
                // Submenu children are written right after their parent, two spaces deeper. This
                // lets one flat list show the whole tree.
                Describe(entry.entries, indent + "  ", lines);
                break;
        }
    }
}

std::vector<std::string> Describe(const Popup_Menu_Tree& tree) {
    std::vector<std::string> lines;
    Describe(tree.entries, "", lines);
    return lines;
}

class PopupMenu : public ::testing::Test {
  protected:
    // "Group=A,|,B" lists a "|" between the two groups. The catalogue also has an absent rule 2
    // and a non-numeric id "x". Rule 6 has an empty address, guide 7 has no address, and ICO
    // values are given for each group.
    PopupMenu() {
        Held_Texts& texts = state.held_texts;
        texts.export_all_active_rules = "Export";
        texts.searh = "Search";
        texts.mode_switch = "Mode";
        texts.ssl_check = "SSL";
        texts.clear_all = "Clear";
        texts.exit = "Exit";
        testing::Load_Catalogue_Lines(state.catalogue, {"[velkor]",
                                                        "Group=A,|,B",
                                                        "[A]",
                                                        "ZH=甲组",
                                                        "ICO=0001",
                                                        "ID=1,2,3",
                                                        "1=One|一|192.0.2.1|a.example|r|r|80",
                                                        "3=Three|三|192.0.2.3|a.example|r|r|80",
                                                        "[B]",
                                                        "ZH=乙组",
                                                        "ICO=zz",
                                                        "ID=4,05,x,6",
                                                        "4=Four|四|192.0.2.4|b.example|r|r|80",
                                                        "05=Five|五|192.0.2.5|b.example|r|r|80",
                                                        "x=Nameless",
                                                        "6=Six|六||b.example|r|r|80",
                                                        "[GUIDE]",
                                                        "ID=5,6,7",
                                                        "5=Guide five|教程五|http://g.example/5",
                                                        "6=Guide six|教程六|http://g.example/6",
                                                        "7=Guide seven"});
    }
    App_State state;
};

// Groups, rules and guides all appear in reverse catalogue order: B before A, 6 down to 4. The "|"
// becomes a separator between B and A, and another always comes before Export. "x" shows as #0 and
// "05" as #5. Group A shows only One: rule 3, listed after the absent 2, does not appear.
TEST_F(PopupMenu, EnglishMenuReversesCatalogueOrders) {
    state.language_code = "EN";
    EXPECT_EQ(Describe(Build_Popup_Menu(state)), (std::vector<std::string>{
                                                     "> B [group]",
                                                     "  Six #6 [group]",
                                                     "  Nameless #0 [group]",
                                                     "  Five #5 [group]",
                                                     "  Four #4 [group]",
                                                     "---- #61472",
                                                     "> A [group]",
                                                     "  One #1 [group]",
                                                     "---- #61472",
                                                     "> Export [export]",
                                                     "  Dnsmasq Format #60006 [export]",
                                                     "  Hosts Format #60005 [export]",
                                                     "> User's Guide [guide]",
                                                     "  Guide seven #7 [guide]",
                                                     "  Guide six #6 [guide]",
                                                     "  Guide five #5 [guide]",
                                                     "Search #60003 [search]",
                                                     "Find the fastest #60004 [find]",
                                                     "---- #61472",
                                                     "Mode - TCP #60000 [mode]",
                                                     "SSL - Turn ON #60099 [ssl]",
                                                     "Background service (always on)... #60007 "
                                                     "[background]",
                                                     "---- #61472",
                                                     "Clear #60002 [clear]",
                                                     "Exit #61536 [exit]",
                                                     "---- #61456",
                                                 }));
}

// Group names come from each section's ZH value. The export, guide, find and background entries
// switch to fixed Chinese texts, while "SSL" and "Search" still come from the held texts.
TEST_F(PopupMenu, ChineseMenuUsesChineseNamesAndSkipsEntriesWithoutThem) {
    state.language_code = "SC";
    std::vector<std::string> lines = Describe(Build_Popup_Menu(state));
    // "x=Nameless" has no Chinese name: it is left out and the group goes on.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
              (std::vector<std::string>{"> 乙组 [group]", "  六 #6 [group]", "  五 #5 [group]",
                                        "  四 #4 [group]", "---- #61472", "> 甲组 [group]",
                                        "  一 #1 [group]", "---- #61472"}));
    EXPECT_EQ(lines[9], "  Dnsmasq格式 #60006 [export]");
    EXPECT_EQ(lines[10], "  Hosts格式 #60005 [export]");
    EXPECT_EQ(lines[11], "> 使用教程 [guide]");
    EXPECT_EQ(lines[12],
              "  教程六 #6 [guide]");  // the guide entry without a Chinese name is left out
    EXPECT_EQ(lines[15], "寻找最快 #60004 [find]");
    EXPECT_EQ(lines[18], "SSL - 开启 #60099 [ssl]");
    EXPECT_EQ(lines[19], "后台服务(常驻)... #60007 [background]");
}

// Entry 0 is group B, entry 1 the separator and entry 2 group A. "ICO=0001" yields the bytes 0x00,
// 0x01, and "zz" yields a single 0x00. Rule One carries the same icon value as its group.
TEST_F(PopupMenu, GroupIconBytesAreSharedByTheSubmenuAndItsRules) {
    state.language_code = "EN";
    Popup_Menu_Tree tree = Build_Popup_Menu(state);
    const Menu_Entry& group_a = tree.entries[2];
    ASSERT_TRUE(group_a.group_icon);
    EXPECT_EQ(*group_a.group_icon, (std::vector<std::uint8_t>{0x00, 0x01}));
    EXPECT_EQ(group_a.entries[0].group_icon, group_a.group_icon);
    EXPECT_EQ(*tree.entries[0].group_icon, (std::vector<std::uint8_t>{0x00}));
    EXPECT_EQ(Find_Menu_Entry(tree, 60099)->text, "SSL - Turn ON");
    EXPECT_EQ(Find_Menu_Entry(tree, 42), nullptr);
    // A system without the background service gets no entry for it, the others stay.
    EXPECT_NE(Find_Menu_Entry(tree, k_id_background_service), nullptr);
    // Passing false leaves out only the background service entry; the exit entry remains.
    Popup_Menu_Tree without = Build_Popup_Menu(state, /*background_service=*/false);
    EXPECT_EQ(Find_Menu_Entry(without, k_id_background_service), nullptr);
    EXPECT_NE(Find_Menu_Entry(without, k_id_exit), nullptr);
}

// With no catalogue and no held texts, the fixed entries and their ids stay. Their held parts are
// empty, as in ">  [export]" and " - TCP". The User's Guide submenu remains even with no guides,
// and a separator still opens the menu.
TEST_F(PopupMenu, EmptyCatalogueKeepsTheFixedEntries) {
    App_State empty;
    empty.language_code = "EN";
    std::vector<std::string> lines = Describe(Build_Popup_Menu(empty));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "---- #61472", ">  [export]", "  Dnsmasq Format #60006 [export]",
                         "  Hosts Format #60005 [export]", "> User's Guide [guide]",
                         " #60003 [search]", "Find the fastest #60004 [find]", "---- #61472",
                         " - TCP #60000 [mode]", " - Turn ON #60099 [ssl]",
                         "Background service (always on)... #60007 [background]", "---- #61472",
                         " #60002 [clear]", " #61536 [exit]", "---- #61456"}));
}

}  // namespace
}  // namespace velkor
