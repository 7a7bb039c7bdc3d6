// Apply, Clean, clear all, the double-click delete and the first listing, run through the
// window's actions against a real Hosts_File in a temporary run directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "hosts/hosts_file.h"
#include "hosts_fixture.h"

namespace velkor {
namespace {

using testing::Active_Rules_Fixture;
using testing::Without_File_Override;

class ActiveRules : public ::testing::Test, protected Active_Rules_Fixture {
  protected:
    // The SSL check switch is off in every test of this fixture and its subclass.
    void SetUp() override { state.ssl_check_switch = false; }
};

TEST_F(ActiveRules, ApplyTwiceLeavesOneLinePerDomainWithTheLastIp) {
    // The last argument selects candidate 0. The second Apply, with index 1 selected in Listbox_1,
    // replaces both domains' lines rather than adding more.
    Show_Rule("Game A", {"a.example", "cdn-a.example"}, {"192.0.2.1", "192.0.2.2"}, 0);
    actions.Apply();
    view.selected["Listbox_1"] = {1};
    actions.Apply();
    // Each line is the IP, a space and tab, the domain, a space and tab, then "#", the rule name
    // and CR LF.
    EXPECT_EQ(File_Text(),
              "192.0.2.2 \ta.example \t#Game A\r\n192.0.2.2 \tcdn-a.example \t#Game A\r\n");
    EXPECT_EQ(Active_Rows(), (std::vector<std::string>{"192.0.2.2 \ta.example \t#Game A",
                                                       "192.0.2.2 \tcdn-a.example \t#Game A"}));
    // After a successful Apply, the window is tall and enabled, and no box is shown.
    EXPECT_EQ(view.height, k_tall_window_height);
    EXPECT_TRUE(view.window_enabled);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ActiveRules, ASymbolicLinkStaysALinkAndItsFileIsReplaced) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege Windows users lack, and this C++ library "
                    "cannot make them there";
#endif
    // The Hosts_File links to a file shared with another program, through a second link with
    // a relative target; the last case links to a file that does not exist yet.
    struct Case {
        const char* name;
        bool shared_file_exists;
    };
    for (const Case& each : {Case{"existing file", true}, Case{"missing file", false}}) {
        testing::Temp_Dir elsewhere;
        std::filesystem::create_directory(elsewhere / "shared");
        const std::filesystem::path shared = elsewhere / "shared" / "consoles.hosts";
        if (each.shared_file_exists) {
            elsewhere.write("shared/consoles.hosts", "203.0.113.5 	hand.example\r\n");
        }
        // The chain has two links. "current" points relatively to consoles.hosts in its own
        // folder, and the hosts file points to "current" by an absolute path. The write must
        // follow both.
        std::filesystem::create_symlink("consoles.hosts", elsewhere / "shared" / "current");
        std::filesystem::remove(Hosts_File());
        std::filesystem::create_symlink(elsewhere / "shared" / "current", Hosts_File());

        Show_Rule("A", {"a.example"}, {"192.0.2.1"});
        actions.Apply();
        EXPECT_TRUE(boxes.shown.empty()) << each.name;
        EXPECT_TRUE(std::filesystem::is_symlink(Hosts_File())) << each.name;
        // The hosts link keeps its target, and "current" stays a link.
        EXPECT_EQ(std::filesystem::read_symlink(Hosts_File()), elsewhere / "shared" / "current");
        EXPECT_TRUE(std::filesystem::is_symlink(elsewhere / "shared" / "current")) << each.name;
        // The hand-written line survives. When the shared file did not exist, Apply creates it
        // with only the rule's line.
        const std::string expected =
            std::string(each.shared_file_exists ? "203.0.113.5 \thand.example\r\n" : "") +
            "192.0.2.1 \ta.example \t#A\r\n";
        EXPECT_EQ(testing::Temp_Dir::read(shared), expected) << each.name;
        EXPECT_EQ(File_Text(), expected) << each.name;

        // Clean takes out only the rule's line and leaves the shared file where Apply found it,
        // empty when it had not existed.
        actions.Clean();
        EXPECT_TRUE(std::filesystem::is_symlink(Hosts_File())) << each.name;
        EXPECT_EQ(testing::Temp_Dir::read(shared),
                  each.shared_file_exists ? "203.0.113.5 \thand.example\r\n" : "")
            << each.name;
        // The replacement left nothing behind in either folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere / "shared"),
                                std::filesystem::directory_iterator()),
                  2)
            << each.name;
        // Only the hosts link stays in the run directory, so no temporary file is left beside it
        // either.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1)
            << each.name;
        // Cleared so that each case checks only its own boxes.
        boxes.shown.clear();
    }
}

TEST_F(ActiveRules, ALinkThatLeadsNowhereIsAFailedWriteAndStaysAsItIs) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege Windows users lack, and this C++ library "
                    "cannot make them there";
