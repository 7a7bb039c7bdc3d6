// Inflating a fetched body sent with a gzip or deflate content coding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velkor {

enum class Content_Coding {
    Gzip,     // RFC 1952
    Deflate,  // HTTP's "deflate": a zlib stream (RFC 1950), or raw deflate as some servers send
};

struct Inflated_Body {
    std::vector<std::uint8_t> bytes;
    // The decoded bytes would have grown past the limit: decoding stopped there.
    bool over_limit = false;
};

// Inflates `body` as one stream of `coding`, feeding and gathering in 8192-byte pieces, and
// never keeps more than `limit` decoded bytes. Stops at the end of the stream or at the first
// error; the bytes decoded until then are the result, so a damaged or truncated stream gives
// what came before the damage.
Inflated_Body Inflate_Body(std::span<const std::uint8_t> body, Content_Coding coding,
                           std::size_t limit);

}  // namespace velkor
