// Paced_Wait: row-by-row event processing runs at most once per frame.
#include "app/paced_wait.h"

#include <gtest/gtest.h>

#include "rule_fixtures.h"
#include "support/tick_clock.h"

namespace velkor {
namespace {

TEST(PacedWait, ProcessesEventsOncePerFrameAndWaitsInFull) {
    testing::Recording_Wait inner;
    testing::Tick_Clock clock;
    Paced_Wait paced(inner, clock);
    // Ticks at which Process_Events is asked for, and how many real passes have run after it.
    const std::vector<std::pair<std::int64_t, int>> steps = {
        {1000, 1}, {1000, 1}, {1015, 1}, {1016, 2}, {1017, 2}, {1100, 3},
    };
    for (auto [tick, passes] : steps) {
        clock.now_ms = tick;
        paced.Process_Events();
        EXPECT_EQ(inner.processed, passes) << "at " << tick;
    }
    paced.Wait_Ms(1000);
    EXPECT_EQ(inner.waits, std::vector<int>{1000});
    paced.Process_Events();  // the wait let events run just now
    EXPECT_EQ(inner.processed, 3);
}

}  // namespace
}  // namespace velkor
