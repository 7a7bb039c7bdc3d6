// The latency probes against this machine's own loopback, on every system the tool runs on: a
// TCP listener that accepts, an address where nothing listens, a text that is no address, and
// ICMP echoes to the loopback addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "measure/icmp_echo.h"
#include "measure/latency_check.h"
#include "measure/latency_samples.h"
#include "support/http_server.h"
#include "support/under_wine.h"

namespace velkor {
namespace {

using Steady = std::chrono::steady_clock;

Sampling_Options Options(const std::string& mode, int port) {
    Sampling_Options options;
    options.latency = {mode, port, {"Checking", "Timeout", "TCP timeout"}};
    options.samples = 3;
    options.spread_ms = 150;
    return options;
}

TEST(LoopbackProbe, TcpAnswersWhereAListenerAcceptsOnly) {
    testing::Http_Server listener;  // on 127.0.0.1 only
    const int port = listener.Port();
    const int accepted = Tcp_Connect_Ms("127.0.0.1", port);
    EXPECT_GE(accepted, 1);
    EXPECT_LT(accepted, k_tcp_connect_timeout_ms);
    EXPECT_EQ(Tcp_Connect_Ms("127.0.0.2", port), -1) << "refused";
    EXPECT_EQ(Tcp_Connect_Ms("localhost", port), -1) << "host names are not resolved";

    const auto sampled = Sample_Addresses({"127.0.0.1", "127.0.0.2", "not-an-address"},
                                          Options("TCP", port), nullptr);
    ASSERT_TRUE(sampled);
    ASSERT_EQ(sampled->size(), 3u);
    const Latency_Summary& open = (*sampled)[0].summary;
    EXPECT_EQ(open.sent, 3);
    EXPECT_EQ(open.lost, 0);
    EXPECT_GE(open.Median_Ms(), 1);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_FALSE((*sampled)[i].summary.Answered()) << (*sampled)[i].address;
        EXPECT_EQ((*sampled)[i].summary.lost, 3) << (*sampled)[i].address;
    }
}

TEST(LoopbackProbe, IcmpEchoesOfBothFamiliesAreAnswered) {
    if (!Icmp_Sockets_Available()) {
        GTEST_SKIP() << "this process may not send ICMP echoes";
    }
    EXPECT_GE(Icmp_Echo_Ms("127.0.0.1"), 1);
    std::vector<std::string> addresses = {"127.0.0.1", "localhost"};
    if (Icmpv6_Echo_Available()) {
        addresses.push_back("::1");
    } else {
        std::printf("no ICMPv6 echo on this system (Wine has none): ::1 left out\n");
    }
    const auto sampled = Sample_Addresses(addresses, Options("ICMP", 80), nullptr);
    ASSERT_TRUE(sampled);
    for (const Sampled_Candidate& candidate : *sampled) {
        EXPECT_EQ(candidate.summary.lost, 0) << candidate.address;
        EXPECT_GE(candidate.summary.Median_Ms(), 1) << candidate.address;
    }
}

TEST(LoopbackProbe, AStopEndsARunBetweenItsSamples) {
    testing::Http_Server listener;
    for (const std::string mode : {"TCP", "ICMP"}) {
        if (mode == "ICMP" && testing::Under_Wine()) {
            // Wine's ICMP service (nsiproxy, in winedevice) now and then hangs for good when a
            // series is stopped with an echo under way: every later echo of the prefix waits
            // forever. On Windows the stop is checked here too.
            std::printf("Wine: a stop with an echo under way is not checked\n");
            continue;
        }
        Sampling_Options options = Options(mode, listener.Port());
        options.samples = 5;
        options.spread_ms = 60'000;  // one sample every 12 s: the run waits between samples
        Latency_Sampling sampling({"127.0.0.1", "127.0.0.1"}, options);
        sampling.Start();
        const Steady::time_point asked = Steady::now();
        sampling.Request_Stop();
        sampling.Join();
        EXPECT_TRUE(sampling.Stopped()) << mode;
        EXPECT_LT(Steady::now() - asked, std::chrono::seconds(5)) << mode;
    }
}

}  // namespace
}  // namespace velkor
