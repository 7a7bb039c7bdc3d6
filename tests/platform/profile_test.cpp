// INI profile files: lookups, merging writes that keep the rest of the file, files on disk.
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velkor {
namespace {

TEST(ProfileText, FindsValuesByTheProfileRules) {
    // The file uses CR LF line ends. It repeats Listen_IP, and it repeats the Velkor section under
    // the spelling VELKOR. The first Listen_IP wins, yet a key found only in the repeated section
    // is still found. The "[ other ]" header matches "other", so section names are trimmed.
    const std::string file =
        "top=before any section\r\n"
        "[Velkor]\r\n"
        "  Listen_IP = 3 \r\n"
        "; UpStream_DNS=9\r\n"
        "quoted=\" padded \"\r\n"
        "single='x'\r\n"
        "half=\"x\r\n"
        "url=a=b\r\n"
        "bare line\r\n"
        "Listen_IP=second\r\n"
        "[ other ]\r\n"
        "key=other\r\n"
        "[VELKOR]\r\n"
        "later=from the repeated section\r\n";
    Profile_Text text(file);
    struct Case {
        std::string section;
        std::string key;
        std::optional<std::string> value;
    };
    // Quoting and splitting follow from these cases. A value fully wrapped in matching double or
    // single quotes loses the quotes but keeps its inner spaces. An unmatched opening quote stays
    // in the value. Only the first '=' splits key from value. Lines without '=', and lines before
    // any section header, give no value.
    const std::vector<Case> cases = {
        {"velkor", "listen_ip", "3"},              // names ignore case; the first line wins
        {"Velkor", "UpStream_DNS", std::nullopt},  // comment line
        {"Velkor", "quoted", " padded "},
        {"Velkor", "single", "x"},
        {"Velkor", "half", "\"x"},
        {"Velkor", "url", "a=b"},
        {"Velkor", "bare line", std::nullopt},
        {"Velkor", "top", std::nullopt},
        {"other", "KEY", "other"},
        {"Velkor", "later", "from the repeated section"},
        {"Missing", "key", std::nullopt},
        {"", "key", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text.Find(c.section, c.key), c.value) << c.section << "/" << c.key;
    }
}

TEST(ProfileText, SetMergesAndKeepsEveryOtherByte) {
    struct Case {
        std::string name;
        std::string before;
        std::string section, key, value;
        std::string after;
    };
    // These cases show several write rules. A new file gets CR LF. An existing file keeps its own
    // line end and its own spelling of the key. A replaced line becomes plain key=value, losing
    // its padding and trailing ';' comment. A new key goes after its section's last key line,
    // ahead of blank lines. A missing final line end is added before appending. The byte order
    // mark survives.
    const std::vector<Case> cases = {
        {"new file gets CR LF", "", "Velkor", "Listen_IP", "2", "[Velkor]\r\nListen_IP=2\r\n"},
        {"replace in place keeps the file's key spelling and LF ends",
         "# note\n[velkor]\n LISTEN_IP = 1 ; old\nDEBUG=0\n", "Velkor", "Listen_IP", "2",
         "# note\n[velkor]\nLISTEN_IP=2\nDEBUG=0\n"},
        {"new key goes before the blank lines that end its section",
         "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", "z", "3",
         "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"new key into an empty section", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
        {"new section at the end of a file without a final line end", "[A]\nx=1", "B", "k", "v",
         "[A]\nx=1\n[B]\nk=v\n"},
        {"new key after a last line without line end", "[A]\r\nx=1", "A", "k", "v",
         "[A]\r\nx=1\r\nk=v\r\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[A]\nx=1\n", "A", "x", "2", "\xEF\xBB\xBF[A]\nx=2\n"},
        {"names are trimmed when written", "", " A ", " k ", " v", "[A]\r\nk= v\r\n"},
    };
    for (const Case& c : cases) {
        Profile_Text text(c.before);
        EXPECT_TRUE(text.Set(c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(text.Bytes(), c.after) << c.name;
    }
}

TEST(ProfileText, RefusesPairsItCouldNotReadBack) {
    // Each triple is one that could not be read back as given. These are an empty or blank
    // section, an empty key, a line break in any part, ']' in a section name, or a key that starts
    // with ';' or '[' or contains '='. Each refusal must leave the text exactly as it was.
    const std::vector<std::vector<std::string>> refused = {
        {"", "k", "v"},     {" ", "k", "v"},   {"S", "", "v"},    {"S", "k", "a\nb"},
        {"S", "k", "a\rb"}, {"S\n", "k", "v"}, {"S", "k\n", "v"}, {"S]x", "k", "v"},
        {"S", ";k", "v"},   {"S", "[k", "v"},  {"S", "a=b", "v"},
    };
    for (const auto& pair : refused) {
        Profile_Text text("[S]\nk=old\n");
        EXPECT_FALSE(text.Set(pair[0], pair[1], pair[2])) << pair[0] << "/" << pair[1];
        EXPECT_EQ(text.Bytes(), "[S]\nk=old\n") << pair[0] << "/" << pair[1];
    }
}

TEST(ProfileFile, MissingFileReadsTheDefaultAndFirstWriteCreatesIt) {
    testing::Temp_Dir dir;
    const std::string path = (dir / "Velkor_Consoles_DNS.ini").string();
    // A missing file yields the default, with the default's trailing spaces removed: "0  " comes
    // back as "0".
    EXPECT_EQ(Read_Profile_String(path, "Velkor", "DEBUG", "0  "), "0");
    ASSERT_TRUE(Write_Profile_String(path, "Velkor", "Listen_IP", "2"));
    ASSERT_TRUE(Write_Profile_String(path, "Velkor", "UpStream_DNS", "1"));
    // A write naming section and key in other letter case updates the existing line and keeps the
    // file's spelling, as the final bytes show.
    ASSERT_TRUE(Write_Profile_String(path, "velkor", "listen_ip", "3"));
    EXPECT_EQ(testing::Temp_Dir::read(path), "[Velkor]\r\nListen_IP=3\r\nUpStream_DNS=1\r\n");
    EXPECT_EQ(Read_Profile_String(path, "VELKOR", "LISTEN_IP", "0"), "3");
    EXPECT_EQ(Read_Profile_String(path, "Velkor", "DEBUG", "0"), "0");
}

TEST(ProfileFile, BatchWriteEqualsWritesOneByOneAndKeepsTheMode) {
    testing::Temp_Dir dir;
    const std::string start = "; settings\n[b]\nk=1\n\n[a]\n";
    // The pairs name existing sections b and a in both cases, plus a new section C. In the
    // expected text, keys are added to the existing sections in order, [a] (which had no keys)
    // gains x then z, and [C] is appended at the end.
    const std::vector<Profile_Pair> pairs = {
        {"A", "x", "1"}, {"B", "k", "2"}, {"C", "y", "3"}, {"a", "z", "4"}, {"b", "n", "5"}};
    auto one_by_one = dir.write("one.ini", start);
    // Only the batch file gets mode 0640 below, so the later stat shows that the batch rewrite
    // kept the file's mode.
    auto batch = dir.write("batch.ini", start);
#ifndef _WIN32
    ::chmod(batch.c_str(), 0640);
#endif
    for (const Profile_Pair& pair : pairs) {
        ASSERT_TRUE(Write_Profile_String(one_by_one.string(), pair.section, pair.key, pair.value));
    }
    ASSERT_TRUE(Write_Profile_Strings(batch.string(), pairs));
    EXPECT_EQ(testing::Temp_Dir::read(batch), testing::Temp_Dir::read(one_by_one));
    EXPECT_EQ(testing::Temp_Dir::read(batch),
              "; settings\n[b]\nk=2\nn=5\n\n[a]\nx=1\nz=4\n[C]\ny=3\n");
#ifndef _WIN32  // Windows files have no permission bits to keep
    struct stat info {};
    ASSERT_EQ(::stat(batch.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
#endif
    // Nothing but the file is left behind in the directory.
    int files = 0;
    // The two entries expected are one.ini and batch.ini, so neither write left a temporary file
    // behind.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, 2);
}

TEST(ProfileFile, WriteFailsWithoutTouchingWhatItCannotReplace) {
    testing::Temp_Dir dir;
    // A directory in place of the file, and a folder that does not exist.
    std::filesystem::create_directory(dir / "folder.ini");
    // With a directory at the file's path, the write fails and the directory is left in place.
    EXPECT_FALSE(Write_Profile_String((dir / "folder.ini").string(), "S", "k", "v"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ini"));
    // A path whose parent folders do not exist also fails.
    EXPECT_FALSE(Write_Profile_String((dir / "no/such/dir.ini").string(), "S", "k", "v"));
    // Reading a directory as a profile gives the default.
    EXPECT_EQ(Read_Profile_String((dir / "folder.ini").string(), "S", "k", "d"), "d");

#ifdef _WIN32
    GTEST_SKIP() << "mingw's C++ library creates no symbolic links on Windows";
#endif
    // Writing through a symbolic link updates the file it points to.
    auto real = dir.write("real.ini", "[S]\nk=1\n");
    std::filesystem::create_symlink(real, dir / "link.ini");
    // Writing through the link must change the file it points to while the link itself stays a
    // symbolic link.
    ASSERT_TRUE(Write_Profile_String((dir / "link.ini").string(), "S", "k", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(testing::Temp_Dir::read(real), "[S]\nk=2\n");
}

}  // namespace
}  // namespace velkor
