// Fuzzes the path of a fetched body: gzip inflation, then the code page 936 round trip.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/code_page.h"
#include "net/gzip_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> body(data, size);
    const auto decoded = velkor::Gzip_Decode(body);
    velkor::Utf8_To_Local(decoded);
    velkor::Utf8_To_Local(body);
    return 0;
}
