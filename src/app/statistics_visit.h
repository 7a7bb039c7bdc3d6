// The one visit of the statistics page at start, made in the background; its answer is dropped.
#pragma once

#include <string>
#include <thread>

namespace velkor {

class Statistics_Visit {
  public:
    Statistics_Visit() = default;
    // Waits for a visit still under way (bounded by the fetch time-outs).
    ~Statistics_Visit();
    Statistics_Visit(const Statistics_Visit&) = delete;
    Statistics_Visit& operator=(const Statistics_Visit&) = delete;

    // Starts fetching `address` on a thread of its own; later calls do nothing.
    void Start(const std::string& address);

  private:
    std::thread worker_;
};

}  // namespace velkor
