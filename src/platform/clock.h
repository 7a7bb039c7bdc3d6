// The clocks the tool reads: a millisecond tick count and the local calendar time.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace velkor {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary fixed point; only differences mean anything.
    virtual std::int64_t Tick_Ms() const = 0;
    // Wall-clock time; the local weekday is derived from it.
    virtual std::chrono::system_clock::time_point Now() const = 0;
};

// The calendar time of `seconds` in the machine's time zone.
std::tm Local_Time(std::time_t seconds);

// The real clocks of the machine.
class System_Clock final : public Clock {
  public:
    std::int64_t Tick_Ms() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::chrono::system_clock::time_point Now() const override {
        return std::chrono::system_clock::now();
    }
};

}  // namespace velkor
