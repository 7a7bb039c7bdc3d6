// The menu button's hover flash with a scripted wait and clock.
#include <gtest/gtest.h>

#include <functional>

#include "support/tick_clock.h"
#include "ui/hover_flash.h"

namespace velkor {
namespace {

using testing::Tick_Clock;

// Each wait lets time pass in steps; `during_wait` runs at every step, as window events would.
class Script_Wait final : public Wait_Service {
  public:
    explicit Script_Wait(Tick_Clock& clock) : clock_(clock) {}
    void Process_Events() override {}
    void Wait_Ms(int milliseconds) override {
        ++depth;
        max_depth = std::max(max_depth, depth);
        for (int passed = 0; passed < milliseconds; passed += 10) {
            clock_.now_ms += 10;
            if (during_wait) {
                during_wait();
            }
        }
        --depth;
    }
    std::function<void()> during_wait;
    int depth = 0;
    int max_depth = 0;

  private:
    Tick_Clock& clock_;
};

TEST(HoverFlash, HoverPictureStaysWhileThePointerMovesAndRestsHalfASecondAfter) {
    Tick_Clock clock;
    Script_Wait wait(clock);
    std::vector<std::pair<std::int64_t, bool>> shown;
    Hover_Flash flash(wait, clock, [&](bool hover) { shown.emplace_back(clock.now_ms, hover); });

    // The pointer keeps moving for 2 seconds, then stops.
    const std::int64_t start = clock.now_ms;
    wait.during_wait = [&] {
        if (clock.now_ms - start < 2000) {
            flash.On_Mouse_Move();
        }
    };
    flash.On_Mouse_Move();

    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.front().second);
    // Only the last picture is the resting one, about 500 ms after the last movement.
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        EXPECT_TRUE(shown[i].second) << "rest shown at " << shown[i].first - start;
    }
    EXPECT_FALSE(shown.back().second);
    EXPECT_GE(shown.back().first - start, 2000 + 500 - 10);
    EXPECT_LE(shown.back().first - start, 2000 + 500 + 10);
    // Movements during the wait never start a wait inside the wait.
    EXPECT_EQ(wait.max_depth, 1);
}

TEST(HoverFlash, OneMovementFlashesForTheHoldTime) {
    Tick_Clock clock;
    Script_Wait wait(clock);
    std::vector<std::pair<std::int64_t, bool>> shown;
    Hover_Flash flash(wait, clock, [&](bool hover) { shown.emplace_back(clock.now_ms, hover); });
    flash.On_Mouse_Move();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].first - shown[0].first, 500);
    EXPECT_EQ(shown[0].second, true);
    EXPECT_EQ(shown[1].second, false);
}

}  // namespace
}  // namespace velkor
