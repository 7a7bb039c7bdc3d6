// The timer's message-only window receives WM_TIMER and runs the tick.
#include "ui_win32/win32_timer.h"

namespace velkor {
namespace {

// The one timer id of this window; a WM_TIMER carrying any other id falls through to the default
// handling below.
constexpr UINT_PTR k_timer_id = 1;

}  // namespace

Win32_Timer::Win32_Timer(std::function<void()> tick) : tick_(std::move(tick)) {
    Create_Window({L"Velkor_Timer"}, L"", 0, 0, 0, 0, 0, 0, HWND_MESSAGE);
}

void Win32_Timer::Set_Period_Ms(int milliseconds) {
    // SetTimer with the same id on the same window changes a running timer's period instead of
    // adding a second timer; zero or a negative period stops it, and Period_Ms then reports 0.
    if (milliseconds > 0) {
        SetTimer(Handle(), k_timer_id, static_cast<UINT>(milliseconds), nullptr);
        period_ms_ = milliseconds;
    } else {
        KillTimer(Handle(), k_timer_id);
        period_ms_ = 0;
    }
}

LRESULT Win32_Timer::Handle_Message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER && wparam == k_timer_id) {
        if (tick_) {
            tick_();
        }
        return 0;
    }
    return Window_Base::Handle_Message(message, wparam, lparam);
}

}  // namespace velkor
