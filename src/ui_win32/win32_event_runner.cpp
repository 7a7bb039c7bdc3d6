// Running work on a worker thread while the interface thread handles window messages.
#include "ui_win32/win32_event_runner.h"

#include <windows.h>

#include <thread>

#include "ui_win32/message_loop.h"

namespace velkor {

void Run_Handling_Messages(const std::function<void()>& work) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&work, done] {
        work();
        SetEvent(done);
    });
    for (;;) {
        const DWORD woken =
            MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0) {
            break;
        }
        if (!ui_win32::Process_Pending_Messages()) {
            // The program is quitting: the work still has to end before its result goes.
            WaitForSingleObject(done, INFINITE);
            break;
        }
    }
    worker.join();
    CloseHandle(done);
}

}  // namespace velkor
