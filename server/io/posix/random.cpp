// Unpredictable numbers on Linux: the C library's arc4random.
#include "io/random.h"

#include <stdlib.h>

namespace velkor::server {

std::uint32_t Random_Number() {
    return arc4random();
}

std::uint32_t Random_Below(std::uint32_t bound) {
    return bound < 2 ? 0 : arc4random_uniform(bound);
}

}  // namespace velkor::server
