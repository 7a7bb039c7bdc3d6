// Passing fetched UTF-8 text through code page 936, as the tool's users' systems hold text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velkor {

// Decodes `bytes` as UTF-8, encodes the text in code page 936 (GBK) and decodes it back to
// UTF-8. A character that code page 936 cannot hold becomes "?", and so does each ill-formed
// UTF-8 sequence; the text ends at its first NUL.
std::string Utf8_To_Local(std::span<const std::uint8_t> bytes);

}  // namespace velkor
