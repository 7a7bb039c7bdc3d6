// Unpredictable numbers on Windows: the system's generator (RtlGenRandom behind rand_s).
#define _CRT_RAND_S
#include "io/random.h"

#include <stdlib.h>

namespace velkor::server {

std::uint32_t Random_Number() {
    unsigned int value = 0;
    rand_s(&value);
    return value;
}

std::uint32_t Random_Below(std::uint32_t bound) {
    if (bound < 2) {
        return 0;
    }
    // Drawing again below the largest multiple of `bound` keeps every value equally likely.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    std::uint32_t value = 0;
    do {
        value = Random_Number();
    } while (value >= limit);
    return value % bound;
}

}  // namespace velkor::server
