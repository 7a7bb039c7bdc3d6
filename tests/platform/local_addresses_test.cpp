// Local addresses in a network namespace of this test, with interfaces it makes itself.
#include "platform/local_addresses.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "support/run_program.h"

namespace velkor {
namespace {

using testing::Run_Program;

// Runs `body` on a thread that has a network namespace of its own (the rest of the test
// process keeps the machine's); false when the namespace cannot be made.
bool In_Own_Network_Namespace(const std::function<void()>& body) {
    bool made = false;
    std::thread thread([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            return;
        }
        made = true;
        body();
    });
    thread.join();
    return made;
}

TEST(SystemLocalAddresses, InterfacesThatAreUpWithoutLoopbackInKernelOrder) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace";
    }
    std::optional<std::vector<std::string>> addresses;
    std::vector<std::string> table;
    bool made = In_Own_Network_Namespace([&] {
        auto ip = [](std::vector<std::string> args) {
            auto run = Run_Program("/usr/sbin/ip", args);
            EXPECT_EQ(run.exit_code, 0) << run.err;
        };
        ip({"link", "set", "lo", "up"});
        ip({"link", "add", "vd9a", "type", "veth", "peer", "name", "vd9b"});
        ip({"address", "add", "192.168.1.20/24", "dev", "vd9a"});
        ip({"address", "add", "10.0.0.5/8", "dev", "vd9a"});
        ip({"address", "add", "172.16.0.9/16", "dev", "vd9b"});
        ip({"link", "set", "vd9a", "up"});  // vd9b stays down
        addresses = System_Local_Addresses().Host_Name_Addresses();
        table = System_Local_Addresses().Address_Table_Addresses();
    });
    if (!made) {
        GTEST_SKIP() << "network namespaces are not available";
    }
    ASSERT_TRUE(addresses.has_value());
    EXPECT_EQ(*addresses, (std::vector<std::string>{"192.168.1.20", "10.0.0.5"}));
    EXPECT_NE(std::find(table.begin(), table.end(), "127.0.0.1"), table.end());
    EXPECT_NE(std::find(table.begin(), table.end(), "192.168.1.20"), table.end());
}

}  // namespace
}  // namespace velkor
