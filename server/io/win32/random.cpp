// Unpredictable numbers on Windows: the system's preferred generator (BCryptGenRandom).
#include "io/random.h"

#include <windows.h>
// After windows.h:
#include <bcrypt.h>

#include <cstdint>

namespace velkor::server {

std::uint32_t Random_Number() {
    std::uint32_t value = 0;
    BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return value;
}

std::uint32_t Random_Below(std::uint32_t bound) {
    if (bound < 2) {
        return 0;
    }
    // Drawing again below the largest multiple of `bound` keeps every value equally likely.
    const std::uint32_t limit = std::uint32_t(0xFFFFFFFF) - std::uint32_t(0xFFFFFFFF) % bound;
    std::uint32_t value = 0;
    do {
        value = Random_Number();
    } while (value >= limit);
    return value % bound;
}

}  // namespace velkor::server
