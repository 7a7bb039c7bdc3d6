// The INI-text document: line parsing, lookups, the section list, deletions and files.
#include "catalogue/ini_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/profile.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using Entry = std::tuple<std::string, std::string, std::string>;

// Every entry of the document in entry order, read back through its public operations.
std::vector<Entry> Entries_Of(const Ini_Text& text) {
    // Entries come out section by section, in the order of the section list, and within a section
    // in key order. Only the shown public operations are used to read them back.
    std::vector<Entry> entries;
    std::vector<std::string> sections;
    text.Section_Names(sections);
    std::vector<std::string> seen;
    for (const std::string& section : sections) {
        // Section_Names can list one name more than once, as the later tests show with "A", "B",
        // "A". Skipping names already seen stops a section's entries from being read twice.
        if (std::find(seen.begin(), seen.end(), section) != seen.end()) {
            continue;
        }
        seen.push_back(section);
        std::vector<std::string> keys;
        text.Key_Names(section, keys);
        for (const std::string& key : keys) {
            entries.emplace_back(section, key, text.Get_Value(section, key));
        }
    }
    return entries;
}

// The names come back as listed, duplicates included, so tests can check repeated listings.
std::vector<std::string> Sections_Of(const Ini_Text& text) {
    std::vector<std::string> names;
    text.Section_Names(names);
    return names;
}

// Each case loads one text into a fresh document and reads every entry back. The text fw holds the
// UTF-8 bytes of U+3000, which the document trims as a blank just like an ASCII space.
TEST(IniText, ParsesLinesOfText) {
    const std::string fw = "\xE3\x80\x80";  // full-width space
    struct Case {
        std::string name;
        std::string text;
        std::vector<Entry> entries;
    };
    const std::vector<Case> cases = {
        {"replacement keeps the place of the first line",
         "[Rules]\r\na=1\r\nb=0\r\na=2",
         {{"Rules", "a", "2"}, {"Rules", "b", "0"}}},
        {"pair before any section is dropped", "a=1\r\n[S]\r\nb=2", {{"S", "b", "2"}}},
        {"spaces around a section line", "  [Rules] " + fw + "\r\nk=v", {{"Rules", "k", "v"}}},
        {"unclosed section line loses its last byte", "[Rules\r\nk=v", {{"Rule", "k", "v"}}},
        {"empty section line stops storing", "[S]\r\na=1\r\n[]\r\nb=2", {{"S", "a", "1"}}},
        {"blanks around = stay in key and value", "[S]\r\nk = v", {{"S", "k ", " v"}}},
        {"line trimmed at both ends, inner blanks kept",
         "[S]\r\n" + fw + " k=a b " + fw,
         {{"S", "k", "a b"}}},
        {"first = splits, value keeps the rest", "[S]\r\nurl=x=y", {{"S", "url", "x=y"}}},
        {"empty value is stored", "[S]\r\nk=", {{"S", "k", ""}}},
        {"empty or blank key is dropped", "[S]\r\n=v\r\n " + fw + " =v", {}},
        {"no comment syntax", "[S]\r\n; x=1\r\n#end_velkor", {{"S", "; x", "1"}}},
        {"tab is not a space", "[S]\r\n\tk=v\t", {{"S", "\tk", "v\t"}}},
        {"names are case-sensitive", "[S]\r\nK=1\r\nk=2", {{"S", "K", "1"}, {"S", "k", "2"}}},
        // A fallback served with CR LF arrives as CR CR LF: every line keeps a trailing CR.
        {"CR kept inside lines", "[rules]\r\r\nk=v\r\r\n", {{"rules]", "k", "v\r"}}},
        // Lines end only at CR LF: the whole LF text is one section line.
        {"LF alone does not end a line", "[s]\nk=v\r\nx=1", {{"s]\nk=", "x", "1"}}},
        {"marker in the middle, lines after it load",
         "[A]\r\na=1\r\n#end_velkor\r\n[B]\r\nb=2",
         {{"A", "a", "1"}, {"B", "b", "2"}}},
    };
    for (const Case& c : cases) {
        Ini_Text text;
        std::string input = c.text;
        EXPECT_TRUE(text.Load_Text(input)) << c.name;
        // Load_Text empties the string it is given, so every case expects an empty input
        // afterwards.
        EXPECT_TRUE(input.empty()) << c.name;
        EXPECT_EQ(Entries_Of(text), c.entries) << c.name;
        // Key_Count with an empty section and false counts every entry in the document. In the
        // first case that gives 2, because the second "a" replaced the first.
        EXPECT_EQ(text.Key_Count("", false), static_cast<int>(c.entries.size())) << c.name;
    }
}

