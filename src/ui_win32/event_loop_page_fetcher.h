// A page fetcher that keeps the windows alive while it waits: the fetch runs on a thread of its
// own and the interface thread handles window messages (a Quit click, repaints) meanwhile.
#pragma once

#include "net/page_fetcher.h"

namespace velkor {

class Win32_Event_Loop_Page_Fetcher final : public Page_Fetcher {
  public:
    // `inner` does the fetching, on the worker thread; it must be safe to use from there.
    explicit Win32_Event_Loop_Page_Fetcher(Page_Fetcher& inner) : inner_(inner) {}

    std::string Fetch_Page(std::string& address, const std::function<void()>& process_events = {},
                           const Fetch_Options& options = {}) override;
    std::vector<std::uint8_t> Fetch_Bytes(std::string& address,
                                          const Fetch_Options& options = {}) override;

  private:
    Page_Fetcher& inner_;
};

}  // namespace velkor
