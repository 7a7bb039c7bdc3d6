// A clock for tests whose tick count the test sets by hand.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace velkor::testing {

class Tick_Clock final : public Clock {
  public:
    std::int64_t Tick_Ms() const override { return now_ms; }
    std::chrono::system_clock::time_point Now() const override { return {}; }
    std::int64_t now_ms = 1000;
};

}  // namespace velkor::testing
