// A wait for tests of code that waits on real processes: it records every wait and sleeps
// for real unless told not to (then the code under test runs without pauses).
#pragma once

#include <chrono>
#include <thread>
#include <vector>

#include "platform/wait.h"

namespace velkor::testing {

class Sleeping_Wait final : public Wait_Service {
  public:
    void Process_Events() override { ++events_processed; }
    void Wait_Ms(int milliseconds) override {
        waits.push_back(milliseconds);
        if (sleep) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }

    bool sleep = true;
    std::vector<int> waits;
    int events_processed = 0;
};

}  // namespace velkor::testing
