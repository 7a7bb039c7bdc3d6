// A timer driven by the test: it remembers its period and ticks when the test moves time on.
#pragma once

#include <functional>

#include "platform/timer.h"

namespace velkor::testing {

class Fake_Timer final : public Timer {
  public:
    void Set_Period_Ms(int milliseconds) override {
        period_ = milliseconds;
        elapsed_ = 0;
    }
    int Period_Ms() const override { return period_; }

    // Moves time on by `milliseconds`, calling `on_tick` at every whole period that passes
    // while the timer runs (a tick may stop it).
    void Advance(int milliseconds) {
        while (period_ > 0 && elapsed_ + milliseconds >= period_) {
            milliseconds -= period_ - elapsed_;
            elapsed_ = 0;
            if (on_tick) {
                on_tick();
            }
        }
        if (period_ > 0) {
            elapsed_ += milliseconds;
        }
    }

    std::function<void()> on_tick;

  private:
    int period_ = 0;
    int elapsed_ = 0;
};

}  // namespace velkor::testing