// Loading adds to what is already there, and an empty text counts as a failed load.
TEST(IniText, EmptyTextLoadsNothingAndLoadingMerges) {
    Ini_Text text;
    std::string first = "[S]\r\na=1\r\nb=2";
    ASSERT_TRUE(text.Load_Text(first));

    std::string empty;
    // The failed load of an empty text leaves the earlier entries untouched.
    EXPECT_FALSE(text.Load_Text(empty));
    EXPECT_EQ(Entries_Of(text), (std::vector<Entry>{{"S", "a", "1"}, {"S", "b", "2"}}));

    std::string second = "[T]\r\nc=3\r\n[S]\r\nb=20";
    ASSERT_TRUE(text.Load_Text(second));
    // The existing key b keeps its place and takes the new value 20. Section T follows S because
    // it was listed later.
    EXPECT_EQ(Entries_Of(text),
              (std::vector<Entry>{{"S", "a", "1"}, {"S", "b", "20"}, {"T", "c", "3"}}));
}

// Blank means made only of ASCII or full-width spaces. An empty string counts as blank too.
TEST(IniText, BlankNamesAreRefused) {
    const std::string fw = "\xE3\x80\x80";
    Ini_Text text;
    ASSERT_TRUE(text.Set_Value("S", "k", "v"));
    for (const std::string& blank : {std::string(), std::string("  "), fw, " " + fw + " "}) {
        EXPECT_FALSE(text.Set_Value(blank, "k", "v"));
        EXPECT_FALSE(text.Set_Value("S", blank, "v"));
        EXPECT_EQ(text.Get_Value("S", blank), "");
        EXPECT_EQ(text.Get_Value(blank, "k"), "");
        EXPECT_FALSE(text.Delete_Value(blank, "k", true));
    }
    // A tab is not blank, so "\t" is accepted as a key.
    EXPECT_TRUE(text.Set_Value("S", "\t", "tab key"));
    EXPECT_EQ(text.Get_Value("S", "\t"), "tab key");
    EXPECT_EQ(text.Get_Value("s", "k"), "");
    // The count is 2: the keys "k" and "\t", both in section S.
    EXPECT_EQ(text.Key_Count("", false), 2);
}

TEST(IniText, SectionListFollowsStoresAndDeletes) {
    Ini_Text text;
    text.Set_Value("A", "x", "1");
    text.Set_Value("B", "y", "2");

    // Deleting the last key of A leaves its name listed; storing into A lists it again.
    EXPECT_TRUE(text.Delete_Value("A", "x", true));
    // A's name stays listed even though it now has no keys, so two sections remain.
    EXPECT_EQ(text.Section_Count(), 2);
    EXPECT_EQ(text.Key_Count("A", true), 0);
    text.Set_Value("A", "z", "3");
    // Storing into a section that has no entries lists its name again, after B. A now appears
    // twice.
    EXPECT_EQ(Sections_Of(text), (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(text.Get_Value("A", "x"), "");
    EXPECT_EQ(text.Get_Value("A", "z"), "3");

    // A full delete removes every entry of the section and every listing of its name.
    EXPECT_TRUE(text.Delete_Value("A", "ignored", false));
    EXPECT_EQ(Sections_Of(text), (std::vector<std::string>{"B"}));
    EXPECT_EQ(text.Get_Value("A", "z"), "");
    // Deleting a section that never existed still reports success.
    EXPECT_TRUE(text.Delete_Value("Never", "", false));

    // Clear empties the entries but keeps the names.
    text.Clear();
    EXPECT_EQ(text.Key_Count("", false), 0);
    EXPECT_EQ(text.Get_Value("B", "y"), "");
    // Clear removes the entries, but B stays in the section list.
    EXPECT_EQ(text.Section_Count(), 1);
    text.Set_Value("B", "y", "again");
    EXPECT_EQ(Sections_Of(text), (std::vector<std::string>{"B", "B"}));
}

// Both output vectors start with stale contents, and each call replaces them rather than
// appending.
TEST(IniText, OutputArraysAreReplaced) {
    Ini_Text text;
    std::string input = "[S]\r\nb=1\r\na=2\r\n[T]\r\nc=3\r\n[S]\r\nd=4";
    text.Load_Text(input);
    std::vector<std::string> names = {"stale"};
    // Loading S twice lists it once here, because S already had an entry when its second header
    // came. This differs from the delete-then-store case above.
    EXPECT_EQ(text.Section_Names(names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"S", "T"}));
    std::vector<std::string> keys = {"stale"};
    EXPECT_EQ(text.Key_Names("S", keys), 3);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "d"}));
    // An unknown section returns 0 and leaves the vector empty.
    EXPECT_EQ(text.Key_Names("missing", keys), 0);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(text.Key_Count("S", true), 3);
}

