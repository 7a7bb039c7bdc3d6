// Unpredictable numbers from the system (query IDs, the upstream order).
#pragma once

#include <cstdint>

namespace velkor::server {

std::uint32_t Random_Number();

// Uniform in [0, bound); 0 when `bound` is 0 or 1.
std::uint32_t Random_Below(std::uint32_t bound);

}  // namespace velkor::server
