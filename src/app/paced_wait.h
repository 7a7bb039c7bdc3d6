// A wait service that lets window events run at most once per frame when asked row by row, so
// a list that grows by a thousand rows repaints as it grows without painting a thousand times.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/wait.h"

namespace velkor {

// About one screen refresh.
inline constexpr std::int64_t k_frame_ms = 16;

class Paced_Wait final : public Wait_Service {
  public:
    Paced_Wait(Wait_Service& inner, const Clock& clock) : inner_(inner), clock_(clock) {}

    // Processes pending events when a frame has passed since they last ran, else returns.
    void Process_Events() override {
        const std::int64_t now = clock_.Tick_Ms();
        if (!ran_ || now - last_ms_ >= k_frame_ms) {
            ran_ = true;
            last_ms_ = now;
            inner_.Process_Events();
        }
    }
    void Wait_Ms(int milliseconds) override {
        inner_.Wait_Ms(milliseconds);
        ran_ = true;
        last_ms_ = clock_.Tick_Ms();
    }

  private:
    Wait_Service& inner_;
    const Clock& clock_;
    bool ran_ = false;
    std::int64_t last_ms_ = 0;
};

}  // namespace velkor
