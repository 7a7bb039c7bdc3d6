// The timer interface over a QTimer of the window.
#pragma once

#include <QTimer>

#include "platform/timer.h"

namespace velkor {

class Qt_Timer final : public Timer {
  public:
    explicit Qt_Timer(QTimer& timer) : timer_(timer) {}
    void Set_Period_Ms(int milliseconds) override {
        if (milliseconds > 0) {
            timer_.start(milliseconds);
        } else {
            timer_.stop();
        }
    }
    int Period_Ms() const override { return timer_.isActive() ? timer_.interval() : 0; }

  private:
    QTimer& timer_;
};

}  // namespace velkor
