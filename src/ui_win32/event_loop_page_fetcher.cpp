// Running a blocking fetch on a worker thread while the interface thread handles messages.
#include "ui_win32/event_loop_page_fetcher.h"

#include <windows.h>

#include <thread>

#include "ui_win32/message_loop.h"

namespace velkor {
namespace {

// Runs `work` on a worker thread; the calling thread handles messages until it is done.
template <typename Work>
auto Run_Handling_Messages(Work work) {
    decltype(work()) result{};
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&result, &work, done] {
        result = work();
        SetEvent(done);
    });
    for (;;) {
        const DWORD woken =
            MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0) {
            break;
        }
        if (!ui_win32::Process_Pending_Messages()) {
            // The program is quitting: the fetch still has to end before its result goes.
            WaitForSingleObject(done, INFINITE);
            break;
        }
    }
    worker.join();
    CloseHandle(done);
    return result;
}

}  // namespace

std::string Win32_Event_Loop_Page_Fetcher::Fetch_Page(std::string& address,
                                                      const std::function<void()>& process_events,
                                                      const Fetch_Options& options) {
    if (process_events) {
        process_events();
    }
    return Run_Handling_Messages([&] { return inner_.Fetch_Page(address, {}, options); });
}

std::vector<std::uint8_t> Win32_Event_Loop_Page_Fetcher::Fetch_Bytes(std::string& address,
                                                                     const Fetch_Options& options) {
    return Run_Handling_Messages([&] { return inner_.Fetch_Bytes(address, options); });
}

}  // namespace velkor
