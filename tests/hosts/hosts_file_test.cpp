// The Hosts_File on its own: which lines belong to a domain, how a text becomes rows, the
// whole-file replacement with its permission rules, and the lines the DNS server cannot read.
#include "hosts/hosts_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#ifndef _WIN32
#include <sys/stat.h>

#include "hosts_fixture.h"
#endif

namespace velkor {
namespace {

using testing::Temp_Dir;
#ifndef _WIN32
using testing::Without_File_Override;
#endif

// A line matches when the domain occurs without a dot just before or just after it, and the
// comment counts as text too. If any occurrence is followed or preceded by a dot, the line is
// rejected, even with a clean occurrence elsewhere. Matching keeps case.
TEST(IsRuleLine, MatchesTheDomainButNotItsSubDomainsOrLongerNames) {
    struct Case {
        const char* line;
        const char* domain;
        bool expected;
    };
    const Case cases[] = {
        {"1.2.3.4 \texample.net \t#Rule", "example.net", true},
        {"1.2.3.4 example.net", "example.net", true},  // hand-written, plain space
        {"1.2.3.4 \tcdn.example.net \t#Rule", "example.net", false},
        {"1.2.3.4 \texample.net.cn \t#Rule", "example.net", false},
        {"1.2.3.4 \tother.org \t#for example.net.", "example.net", false},  // comment counts
        {"1.2.3.4 \tother.org \t#example.net", "example.net", true},        // comment counts
        {"1.2.3.4 \tEXAMPLE.NET \t#Rule", "example.net", false},            // case-sensitive
        {"1.2.3.4 \tother.org \t#Rule", "example.net", false},
        // One clean occurrence does not save a line that also names a sub-domain.
        {"1.2.3.4 example.net www.example.net", "example.net", false},
        {"1.2.3.4 \tmyexample.net \t#x", "example.net", true},  // no dot before: it belongs
    };
    // The message names both the line and the domain, so a failure shows which case broke.
    for (const Case& c : cases) {
        EXPECT_EQ(Is_Rule_Line(c.line, c.domain), c.expected)
            << "line \"" << c.line << "\", domain " << c.domain;
    }
}

// Hosts_Rows splits on LF and drops every CR, so a lone CR simply disappears and joins its
// neighbours. Lines with no characters at all are dropped, but a line of spaces is kept.
TEST(HostsRows, NormalisesLineEndsAndDropsEmptyLines) {
    struct Case {
        const char* text;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"\n\na\n\n\r\nb\n\n", {"a", "b"}},
        {"a\rb\r\nc", {"ab", "c"}},  // a lone CR joins its neighbours
        {" \n", {" "}},              // a line of spaces is not empty
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hosts_Rows(c.text), c.rows) << "text \"" << c.text << "\"";
    }
    // Hosts_Text is the reverse step: each row followed by CRLF, including the last one, and
    // nothing at all for no rows.
    EXPECT_EQ(Hosts_Text({"a", "b"}), "a\r\nb\r\n");
    EXPECT_EQ(Hosts_Text({}), "");
}

// The new text is shorter than the old line. Reading back exactly the new text shows no tail of
// the old content is left.
TEST(WriteHostsFile, ReplacesTheWholeFileAndLeavesNoTemporaryBehind) {
    Temp_Dir dir;
    const auto file = dir.write("Velkor_Consoles_DNS.hosts", "old line that is long\r\n");
    ASSERT_TRUE(Write_Hosts_File(file, {"1.1.1.1 \ta.test \t#A", "# note"}));
    EXPECT_EQ(Temp_Dir::read(file), "1.1.1.1 \ta.test \t#A\r\n# note\r\n");
    // An empty row list leaves a zero-byte file, not a lone CRLF.
    ASSERT_TRUE(Write_Hosts_File(file, {}));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    // An empty file gets the short window height, just like a missing one.
    EXPECT_EQ(Window_Height_For_Hosts_File(file), k_short_window_height);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    // The hosts file must be the only entry left in the directory, so no temporary file stays
    // behind after either write.
    EXPECT_EQ(entries, 1);
}

// A missing file counts as short; once it has a row, the height switches to tall.
TEST(WriteHostsFile, CreatesAMissingFile) {
    Temp_Dir dir;
    const auto file = dir / "Velkor_Consoles_DNS.hosts";
    EXPECT_EQ(Window_Height_For_Hosts_File(file), k_short_window_height);
    ASSERT_TRUE(Write_Hosts_File(file, {"x"}));
    EXPECT_EQ(Temp_Dir::read(file), "x\r\n");
    EXPECT_EQ(Window_Height_For_Hosts_File(file), k_tall_window_height);
}

