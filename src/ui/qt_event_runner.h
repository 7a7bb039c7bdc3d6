// The Qt side of Event_Runner (net/event_loop_page_fetcher.h).
#pragma once

#include <functional>

namespace velkor {

// Runs `work` on a worker thread; the calling thread runs a nested Qt event loop until it is
// done.
void Run_Handling_Qt_Events(const std::function<void()>& work);

}  // namespace velkor
