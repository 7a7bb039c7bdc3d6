// Inflating a gzip stream (RFC 1952) of a fetched body.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velkor {

// Inflates `body` as one gzip stream, feeding and gathering in 8192-byte pieces. Stops at the
// end of the stream or at the first error; the bytes decoded until then are the result, so a
// damaged or truncated stream gives what came before the damage.
std::vector<std::uint8_t> Gzip_Decode(std::span<const std::uint8_t> body);

}  // namespace velkor