// Starts from 0440, with no write bit for anyone, and writes as a normal user. The result keeps
// the group read bit and gains owner write, ending at 0640.
TEST(WriteHostsFile, ReplacesAReadOnlyFileKeepingItsOtherPermissionBits) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files and folders have no POSIX permission bits";
#else
    Temp_Dir dir;
    const auto file = dir.write("Velkor_Consoles_DNS.hosts", "old\r\n");
    ASSERT_EQ(chmod(file.c_str(), 0440), 0);
    {
        // Dropping root's permission-override capabilities for this scope makes the read-only bits
        // actually bind the write.
        Without_File_Override as_a_user;
        ASSERT_TRUE(Write_Hosts_File(file, {"new"}));
    }
    EXPECT_EQ(Temp_Dir::read(file), "new\r\n");
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // The 07777 mask keeps the setuid, setgid and sticky bits as well as rwx, so any stray special
    // bit would fail the comparison too.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
#endif
}

// A 0555 folder blocks creating or renaming entries in it. The write must report failure and leave
// the old content in place.
TEST(WriteHostsFile, FolderWithoutWritePermissionFailsAndKeepsTheOldFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files and folders have no POSIX permission bits";
#else
    Temp_Dir dir;
    const auto file = dir.write("Velkor_Consoles_DNS.hosts", "kept\r\n");
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    // Starting at true means a false result can only come from Write_Hosts_File itself.
    bool written = true;
    {
        Without_File_Override as_a_user;
        written = Write_Hosts_File(file, {"lost?"});
    }
    // Write permission is restored before the checks, so the directory and its file can be removed
    // afterwards.
    chmod(dir.path().c_str(), 0755);
    EXPECT_FALSE(written);
    EXPECT_EQ(Temp_Dir::read(file), "kept\r\n");
#endif
}

// Lines count from 1, with blank and comment lines included, so the first bad line's number
// matches an editor's. Count_Hosts_Entries counts lines that carry an address and a name; a line
// with two names counts once.
TEST(FindHostsProblem, NamesTheFirstLineTheServerCannotReadAsARule) {
    const struct {
        const char* name;
        std::string text;
        // 0 means the text has no problem at all.
        std::size_t line;  // 0: no problem
        const char* why;
        std::size_t entries;
    } cases[] = {
        {"the tool's lines", "10.0.0.1 \tdl.example \t#Rule\r\n::1 \tv6.example \t#Rule\r\n", 0, "",
         2},
        {"hand-written, comments and blank lines",
         "# mine\n\n192.0.2.9 a.example b.example # two names\n   \n::ffff:1.2.3.4 m.example\n", 0,
         "", 2},
        {"empty", "", 0, "", 0},
        {"only comments", "# nothing yet\r\n\r\n", 0, "", 0},
        {"a name where the address goes", "10.0.0.1 a.example\ndl.example 10.0.0.2\n", 2,
         "\"dl.example\" is no IP address", 1},
        {"an address without a name", "10.0.0.1 a.example\r\n10.0.0.2 # lost\r\n", 2,
         "an address without a name", 1},
        {"a bad address", "300.1.2.3 a.example\n", 1, "\"300.1.2.3\" is no IP address", 0},
        {"a NUL byte", std::string("10.0.0.1 a.example\n10.0.0.2 b\0.example\n", 39), 2, "not text",
         2},
        {"bytes that are no UTF-8", "10.0.0.1 a.example\n\xff\xfe\x01garbage\n", 2, "not text", 1},
        {"UTF-8 names", "10.0.0.1 例子.example\n", 0, "", 1},
    };
    for (const auto& c : cases) {
        const std::optional<Hosts_Problem> problem = Find_Hosts_Problem(c.text);
        if (c.line == 0) {
            EXPECT_FALSE(problem.has_value()) << c.name << ": " << problem->why;
        } else {
            ASSERT_TRUE(problem.has_value()) << c.name;
            EXPECT_EQ(problem->line, c.line) << c.name;
            EXPECT_EQ(problem->why, c.why) << c.name;
        }
        // The entry count is checked for every case, including ones with a problem. In the NUL
        // case, the reported line is still counted as an entry.
        EXPECT_EQ(Count_Hosts_Entries(c.text), c.entries) << c.name;
    }
}

// An empty rule name still ends the line with "#", which keeps it at three pieces.
TEST(RuleLine, HasTheTwoSeparatorsAndTheComment) {
    EXPECT_EQ(Rule_Line("203.0.113.7", "example.net", "Some rule"),
              "203.0.113.7 \texample.net \t#Some rule");
    EXPECT_EQ(Rule_Line("203.0.113.7", "example.net", ""), "203.0.113.7 \texample.net \t#");
}

}  // namespace
}  // namespace velkor
