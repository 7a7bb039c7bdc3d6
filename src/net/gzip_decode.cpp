// Inflating a gzip stream (RFC 1952) of a fetched body with zlib.
#include "net/gzip_decode.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace velkor {

namespace {
constexpr std::size_t k_piece_size = 8192;
constexpr int k_gzip_only_window = 15 + 16;  // 16 selects the gzip wrapper, without zlib/raw
}  // namespace

std::vector<std::uint8_t> Gzip_Decode(std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> decoded;
    z_stream stream{};
    if (inflateInit2(&stream, k_gzip_only_window) != Z_OK) {
        return decoded;
    }
    std::array<std::uint8_t, k_piece_size> out{};
    std::size_t fed = 0;
    bool finished = false;
    while (!finished) {
        if (stream.avail_in == 0) {
            if (fed == body.size()) {
                break;  // input exhausted before the end of the stream
            }
            const std::size_t piece = std::min(k_piece_size, body.size() - fed);
            // zlib's input pointer is not const in its older API, but it never writes through it.
            stream.next_in = const_cast<Bytef*>(body.data() + fed);
            stream.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        decoded.insert(decoded.end(), out.data(), out.data() + (out.size() - stream.avail_out));
        if (result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR)) {
            finished = true;
        } else if (result == Z_BUF_ERROR && stream.avail_in != 0) {
            finished = true;  // no progress possible although input is there
        }
    }
    inflateEnd(&stream);
    return decoded;
}

}  // namespace velkor
