// Fuzzes the path of a fetched body: gzip and deflate inflation within a limit, then the code
// page 936 round trip.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/code_page.h"
#include "net/gzip_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t k_limit = std::size_t{1} << 20;
    const std::span<const std::uint8_t> body(data, size);
    for (velkor::Content_Coding coding :
         {velkor::Content_Coding::Gzip, velkor::Content_Coding::Deflate}) {
        const velkor::Inflated_Body decoded = velkor::Inflate_Body(body, coding, k_limit);
        if (decoded.bytes.size() > k_limit) {
            __builtin_trap();
        }
        velkor::Utf8_To_Local(decoded.bytes);
    }
    velkor::Utf8_To_Local(body);
    return 0;
}
