// The Win32 side of Event_Runner (net/event_loop_page_fetcher.h).
#pragma once

#include <functional>

namespace velkor {

// Runs `work` on a worker thread; the calling thread handles window messages until it is done.
void Run_Handling_Messages(const std::function<void()>& work);

}  // namespace velkor
