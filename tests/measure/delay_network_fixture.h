// Tests that run in a private network namespace with a fresh delay network (needs root; they
// are skipped otherwise).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "delay_network/delay_network.h"
#include "delay_network/network_namespace.h"

namespace velkor {

class With_Delay_Network : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = delay_network::Enter_Private_Namespace();
        if (!why.empty()) {
            GTEST_SKIP() << "needs root for a private network namespace and a TUN device: " << why;
        }
        network_ = std::make_unique<delay_network::Delay_Network>();
        ASSERT_EQ(network_->error(), "");
    }

    std::unique_ptr<delay_network::Delay_Network> network_;
};

}  // namespace velkor
