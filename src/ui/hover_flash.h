// The menu button's hover picture: shown on every movement over it, back to rest about
// 500 ms after the last movement, while window events keep being processed.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/wait.h"

namespace velkor {

class Hover_Flash {
  public:
    // `show_hover(true)` shows the hover picture, `show_hover(false)` the resting one.
    Hover_Flash(Wait_Service& wait, const Clock& clock, std::function<void(bool)> show_hover,
                int hold_ms = 500);

    // Called for each mouse movement over the button. Returns when the resting picture is
    // back; a movement during the wait moves the end of that wait instead of starting a wait
    // inside it, so continuous movement cannot pile up nested waits.
    void On_Mouse_Move();

  private:
    Wait_Service& wait_;
    const Clock& clock_;
    std::function<void(bool)> show_hover_;
    int hold_ms_;
    bool waiting_ = false;
    std::int64_t rest_at_ms_ = 0;
};

}  // namespace velkor
