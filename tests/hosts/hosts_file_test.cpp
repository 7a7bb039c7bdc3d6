// The Hosts_File on its own: which lines belong to a domain, how a text becomes rows, and the
// whole-file replacement with its permission rules.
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
    for (const Case& c : cases) {
        EXPECT_EQ(Is_Rule_Line(c.line, c.domain), c.expected)
            << "line \"" << c.line << "\", domain " << c.domain;
    }
}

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
    EXPECT_EQ(Hosts_Text({"a", "b"}), "a\r\nb\r\n");
    EXPECT_EQ(Hosts_Text({}), "");
}

TEST(WriteHostsFile, ReplacesTheWholeFileAndLeavesNoTemporaryBehind) {
    Temp_Dir dir;
    const auto file = dir.write("Velkor_Consoles_DNS.hosts", "old line that is long\r\n");
    ASSERT_TRUE(Write_Hosts_File(file, {"1.1.1.1 \ta.test \t#A", "# note"}));
    EXPECT_EQ(Temp_Dir::read(file), "1.1.1.1 \ta.test \t#A\r\n# note\r\n");
    ASSERT_TRUE(Write_Hosts_File(file, {}));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_EQ(Window_Height_For_Hosts_File(file), k_short_window_height);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(WriteHostsFile, CreatesAMissingFile) {
    Temp_Dir dir;
    const auto file = dir / "Velkor_Consoles_DNS.hosts";
    EXPECT_EQ(Window_Height_For_Hosts_File(file), k_short_window_height);
    ASSERT_TRUE(Write_Hosts_File(file, {"x"}));
    EXPECT_EQ(Temp_Dir::read(file), "x\r\n");
    EXPECT_EQ(Window_Height_For_Hosts_File(file), k_tall_window_height);
}

TEST(WriteHostsFile, ReplacesAReadOnlyFileKeepingItsOtherPermissionBits) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files and folders have no POSIX permission bits";
#else
    Temp_Dir dir;
    const auto file = dir.write("Velkor_Consoles_DNS.hosts", "old\r\n");
    ASSERT_EQ(chmod(file.c_str(), 0440), 0);
    {
        Without_File_Override as_a_user;
        ASSERT_TRUE(Write_Hosts_File(file, {"new"}));
    }
    EXPECT_EQ(Temp_Dir::read(file), "new\r\n");
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
#endif
}

TEST(WriteHostsFile, FolderWithoutWritePermissionFailsAndKeepsTheOldFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files and folders have no POSIX permission bits";
#else
    Temp_Dir dir;
    const auto file = dir.write("Velkor_Consoles_DNS.hosts", "kept\r\n");
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    bool written = true;
    {
        Without_File_Override as_a_user;
        written = Write_Hosts_File(file, {"lost?"});
    }
    chmod(dir.path().c_str(), 0755);
    EXPECT_FALSE(written);
    EXPECT_EQ(Temp_Dir::read(file), "kept\r\n");
#endif
}

TEST(RuleLine, HasTheTwoSeparatorsAndTheComment) {
    EXPECT_EQ(Rule_Line("203.0.113.7", "example.net", "Some rule"),
              "203.0.113.7 \texample.net \t#Some rule");
    EXPECT_EQ(Rule_Line("203.0.113.7", "example.net", ""), "203.0.113.7 \texample.net \t#");
}

}  // namespace
}  // namespace velkor
