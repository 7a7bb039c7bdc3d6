// The tool's shared text rules: blanks, splitting, leading numbers, case-insensitive
// comparison and line-break forms. Every module that reads catalogue or file text uses these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// UTF-8 of the full-width space U+3000; with the ASCII space the only blank characters.
inline constexpr std::string_view k_full_width_space = "\xE3\x80\x80";

// True when nothing is left once half-width (U+0020) and full-width (U+3000) spaces are
// taken out; the empty text is blank.
bool Is_Blank(std::string_view text);

// `text` without leading and trailing half-width and full-width spaces.
std::string_view Trim_Blanks(std::string_view text);
std::string_view Trim_Leading_Blanks(std::string_view text);

// The pieces between separators, in order: an empty piece inside the text counts, a trailing
// empty piece is dropped, an empty text gives no pieces. The views point into `text`.
std::vector<std::string_view> Split_Views(std::string_view text, std::string_view separator);
// The same pieces as owned strings.
std::vector<std::string> Split_Text(std::string_view text, std::string_view separator);
// The pieces with `separator` between each two; no pieces give the empty text.
std::string Join_Text(const std::vector<std::string>& pieces, std::string_view separator);

// Optional blanks and one sign, then decimal digits; 0 when the text has no leading number.
// A number too large for the result saturates at its limit.
std::int64_t Leading_Number(std::string_view text);

// ASCII case folding; other bytes (UTF-8 sequences included) stay as they are.
char Ascii_Lower(char c);
std::string To_Lower_Ascii(std::string_view text);
std::string To_Upper_Ascii(std::string_view text);
bool Equals_No_Case(std::string_view a, std::string_view b);
bool Starts_With_No_Case(std::string_view text, std::string_view prefix);
// Position of the first case-insensitive occurrence of `needle`, or npos.
std::size_t Find_No_Case(std::string_view text, std::string_view needle);

// Every two-character sequence backslash, "n" becomes CR LF (catalogue texts carry line
// breaks this way).
std::string Backslash_N_To_Crlf(std::string_view text);

// Every line break (CR LF, a lone LF or a lone CR) becomes CR LF.
std::string Normalise_Crlf(std::string_view text);

// Every occurrence of `from` replaced by `to`, left to right, never inside a replacement; an
// empty `from` changes nothing.
std::string Replace_All(std::string text, std::string_view from, std::string_view to);

// The order of delay texts in the candidate and search lists: each text is read as a leading
// number, 0 counting as 10000 (so time-out texts and a measured 0 follow every real delay);
// the result is the first value minus the second.
int Compare_Delay(std::string_view a, std::string_view b);

}  // namespace velkor