// The same operations done the plain way, by scanning an ordered list, as a yardstick for the
// indexed document.
class Plain_Document {
  public:
    // Only ASCII spaces count as blank here. That is enough because the random test's names
    // include " " but no full-width space.
    static bool Blank(const std::string& s) {
        return s.find_first_not_of(' ') == std::string::npos;
    }
    void Set(const std::string& s, const std::string& k, const std::string& v) {
        if (Blank(s) || Blank(k)) {
            return;
        }
        // A section name is appended to sections_ only when no current entry belongs to it. This
        // mirrors the repeated listing seen after the last key of a section is deleted.
        bool section_seen = false;
        for (Entry& e : entries_) {
            section_seen = section_seen || std::get<0>(e) == s;
            if (std::get<0>(e) == s && std::get<1>(e) == k) {
                std::get<2>(e) = v;
                return;
            }
        }
        // New entries go to the end, which keeps the first-store order that Key_Names is later
        // compared against.
        entries_.emplace_back(s, k, v);
        if (!section_seen) {
            sections_.push_back(s);
        }
    }
    std::string Get(const std::string& s, const std::string& k) const {
        for (const Entry& e : entries_) {
            if (std::get<0>(e) == s && std::get<1>(e) == k) {
                return std::get<2>(e);
            }
        }
        return "";
    }
    void Delete(const std::string& s, const std::string& k, bool key_only) {
        std::erase_if(entries_, [&](const Entry& e) {
            return std::get<0>(e) == s && (!key_only || std::get<1>(e) == k);
        });
        // A section delete drops every listing of the name, while a key delete never touches the
        // list.
        if (!key_only) {
            std::erase(sections_, s);
        }
    }
    // Like Ini_Text::Clear, section names survive.
    void Clear() { entries_.clear(); }
    std::vector<Entry> entries_;
    std::vector<std::string> sections_;
};

