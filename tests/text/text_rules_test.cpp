// The shared text rules, one table per rule.
#include "text/text_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkor {
namespace {

// Built from k_full_width_space so the cases can mix it freely with ASCII spaces.
const std::string fw(k_full_width_space);

// Only ASCII spaces and the full-width space count as blanks; a tab counts as text and is not
// trimmed.
TEST(TextRules, BlankAndTrim) {
    struct Case {
        std::string text;
        bool blank;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {"", true, ""},
        {" ", true, ""},
        {fw + " " + fw, true, ""},
        {"\t", false, "\t"},
        {" a ", false, "a"},
        {fw + "a b" + fw + " ", false, "a b"},
        {"\xE3\x80", false, "\xE3\x80"},  // a cut full-width space is not a blank
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Is_Blank(c.text), c.blank) << "[" << c.text << "]";
        EXPECT_EQ(Trim_Blanks(c.text), c.trimmed) << "[" << c.text << "]";
    }
}

// An empty text gives no pieces, and one trailing separator adds no empty piece. So "a,b," gives
// two pieces, "a,," keeps one empty piece and "," alone gives one empty piece.
TEST(TextRules, Split) {
    struct Case {
        std::string text;
        std::string separator;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"", ",", {}},
        {"a", ",", {"a"}},
        {"a,b", ",", {"a", "b"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b"}},
        {",", ",", {""}},
        {",a", ",", {"", "a"}},
        {"a,,", ",", {"a", ""}},
        {"1|2|3", "|", {"1", "2", "3"}},
        {"a\r\nb\r\n", "\r\n", {"a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Split_Text(c.text, c.separator), c.pieces) << "[" << c.text << "]";
    }
}

// The leading spaces skipped are ASCII and full-width but not tab. One optional sign is taken,
// reading stops at the first non-digit, and the result is 0 when no digit follows the sign. "+08"
// gives 8, "+-1" gives 0, and overflow clamps to INT64_MAX.
TEST(TextRules, LeadingNumber) {
    struct Case {
        std::string text;
        std::int64_t value;
    };
    const std::vector<Case> cases = {
        {"", 0},       {"abc", 0}, {"42", 42}, {" 42ms", 42},
        {fw + "7", 7}, {"-5", -5}, {"+08", 8}, {"+-1", 0},
        {"\t9", 0},    {"1.5", 1}, {"- 3", 0}, {"99999999999999999999999", INT64_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Leading_Number(c.text), c.value) << "[" << c.text << "]";
    }
}

// Case folding touches ASCII letters only, so "Ç" stays as it is. Find_No_Case returns a byte
// offset, 8 for "encoding" inside "Content-ENCODING".
TEST(TextRules, CaseInsensitive) {
    EXPECT_TRUE(Equals_No_Case("Velkor.HOSTS", "velkor.hosts"));
    EXPECT_FALSE(Equals_No_Case("abc", "abd"));
    EXPECT_FALSE(Equals_No_Case("abc", "ab"));
    EXPECT_TRUE(Equals_No_Case("中文A", "中文a"));
    EXPECT_TRUE(Starts_With_No_Case("HTTPS://x", "https"));
    EXPECT_FALSE(Starts_With_No_Case("htt", "http"));
    EXPECT_EQ(Find_No_Case("Content-ENCODING: gzip", "encoding"), 8u);
    EXPECT_EQ(Find_No_Case("abc", "x"), std::string::npos);
    EXPECT_EQ(To_Lower_Ascii("AbÇ-Z"), "abÇ-z");
    EXPECT_EQ(To_Upper_Ascii("tcp/icmp"), "TCP/ICMP");
}

// Backslash_N_To_Crlf turns every backslash-n pair into CR LF and treats a preceding backslash as
// plain text, so a\\nb becomes a, backslash, CR LF, b. Normalise_Crlf turns each lone LF and lone
// CR into CR LF, so CR CR LF becomes two CR LF pairs.
TEST(TextRules, LineBreaks) {
    struct Case {
        std::string text;
        std::string expanded;
        std::string normalised;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"a\\nb", "a\r\nb", "a\\nb"},
        {"a\\\\nb", "a\\\r\nb", "a\\\\nb"},
        {"a\\", "a\\", "a\\"},
        {"a\nb\r\nc\rd", "a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd"},
        {"\n\n", "\n\n", "\r\n\r\n"},
        {"\r\r\n", "\r\r\n", "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Backslash_N_To_Crlf(c.text), c.expanded) << "[" << c.text << "]";
        EXPECT_EQ(Normalise_Crlf(c.text), c.normalised) << "[" << c.text << "]";
    }
}

// The scan resumes past each inserted text, so "aaa" with "a" to "aa" doubles once instead of
// looping. An empty search text leaves the text unchanged.
TEST(TextRules, ReplaceAll) {
    struct Case {
        std::string text, from, to, result;
    };
    const std::vector<Case> cases = {
        {"Mode: TCP - TCP", "TCP", "ICMP", "Mode: ICMP - ICMP"},
        {"aaa", "a", "aa", "aaaaaa"},  // never inside a replacement
        {"{x}{x}", "{x}", "", ""},
        {"abc", "", "z", "abc"},
        {"abc", "d", "z", "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Replace_All(c.text, c.from, c.to), c.result) << c.text << " / " << c.from;
    }
}

// The result is the difference of the leading numbers, and a text with no leading digit, such as
// "Process", counts as 0. The expectations fit a time-out text counting as 10000: 10000 − 9999 = 1
// and 10000 − 1 = 9999.
TEST(TextRules, CompareDelay) {
    struct Case {
        std::string a;
        std::string b;
        int result;
    };
    const std::vector<Case> cases = {
        {"5", "40", -35},    {"40", "5", 35},         {"12", "12", 0},   {"Time_Out", "9999", 1},
        {"0", "Process", 0}, {"Time-out", "1", 9999}, {" 7ms", "8", -1}, {"-3", "2", -5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compare_Delay(c.a, c.b), c.result) << c.a << " vs " << c.b;
    }
}

}  // namespace
}  // namespace velkor
