// A nested message loop that sleeps in MsgWaitForMultipleObjectsEx until a message or the end.
#include "ui_win32/win32_wait.h"

#include <windows.h>

#include <chrono>

#include "ui_win32/message_loop.h"

namespace velkor {

void Win32_Wait::Process_Events() {
    ui_win32::Process_Pending_Messages();
}

void Win32_Wait::Wait_Ms(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (!ui_win32::Process_Pending_Messages()) {
            return;
        }
        // Rounded up: a part of a millisecond left is still waited for.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            return;
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

}  // namespace velkor
