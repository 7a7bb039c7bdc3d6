// gzip (RFC 1952) compression with zlib, for building fixtures.
#pragma once

#include <string>
#include <string_view>

namespace velkor::testing {

// The whole of `data` as one gzip stream at the best compression; throws std::runtime_error
// when zlib fails.
std::string Gzip_Compress(std::string_view data);

}  // namespace velkor::testing
