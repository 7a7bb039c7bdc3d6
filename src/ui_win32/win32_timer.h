// A repeating timer of the interface thread (SetTimer on a message-only window of its own).
#pragma once

#include <windows.h>

#include <functional>

#include "platform/timer.h"
#include "ui_win32/window_base.h"

namespace velkor {

class Win32_Timer final : public Timer, private ui_win32::Window_Base {
  public:
    // `tick` runs on the interface thread at each period while the timer runs.
    explicit Win32_Timer(std::function<void()> tick);

    void Set_Period_Ms(int milliseconds) override;
    int Period_Ms() const override { return period_ms_; }

  private:
    LRESULT Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) override;

    std::function<void()> tick_;
    int period_ms_ = 0;
};

}  // namespace velkor
