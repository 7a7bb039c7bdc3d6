// Feeds arbitrary bytes to the echo reply reader in each of its three socket layouts.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/icmp_echo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> message(data, size);
    (void)velkor::Parse_Echo_Reply(message, false, true);
    (void)velkor::Parse_Echo_Reply(message, false, false);
    (void)velkor::Parse_Echo_Reply(message, true, false);
    return 0;
}
