// Fetched UTF-8 text passed through code page 936 and back.
#include "net/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkor {
namespace {

// Views the string's bytes as unsigned bytes for Utf8_To_Local. The size is passed explicitly, so
// inputs with embedded NULs or invalid bytes arrive whole.
std::string Through(std::string_view utf8) {
    return Utf8_To_Local(
        std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
}

// Each character code page 936 lacks, and each invalid byte, comes back as a question mark. The
// truncated E4 B8 pair gives one mark, while the overlong C0 AF gives two and the encoded
// surrogate three, one per byte.
TEST(Utf8ToLocal, KeepsWhatCodePage936HoldsAndMarksTheRest) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"ascii with CR LF", "[velkor]\r\nGroup=a,b\r\n", "[velkor]\r\nGroup=a,b\r\n"},
        {"simplified and traditional Chinese", "规则 中文 繁體", "规则 中文 繁體"},
        {"full-width space and punctuation", "　，！", "　，！"},
        {"euro sign at byte 80", "€5", "€5"},
        {"emoji outside code page 936", "a😀b", "a?b"},
        {"character outside code page 936", "xงy", "x?y"},
        {"text ends at its first NUL", std::string("abc\0def", 7), "abc"},
        {"NUL first", std::string("\0abc", 4), ""},
        {"stray continuation byte", "a\x80z", "a?z"},
        {"invalid lead byte", "a\xFFz", "a?z"},
        {"truncated sequence is one mark", "a\xE4\xB8z", "a?z"},
        {"truncated at the end", "a\xE4\xB8", "a?"},
        {"overlong form", "a\xC0\xAFz", "a??z"},
        {"encoded surrogate", "a\xED\xA0\x80z", "a???z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Through(c.utf8), c.expected) << c.name;
    }
}

// Each round is 8 input bytes (3 + 4 + 1) and 5 expected ones (3 + 1 + 1): 40000 bytes in, 25000
// out, with a mark in every round.
TEST(Utf8ToLocal, ConvertsLongTextWithMarksThroughout) {
    std::string text;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        text += "中😀a";
        expected += "中?a";
    }
    EXPECT_EQ(Through(text), expected);
}

}  // namespace
}  // namespace velkor
