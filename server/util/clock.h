// The time the server's components read (cache expiry), as an interface so that tests can
// move it by hand.
#pragma once

#include <atomic>
#include <chrono>

namespace velkor::server {

class Clock {
  public:
    using Time = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual Time Now() const = 0;
};

// The monotonic system clock.
class Steady_Clock final : public Clock {
  public:
    Time Now() const override { return std::chrono::steady_clock::now(); }
};

// A clock that moves only when told (tests). Thread-safe.
class Manual_Clock final : public Clock {
  public:
    Manual_Clock() : now_(std::chrono::steady_clock::now().time_since_epoch().count()) {}
    Time Now() const override { return Time(Time::duration(now_.load())); }
    void Advance(std::chrono::nanoseconds by) {
        now_ += std::chrono::duration_cast<Time::duration>(by).count();
    }

  private:
    std::atomic<Time::duration::rep> now_;
};

}  // namespace velkor::server
