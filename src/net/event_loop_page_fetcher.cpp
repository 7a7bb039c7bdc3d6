// A blocking fetch on a worker thread while the window toolkit's loop runs.
#include "net/event_loop_page_fetcher.h"

namespace velkor {

std::string Event_Loop_Page_Fetcher::Fetch_Page(std::string& address,
                                                const std::function<void()>& process_events,
                                                const Fetch_Options& options) {
    // The window gets its events here, on the calling thread, before the hand-off; inner_ receives
    // an empty callback so it never runs them on the worker thread.
    if (process_events) {
        process_events();
    }
    std::string page;
    run_([&] { page = inner_.Fetch_Page(address, {}, options); });
    return page;
}

std::vector<std::uint8_t> Event_Loop_Page_Fetcher::Fetch_Bytes(std::string& address,
                                                               const Fetch_Options& options) {
    std::vector<std::uint8_t> bytes;
    run_([&] { bytes = inner_.Fetch_Bytes(address, options); });
    return bytes;
}

}  // namespace velkor
