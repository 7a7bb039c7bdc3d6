// A page fetcher that keeps the windows alive while it waits: the fetch runs on a thread of its
// own and the interface thread handles window events (a Quit click, repaints) meanwhile, through
// the window toolkit's own loop.
#pragma once

#include <functional>

#include "net/page_fetcher.h"

namespace velkor {

// Runs `work` on a worker thread and handles the window's events on the calling thread until it
// is done (each window toolkit has one).
using Event_Runner = std::function<void(const std::function<void()>& work)>;

class Event_Loop_Page_Fetcher final : public Page_Fetcher {
  public:
    // `inner` does the fetching, on the worker thread; it must be safe to use from there.
    Event_Loop_Page_Fetcher(Page_Fetcher& inner, Event_Runner run)
        : inner_(inner), run_(std::move(run)) {}

    std::string Fetch_Page(std::string& address, const std::function<void()>& process_events = {},
                           const Fetch_Options& options = {}) override;
    std::vector<std::uint8_t> Fetch_Bytes(std::string& address,
                                          const Fetch_Options& options = {}) override;

  private:
    Page_Fetcher& inner_;
    Event_Runner run_;
};

}  // namespace velkor
