// Feeds arbitrary bytes to the IP location database reader as a whole database file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "measure/ip_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> database(data, size);
    constexpr std::uint32_t probes[] = {0x00000000, 0x01020304, 0x7F000001, 0xC0A80001, 0xFFFFFFFF};
    for (std::uint32_t ip : probes) {
        (void)velkor::Locate_Ip_Number(database, ip);
    }
    // Location blocks at every position of a small input, so redirects and texts are tried
    // wherever they could start.
    for (std::size_t at = 0; at < size && at < 64; ++at) {
        (void)velkor::Read_Location(database, at);
    }
    return 0;
}