// The fixed seed makes every run take the same 4000 steps, so a failing step number can be
// replayed.
TEST(IniText, IndexAgreesWithAPlainScanThroughMixedOperations) {
    std::mt19937 random(20240611);
    // The " " name is blank, so any operation using it must be refused by both documents in the
    // same way.
    const std::vector<std::string> names = {"a", "b", "c", "d", " "};
    auto pick = [&] { return names[random() % names.size()]; };
    Ini_Text text;
    Plain_Document plain;
    for (int step = 0; step < 4000; ++step) {
        std::string section = pick();
        std::string key = pick();
        std::string value = std::to_string(step);
        // Out of ten outcomes, four store, two delete a key, one deletes a section, and two
        // compare lookups. The last one clears, but only on a further 1 in 20 roll, about once
        // every 200 steps.
        switch (random() % 10) {
            case 0:
            case 1:
            case 2:
            case 3:
                text.Set_Value(section, key, value);
                plain.Set(section, key, value);
                break;
            case 4:
            case 5:
                text.Delete_Value(section, key, true);
                plain.Delete(section, key, true);
                break;
            case 6:
                text.Delete_Value(section, key, false);
                plain.Delete(section, key, false);
                break;
            case 7:
                if (random() % 20 == 0) {
                    text.Clear();
                    plain.Clear();
                }
                break;
            default:
                ASSERT_EQ(text.Get_Value(section, key), plain.Get(section, key)) << step;
                ASSERT_EQ(text.Key_Count(section, true),
                          std::count_if(plain.entries_.begin(), plain.entries_.end(),
                                        [&](const Entry& e) { return std::get<0>(e) == section; }))
                    << step;
                break;
        }
        // The full section list, duplicates included, and the total entry count are checked after
        // every step, not only on the lookup steps.
        ASSERT_EQ(Sections_Of(text), plain.sections_) << step;
        ASSERT_EQ(text.Key_Count("", false), static_cast<int>(plain.entries_.size())) << step;
    }
    // Entry order within each section.
    std::vector<std::string> keys;
    // The name " " is left out because it can never have been stored. The keys vector is reused,
    // relying on Key_Names replacing its contents.
    for (std::string section : {"a", "b", "c", "d"}) {
        text.Key_Names(section, keys);
        std::vector<std::string> expected;
        for (const Entry& e : plain.entries_) {
            if (std::get<0>(e) == section) {
                expected.push_back(std::get<1>(e));
            }
        }
        EXPECT_EQ(keys, expected) << section;
    }
}

// Load_File, unlike Load_Text, ends lines at LF and drops a CR that stands just before it. A lone
// CR does not end a line.
TEST(IniText, LoadFileEndsLinesAtLF) {
    testing::Temp_Dir dir;
    Ini_Text text;
    auto path = dir.write("catalogue.ini", "[S]\r\na=1\r\nb=2\n[T]\rc=3\r\nd=4");
    ASSERT_TRUE(text.Load_File(path.string()));
    // "[T]\rc=3" is one section line: the last byte is dropped, so the section is "T]\rc=".
    EXPECT_EQ(Entries_Of(text),
              (std::vector<Entry>{{"S", "a", "1"}, {"S", "b", "2"}, {"T]\rc=", "d", "4"}}));

    // A missing path and a directory both fail to load, and the three entries already loaded stay.
    EXPECT_FALSE(text.Load_File((dir / "missing.ini").string()));
    EXPECT_FALSE(text.Load_File(dir.path().string()));
    EXPECT_EQ(text.Key_Count("", false), 3);
}

// The file already has a comment line and a lower-case [t] section with c=old. The save merges
// into it rather than rewriting it.
TEST(IniText, SaveToIniMergesEntriesIntoAProfileFile) {
    testing::Temp_Dir dir;
    auto path = dir.write("out.ini", "; kept\n[t]\nc=old\nkeep=me\n");
    Ini_Text text;
    text.Set_Value("S", "a", "1");
    text.Set_Value("T", "C", "new");
    text.Set_Value("S", "b", "x=y");
    // A blank path is refused before any file is touched.
    EXPECT_FALSE(text.Save_To_Ini("  "));
    ASSERT_TRUE(text.Save_To_Ini(path.string()));
    // T/C lands on the existing [t] c line, keeping its lower-case spelling and the keep=me line.
    // The new section S is appended with its entries in store order.
    EXPECT_EQ(testing::Temp_Dir::read(path), "; kept\n[t]\nc=new\nkeep=me\n[S]\na=1\nb=x=y\n");

    Ini_Text back;
    ASSERT_TRUE(back.Load_File(path.string()));
    EXPECT_EQ(back.Get_Value("S", "b"), "x=y");
    EXPECT_EQ(back.Get_Value("t", "c"), "new");

    // A value the profile format cannot hold is not written, and the save says so.
    text.Set_Value("S", "broken", "two\nlines");
    // The save reports failure because of the two-line value. The key is absent afterwards, while
    // a=1 is still readable.
    EXPECT_FALSE(text.Save_To_Ini(path.string()));
    EXPECT_EQ(Read_Profile_String(path.string(), "S", "broken", "none"), "none");
    EXPECT_EQ(Read_Profile_String(path.string(), "S", "a", "none"), "1");
}

}  // namespace
}  // namespace velkor
