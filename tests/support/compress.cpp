// Deflate compression for fixtures, with zlib.
#include "support/compress.h"

#include <zlib.h>

#include <stdexcept>

namespace velkor::testing {

std::string Gzip_Compress(std::string_view data) {
    return Compress(data, Compression_Wrapper::Gzip);
}

// The window bits choose the wrapper. 15 + 16 = 31 asks zlib for a gzip header and trailer, 15 for
// a zlib header, and -15 for raw deflate. 15 is the largest window and 8 the default memory level.
std::string Compress(std::string_view data, Compression_Wrapper wrapper) {
    const int window_bits = wrapper == Compression_Wrapper::Gzip   ? 15 + 16
                            : wrapper == Compression_Wrapper::Zlib ? 15
                                                                   : -15;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound reserves room for the whole output, so a single deflate call with Z_FINISH is
    // expected to end the stream; any result but Z_STREAM_END is treated as failure.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // The buffer is trimmed to the bytes actually written, and deflateEnd runs before the throw so
    // the stream is released on both paths.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    return out;
}

}  // namespace velkor::testing
