// Background fetch of the statistics page.
#include "app/statistics_visit.h"

namespace velkor {

// Joining keeps the thread, which uses this object's fetcher_, from outliving the object.
Statistics_Visit::~Statistics_Visit() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void Statistics_Visit::Start(const std::string& address) {
    if (worker_.joinable()) {
        return;
    }
    // The address is copied into the thread, so the caller's string may go once Start returns.
    worker_ = std::thread([this, copy = address]() mutable {
        Fetch_Options options;
        options.body_limit = k_statistics_body_limit;
        (void)fetcher_.Fetch_Page(copy, {}, options);
    });
}

}  // namespace velkor
