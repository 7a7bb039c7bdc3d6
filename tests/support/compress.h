// Deflate compression with zlib, for building fixtures of compressed bodies.
#pragma once

#include <string>
#include <string_view>

namespace velkor::testing {

// The wrapper around the deflate stream: gzip (RFC 1952), zlib (RFC 1950) or none (raw).
enum class Compression_Wrapper { Gzip, Zlib, Raw };

// The whole of `data` compressed at the best level; throws std::runtime_error when zlib fails.
std::string Compress(std::string_view data, Compression_Wrapper wrapper);

// Compress(data, Compression_Wrapper::Gzip).
std::string Gzip_Compress(std::string_view data);

}  // namespace velkor::testing
