// Inflating a gzip or deflate body with zlib, within a limit on the decoded size.
#include "net/gzip_decode.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace velkor {

namespace {

constexpr std::size_t k_piece_size = 8192;
constexpr int k_gzip_window = 15 + 16;  // 16 selects the gzip wrapper, without zlib/raw
constexpr int k_zlib_window = 15;
constexpr int k_raw_window = -15;

struct Inflate_Run {
    Inflated_Body body;
    // The stream was refused before any byte came out of it (a wrapper it does not have).
    bool refused_at_start = false;
};

Inflate_Run Inflate_With(std::span<const std::uint8_t> body, int window_bits, std::size_t limit) {
    Inflate_Run run;
    std::vector<std::uint8_t>& decoded = run.body.bytes;
    z_stream stream{};
    if (inflateInit2(&stream, window_bits) != Z_OK) {
        return run;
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
        const std::size_t produced = out.size() - stream.avail_out;
        if (produced > limit - decoded.size()) {
            run.body.over_limit = true;
            break;
        }
        decoded.insert(decoded.end(), out.data(), out.data() + produced);
        if (result == Z_DATA_ERROR && stream.total_out == 0) {
            run.refused_at_start = true;
        }
        if (result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR)) {
            finished = true;
        } else if (result == Z_BUF_ERROR && stream.avail_in != 0) {
            finished = true;  // no progress possible although input is there
        }
    }
    inflateEnd(&stream);
    return run;
}

}  // namespace

Inflated_Body Inflate_Body(std::span<const std::uint8_t> body, Content_Coding coding,
                           std::size_t limit) {
    if (coding == Content_Coding::Gzip) {
        return Inflate_With(body, k_gzip_window, limit).body;
    }
    Inflate_Run zlib = Inflate_With(body, k_zlib_window, limit);
    if (!zlib.refused_at_start) {
        return std::move(zlib.body);
    }
    return Inflate_With(body, k_raw_window, limit).body;
}

}  // namespace velkor
