// Hover picture held until the pointer has been still for the hold time.
#include "ui/hover_flash.h"

namespace velkor {

Hover_Flash::Hover_Flash(Wait_Service& wait, const Clock& clock,
                         std::function<void(bool)> show_hover, int hold_ms)
    : wait_(wait), clock_(clock), show_hover_(std::move(show_hover)), hold_ms_(hold_ms) {}

void Hover_Flash::On_Mouse_Move() {
    show_hover_(true);
    rest_at_ms_ = clock_.Tick_Ms() + hold_ms_;
    if (waiting_) {
        return;
    }
    waiting_ = true;
    for (std::int64_t left = hold_ms_; left > 0; left = rest_at_ms_ - clock_.Tick_Ms()) {
        wait_.Wait_Ms(static_cast<int>(left));
    }
    waiting_ = false;
    show_hover_(false);
}

}  // namespace velkor
