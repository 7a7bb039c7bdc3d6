// The running copy's mark: taken once, refused to a second holder while held, free again once
// released.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace velkor {
namespace {

TEST(InstanceLock, OneHolderAtATimeAndFreeAgainOnceReleased) {
    testing::Temp_Dir dir;
    const std::string name = "vd9-instance-" + dir.path().filename().string();
    auto first = std::make_unique<Instance_Lock>();
    ASSERT_EQ(first->Take(dir.path(), name), Instance_Lock::Result::Taken);
    Instance_Lock second;
    EXPECT_EQ(second.Take(dir.path(), name), Instance_Lock::Result::Held_Elsewhere);
    Instance_Lock other;
    EXPECT_EQ(other.Take(dir.path(), name + "-other"), Instance_Lock::Result::Taken);
    first.reset();
    EXPECT_EQ(second.Take(dir.path(), name), Instance_Lock::Result::Taken);
}

}  // namespace
}  // namespace velkor
