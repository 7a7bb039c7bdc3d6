// The tool's shared text rules.
#include "text/text_rules.h"

#include <cstdint>
#include <limits>

namespace velkor {
namespace {

// Width in bytes of one leading blank: 1 for an ASCII space, or the size of k_full_width_space.
// Tabs and other white space don't count.
std::size_t Leading_Blank_Width(std::string_view text) {
    if (!text.empty() && text.front() == ' ') {
        return 1;
    }
    if (text.starts_with(k_full_width_space)) {
        return k_full_width_space.size();
    }
    return 0;
}

std::size_t Trailing_Blank_Width(std::string_view text) {
    if (!text.empty() && text.back() == ' ') {
        return 1;
    }
    if (text.ends_with(k_full_width_space)) {
        return k_full_width_space.size();
    }
    return 0;
}

}  // namespace

std::string_view Trim_Leading_Blanks(std::string_view text) {
    // Loops until no blank of either kind is left, so mixed runs of ASCII and full-width spaces
    // are all removed.
    while (std::size_t width = Leading_Blank_Width(text)) {
        text.remove_prefix(width);
    }
    return text;
}

std::string_view Trim_Blanks(std::string_view text) {
    text = Trim_Leading_Blanks(text);
    while (std::size_t width = Trailing_Blank_Width(text)) {
        text.remove_suffix(width);
    }
    return text;
}

// True for empty text or text of only ASCII and full-width spaces.
bool Is_Blank(std::string_view text) {
    return Trim_Leading_Blanks(text).empty();
}

// Empty text gives no pieces. A trailing separator adds no empty piece, while leading or doubled
// ones do: "a,b," gives "a","b"; ",a" gives "","a"; "a,,b" gives "a","","b".
std::vector<std::string_view> Split_Views(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    if (separator.empty()) {
        if (!text.empty()) {
            pieces.push_back(text);
        }
        return pieces;
    }
    while (!text.empty()) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            break;
        }
        text.remove_prefix(at + separator.size());
    }
    return pieces;
}

std::vector<std::string> Split_Text(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    for (std::string_view piece : Split_Views(text, separator)) {
        pieces.emplace_back(piece);
    }
    return pieces;
}

std::string Join_Text(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += pieces[i];
    }
    return text;
}

// Skips leading blanks, reads an optional sign, then digits up to the first non-digit; " -12ms"
// gives -12. No digits gives 0, and the magnitude stops at INT64_MAX instead of overflowing.
std::int64_t Leading_Number(std::string_view text) {
    text = Trim_Leading_Blanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        const int digit = c - '0';
        // Holds exactly when value * 10 + digit would exceed the limit.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

// Only A to Z change, so bytes of multi-byte UTF-8 text pass through untouched.
char Ascii_Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

namespace {
char Ascii_Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
}  // namespace

std::string To_Lower_Ascii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = Ascii_Lower(c);
    }
    return result;
}

std::string To_Upper_Ascii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = Ascii_Upper(c);
    }
    return result;
}

// Texts of different lengths never match; only ASCII letters compare without case.
bool Equals_No_Case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Ascii_Lower(a[i]) != Ascii_Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool Starts_With_No_Case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && Equals_No_Case(text.substr(0, prefix.size()), prefix);
}

// Tries each position in turn and returns the first match; an empty needle matches at 0.
std::size_t Find_No_Case(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) {
        return std::string_view::npos;
    }
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        if (Equals_No_Case(text.substr(at, needle.size()), needle)) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Turns the two characters backslash and 'n' into CRLF; a backslash at the very end is kept.
std::string Backslash_N_To_Crlf(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            result += "\r\n";
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// Each CR, LF or CRLF becomes one CRLF without doubling an existing pair: "a\r\nb\nc\r" gives
// "a\r\nb\r\nc\r\n".
std::string Normalise_Crlf(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            result += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (text[i] == '\n') {
            result += "\r\n";
        } else {
            result += text[i];
        }
    }
    return result;
}

// Searching resumes after the inserted text, so replacements are never scanned again; "aa" with
// "a" to "aa" gives "aaaa" and stops. An empty `from` returns the text unchanged.
std::string Replace_All(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return text;
    }
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Orders texts by their leading number, with 0 (also text with no number) counted as 10000 so it
// sorts after real delays; "25" against "timeout" gives -9975. The difference is clamped to the
// int range.
int Compare_Delay(std::string_view a, std::string_view b) {
    auto value = [](std::string_view text) -> std::int64_t {
        const std::int64_t number = Leading_Number(text);
        return number == 0 ? 10000 : number;
    };
    const std::int64_t difference = value(a) - value(b);
    return difference < 0 ? (difference < INT32_MIN ? INT32_MIN : static_cast<int>(difference))
                          : (difference > INT32_MAX ? INT32_MAX : static_cast<int>(difference));
}

}  // namespace velkor
