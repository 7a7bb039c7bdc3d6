// The one visit of the statistics page at start, made in the background; its answer is dropped.
#pragma once

#include <string>
#include <thread>

#include "net/page_fetcher.h"

namespace velkor {

// The statistics page is a small page whose answer nobody reads; more than this is not kept.
inline constexpr std::size_t k_statistics_body_limit = std::size_t{2} << 20;

class Statistics_Visit {
  public:
    // The visit goes through `fetcher`, which must outlive this object and be safe to use
    // from another thread.
    explicit Statistics_Visit(Page_Fetcher& fetcher) : fetcher_(fetcher) {}
    // Waits for a visit still under way (bounded by the fetch time-outs).
    ~Statistics_Visit();
    Statistics_Visit(const Statistics_Visit&) = delete;
    Statistics_Visit& operator=(const Statistics_Visit&) = delete;

    // Starts fetching `address` on a thread of its own; later calls do nothing.
    void Start(const std::string& address);

  private:
    Page_Fetcher& fetcher_;
    std::thread worker_;
};

}  // namespace velkor