#endif
    // The link points to its own name, so it cannot be resolved. Apply reports a failed write and
    // does not replace the link with a plain file.
    std::filesystem::create_symlink("Velkor_Consoles_DNS.hosts", Hosts_File());  // a loop
    Show_Rule("A", {"a.example"}, {"192.0.2.1"});
    actions.Apply();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Could not write the hosts file");
    EXPECT_TRUE(std::filesystem::is_symlink(Hosts_File()));
}

TEST_F(ActiveRules, CleaningOneRuleKeepsTheOther) {
    Show_Rule("A", {"a.example"}, {"192.0.2.1"});
    actions.Apply();
    Show_Rule("B", {"b.example", "b2.example"}, {"198.51.100.9"});
    actions.Apply();
    // Clean removes the lines of the rule shown last, B, for both of its domains, and keeps A's
    // line.
    actions.Clean();
    EXPECT_EQ(File_Text(), "192.0.2.1 \ta.example \t#A\r\n");
    EXPECT_EQ(Active_Rows(), std::vector<std::string>{"192.0.2.1 \ta.example \t#A"});
    // Index -1 selects no candidate, which Clean accepts. Emptying the file shortens the window.
    Show_Rule("A", {"a.example"}, {"192.0.2.1"}, -1);  // Clean needs no selected candidate
    actions.Clean();
    EXPECT_EQ(File_Text(), "");
    EXPECT_EQ(view.height, k_short_window_height);
}

TEST_F(ActiveRules, ApplyReplacesOnlyTheDomainsOwnLinesAndKeepsHandWrittenOnes) {
    // A line is the domain's own only when its domain field is exactly the domain, whatever its
    // spacing, rule name or ending. Subdomains, longer names and comments that mention it stay.
    Write_File(
        "# my own notes\n"
        "10.0.0.1 example.net\n"  // hand-written for the domain itself: replaced
        "10.0.0.2 \tcdn.example.net \t#Other\r\n"
        "\n"
        "10.0.0.3 \texample.net.cn \t#Other\r\n"
        "10.0.0.4 \texample.net \t#Old\r\n"
        "10.0.0.5 \texample.net \t#Old again\r\n"
        "10.0.0.6 \tother.org \t#says example.net.\r\n");
    Show_Rule("New", {"example.net"}, {"203.0.113.7"});
    actions.Apply();
    // The rewrite ends every kept line in CR LF, drops the empty line and appends the new line
    // last.
    EXPECT_EQ(File_Text(),
              "# my own notes\r\n"
              "10.0.0.2 \tcdn.example.net \t#Other\r\n"
              "10.0.0.3 \texample.net.cn \t#Other\r\n"
              "10.0.0.6 \tother.org \t#says example.net.\r\n"
              "203.0.113.7 \texample.net \t#New\r\n");
}

TEST_F(ActiveRules, LinesOfSeveralDomainsGoWhateverTheirOrder) {
    // The lines go whichever of the rule's domains they hold, in whatever order, and whatever rule
    // name follows them.
    Write_File("1.1.1.1 \tb.test \t#x\r\n1.1.1.1 \ta.test \t#x\r\n1.1.1.1 \tb.test \t#y\r\n");
    Show_Rule("R", {"a.test", "b.test"}, {"9.9.9.9"});
    actions.Clean();
    EXPECT_EQ(File_Text(), "");
}

TEST_F(ActiveRules, AnEmptyRuleNameEndsTheLineWithABareMark) {
    Show_Rule("", {"a.example"}, {"192.0.2.1"});
    actions.Apply();
    EXPECT_EQ(File_Text(), "192.0.2.1 \ta.example \t#\r\n");
}

TEST_F(ActiveRules, AnEmptyDomainTouchesNothing) {
    Write_File("# notes without a dot\r\n");
    // The empty domain removes no line and writes none; only a.example gets a line.
    Show_Rule("R", {"", "a.example"}, {"192.0.2.1"});
    actions.Apply();
    EXPECT_EQ(File_Text(), "# notes without a dot\r\n192.0.2.1 \ta.example \t#R\r\n");
}

TEST_F(ActiveRules, ButtonsWithoutARuleOrCandidateOnlyTellTheUser) {
    // The LF ending shows the file is left as written and not rewritten.
    Write_File("keep\n");
    struct Case {
        const char* name;
        std::vector<std::string> domains;
        std::vector<std::string> candidates;
        int selected;
        bool apply;
        std::string text;
        std::string title;
    };
    // Apply asks for a rule when there are no candidates, and for an IP when there are candidates
    // but none is selected. Clean asks for a rule when there are no domains or no candidates.
    const Case cases[] = {
        {"apply, no candidates", {"a.example"}, {}, -1, true, "Select a rule first", "Failure"},
        {"apply, none selected",
         {"a.example"},
         {"1.1.1.1"},
         -1,
         true,
         "Select an IP first",
         "Select!"},
        {"clean, no domains", {}, {"1.1.1.1"}, 0, false, "Select a rule first", "Failure"},
        {"clean, no candidates", {"a.example"}, {}, -1, false, "Select a rule first", "Failure"},
    };
    for (const Case& c : cases) {
        boxes.shown.clear();
        Show_Rule("R", c.domains, c.candidates, c.selected);
        c.apply ? actions.Apply() : actions.Clean();
        ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
        EXPECT_EQ(boxes.shown[0].text, c.text) << c.name;
        EXPECT_EQ(boxes.shown[0].title, c.title) << c.name;
        // All four cases show the same question icon, while a failed write shows a warning.
        EXPECT_EQ(boxes.shown[0].icon, Message_Icon::Question) << c.name;
        EXPECT_EQ(File_Text(), "keep\n") << c.name;
    }
}

TEST_F(ActiveRules, ClearAllOnAMissingFileWritesAnEmptyOneAndShortensTheWindow) {
    view.height = k_tall_window_height;
    // Clear All on a missing file creates it empty.
    actions.Clear_All();
    ASSERT_TRUE(std::filesystem::exists(Hosts_File()));
    EXPECT_EQ(std::filesystem::file_size(Hosts_File()), 0u);
    EXPECT_EQ(view.height, k_short_window_height);
}

// The question before it is the menu's (MenuCommand.ClearAllAsksFirst).
TEST_F(ActiveRules, ClearAllEmptiesTheFileAndTheList) {
    Write_File("1.1.1.1 \ta.test \t#x\r\n");
    actions.Clear_All();
    EXPECT_EQ(File_Text(), "");
    EXPECT_TRUE(Active_Rows().empty());
}

TEST_F(ActiveRules, FirstListingShowsTheFileAndChangesNothingElse) {
    // Listing skips the empty line and accepts both LF and CR LF. It rewrites nothing and keeps
    // the height.
    Write_File("a\n\nb\r\n");
    view.height = k_short_window_height;
    actions.List_Active_Rules();
    EXPECT_EQ(Active_Rows(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(File_Text(), "a\n\nb\r\n");
    EXPECT_EQ(view.height, k_short_window_height);
}

TEST_F(ActiveRules, DoubleClickDeletesTheSelectedLine) {
    Write_File("a\r\nb\r\nc\r\n");
    actions.List_Active_Rules();
    // With no row selected, nothing is deleted and no box appears.
    actions.Delete_Selected_Rule();  // nothing selected: nothing happens
    EXPECT_EQ(File_Text(), "a\r\nb\r\nc\r\n");
    // Row 1 is "b".
    view.Set_Row_Selected(Control::hosts_list, 1, true);
    actions.Delete_Selected_Rule();
    EXPECT_EQ(File_Text(), "a\r\nc\r\n");
    EXPECT_EQ(Active_Rows(), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(boxes.shown.empty());
}

// A user (not root) whose run directory became read-only.
class ActiveRulesReadOnlyFolder : public ActiveRules {
  protected:
#ifdef _WIN32
    void SetUp() override {
        // The skip in SetUp ends each test of this fixture before its body runs.
        GTEST_SKIP() << "Windows folders have no POSIX write bit to take away";
    }
    void Lock_Folder() {}
#else
    void Lock_Folder() {
        // The folder loses its write bit while the hosts file keeps its own. A failed write
        // therefore shows that the write needs to create a file in the folder.
        ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    }
    void TearDown() override {
        // The write bit is restored so that the temporary directory can be removed.
        chmod(dir.path().c_str(), 0755);
    }
#endif
};

TEST_F(ActiveRulesReadOnlyFolder, FailedDoubleClickDeleteReloadsTheFile) {
    Write_File("a\r\nb\r\n");
    actions.List_Active_Rules();
    view.Set_Row_Selected(Control::hosts_list, 0, true);
    Lock_Folder();
    Without_File_Override as_a_user;
    actions.Delete_Selected_Rule();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Could not write the hosts file");
    EXPECT_EQ(boxes.shown[0].title, "Failure");
    EXPECT_EQ(boxes.shown[0].icon, Message_Icon::Warning);
    // After the failed delete, the list is read again from the unchanged file, so the row shows
    // once more.
    EXPECT_EQ(Active_Rows(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(File_Text(), "a\r\nb\r\n");
}

TEST_F(ActiveRulesReadOnlyFolder, FailedApplyKeepsTheNewRowsAndTheOldFile) {
    Write_File("old\r\n");
    Show_Rule("R", {"a.example"}, {"192.0.2.1"});
    Lock_Folder();
    Without_File_Override as_a_user;
    actions.Apply();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Could not write the hosts file");
    // Unlike a failed delete, a failed Apply keeps its new row in the list while the file stays as
    // it was.
    EXPECT_EQ(Active_Rows(), (std::vector<std::string>{"old", "192.0.2.1 \ta.example \t#R"}));
    EXPECT_EQ(File_Text(), "old\r\n");
    EXPECT_EQ(view.height, k_tall_window_height);  // from the file as it stands
    EXPECT_TRUE(view.window_enabled);
}

}  // namespace
}  // namespace velkor
