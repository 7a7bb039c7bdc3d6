// The sampled latency check: the summary and its text, the order, and runs against hosts with
// set delays, jitter and loss on the delay network (private network namespace, needs root).
#include "measure/latency_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "delay_network/delay_network.h"
#include "delay_network/network_namespace.h"
#include "measure/delay_network_fixture.h"
#include "measure/icmp_echo.h"
#include "measure/table_view.h"
#include "support/sleeping_wait.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

using delay_network::Delay_Network;
using delay_network::Host_Setting;

Sampling_Options Options(const std::string& mode) {
    Sampling_Options options;
    options.latency = {mode, 443, {"Checking", "Timeout", "TCP timeout"}};
    return options;
}

TEST(SampleSummary, MedianSpreadAndLossesAsShown) {
    const struct {
        const char* name;
        std::vector<std::int64_t> samples_us;
        std::string shown;
    } cases[] = {
        {"steady", {42'000, 42'100, 41'900, 42'000, 42'000}, "42 ±0"},
        {"one late sample moves the spread, not the median",
         {40'000, 41'000, 250'000, 42'000, 39'000},
         "41 ±43"},
        {"two stalls in five show", {40'000, 41'000, 300'000, 42'000, 310'000}, "42 ±106"},
        {"the spread of a steady jitter", {40'000, 43'000, 37'000, 40'000, 43'000}, "40 ±2"},
        {"a loss is counted and named", {30'000, -1, 30'400, 29'600, 30'000}, "30 ±0 · 1/5 lost"},
        {"an even count takes the middle pair",
         {10'000, 20'000, -1, -1, 14'000, 16'000},
         "15 ±3 · 2/6 lost"},
        {"below half a millisecond still shows 1", {300, 200, 250}, "1 ±0"},
        {"nothing answered", {-1, -1, -1, -1, -1}, "TCP timeout"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sampled_Delay_Text(Summarise_Samples(c.samples_us), Options("TCP")), c.shown)
            << c.name;
    }
    EXPECT_EQ(Sampled_Delay_Text(Summarise_Samples({-1, -1}), Options("ICMP")), "Timeout");
}

Sampled_Candidate Sampled(std::string address, std::int64_t median_ms, int lost,
                          std::int64_t spread_ms = 0) {
    Latency_Summary summary;
    summary.sent = 5;
    summary.lost = median_ms < 0 ? 5 : lost;
    summary.median_us = median_ms < 0 ? -1 : median_ms * 1000;
    summary.spread_us = spread_ms * 1000;
    return {std::move(address), summary};
}

std::vector<std::string> Addresses(const std::vector<Sampled_Candidate>& candidates) {
    std::vector<std::string> addresses;
    for (const Sampled_Candidate& candidate : candidates) {
        addresses.push_back(candidate.address);
    }
    return addresses;
}

// Losses beyond a fifth leave the choice while a cleaner candidate answered; then the median,
// losses and spread decide; IPv4 wins over a faster IPv6 unless IPv6 is preferred.
TEST(SampleChoice, LossBeforeDelayAndIpv4BeforeIpv6) {
    const struct {
        const char* name;
        std::vector<Sampled_Candidate> candidates;
        bool prefer_ipv6;
        std::vector<std::string> ranking;
        std::vector<std::string> shown_order;
    } cases[] = {
        {"a 3 ms host losing 3 of 5 beside clean ones",
         {Sampled("10.77.1.3", 3, 3), Sampled("10.77.1.20", 20, 0), Sampled("10.77.1.35", 35, 0)},
         false,
         {"10.77.1.20", "10.77.1.35"},
         {"10.77.1.20", "10.77.1.35", "10.77.1.3"}},
        {"a fifth lost still counts; losses then spread break ties",
         {Sampled("a", 30, 1), Sampled("b", 30, 0, 2), Sampled("c", 30, 0), Sampled("d", 31, 0)},
         false,
         {"c", "b", "a", "d"},
         {"c", "b", "a", "d"}},
        {"when every answer is lossy the lossy ones are chosen",
         {Sampled("x", 40, 3), Sampled("y", 10, 4), Sampled("z", -1, 5)},
         false,
         {"y", "x"},
         {"y", "x", "z"}},
        {"an IPv6 candidate faster than every IPv4 one",
         {Sampled("fd12::20", 5, 0), Sampled("10.12.0.30", 30, 0)},
         false,
         {"10.12.0.30"},
         {"fd12::20", "10.12.0.30"}},
        {"a lossy IPv4 candidate beside a clean IPv6 one",
         {Sampled("fd12::20", 5, 0), Sampled("10.12.0.30", 30, 3)},
         false,
         {"10.12.0.30"},
         {"fd12::20", "10.12.0.30"}},
        {"IPv6 preferred",
         {Sampled("fd12::20", 5, 0), Sampled("10.12.0.30", 30, 0)},
         true,
         {"fd12::20", "10.12.0.30"},
         {"fd12::20", "10.12.0.30"}},
        {"IPv6 alone answered",
         {Sampled("fd12::20", 5, 0), Sampled("10.12.0.30", -1, 5)},
         false,
         {"fd12::20"},
         {"fd12::20", "10.12.0.30"}},
        {"nothing answered", {Sampled("p", -1, 5), Sampled("q", -1, 5)}, false, {}, {"p", "q"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Addresses(Choice_Ranking(c.candidates, c.prefer_ipv6)), c.ranking) << c.name;
        std::vector<Sampled_Candidate> shown = c.candidates;
        Sort_By_Choice(shown);
        EXPECT_EQ(Addresses(shown), c.shown_order) << c.name;
    }
}

class SampledCheck : public With_Delay_Network {
  protected:
    void Add(const std::string& address, int delay_ms, int jitter_ms, int loss_percent) {
        Host_Setting setting;
        setting.delay_ms = delay_ms;
        setting.jitter_ms = jitter_ms;
        setting.loss_percent = loss_percent;
        setting.open_ports = {443};
        network_->Add_Host(address, setting);
    }
};

// Delays, jitter and loss set in both checking modes, judged against what the network really
// did with each probe in the same run: each median within 1 ms of the network's median hold for
// that host, the losses its drops, the list in the order the real holds say.
TEST_F(SampledCheck, MediansLossesAndOrderAsTheNetworkHeldThem) {
    const struct {
        const char* address;
        int delay_ms;
        int jitter_ms;
        int loss_percent;
    } hosts[] = {
        {"10.12.0.10", 10, 3, 0},  {"10.12.0.11", 30, 0, 20}, {"10.12.0.12", 30, 0, 0},
        {"10.12.0.13", 60, 6, 40}, {"fd12::20", 20, 2, 0},
    };
    for (const char* mode : {"TCP", "ICMP"}) {
        if (std::string(mode) == "ICMP" && !Icmp_Sockets_Available()) {
            GTEST_SKIP() << "this process may open no ICMP socket";
        }
        // Fresh hosts per mode: the jitter and loss patterns count probes from the first.
        network_.reset();
        network_ = std::make_unique<Delay_Network>();
        ASSERT_EQ(network_->error(), "");
        for (const auto& host : hosts) {
            Add(host.address, host.delay_ms, host.jitter_ms, host.loss_percent);
        }
        network_->Add_Host("10.12.0.99", 0, {}, true);
        Table_View view(
            {"10.12.0.99", "10.12.0.13", "10.12.0.12", "fd12::20", "10.12.0.11", "10.12.0.10"});
        testing::Sleeping_Wait wait;
        const auto start = std::chrono::steady_clock::now();
        const auto candidates = Run_Latency_Samples(view, wait, Options(mode), {});
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(candidates.has_value()) << mode;
        const bool echo = std::string(mode) == "ICMP";

        std::map<std::string, Latency_Summary> summary_of;
        for (const Sampled_Candidate& candidate : *candidates) {
            summary_of[candidate.address] = candidate.summary;
        }
        // The truth of each row, in the list's order after the run.
        std::vector<std::pair<std::string, delay_network::Probe_Truth>> truth;
        for (const auto& row : view.list) {
            truth.emplace_back(row[0],
                               delay_network::Summarise_Probes(network_->Probes_To(row[0], echo)));
        }
        for (const auto& [address, real] : truth) {
            const Latency_Summary& summary = summary_of[address];
            const std::string what = std::string(mode) + " " + address;
            EXPECT_EQ(summary.sent, k_default_samples) << what;
            EXPECT_EQ(real.probes, k_default_samples) << what << ": probes the network saw";
            EXPECT_EQ(summary.lost, real.lost) << what;
            if (real.median_held_us < 0) {
                EXPECT_FALSE(summary.Answered()) << what;
                continue;
            }
            EXPECT_NEAR(summary.median_us, real.median_held_us, 1000) << what;
        }
        // The order: never a row after one that the network held clearly longer (beyond the
        // 1 ms either figure may be off) within the same group of the choice: answered and not
        // lossy, lossy, silent.
        const auto group = [](const delay_network::Probe_Truth& real) {
            return real.median_held_us < 0 ? 2 : (real.lost * 5 > real.probes ? 1 : 0);
        };
        for (std::size_t i = 0; i < truth.size(); ++i) {
            for (std::size_t j = i + 1; j < truth.size(); ++j) {
                const auto& [earlier, first] = truth[i];
                const auto& [later, second] = truth[j];
                EXPECT_LE(group(first), group(second))
                    << mode << ": " << earlier << " before " << later;
                if (group(first) == group(second) && group(first) < 2) {
                    EXPECT_LE(first.median_held_us, second.median_held_us + 2000)
                        << mode << ": " << earlier << " before " << later;
                }
            }
        }
        // The lossy 30 ms twin (a fifth lost is not too many) shows its loss; the silent host
        // shows the mode's time-out, last.
        const auto lossy = std::find_if(view.list.begin(), view.list.end(),
                                        [](const auto& row) { return row[0] == "10.12.0.11"; });
        ASSERT_NE(lossy, view.list.end());
        EXPECT_TRUE((*lossy)[2].ends_with(" · 1/5 lost")) << (*lossy)[2];
        EXPECT_EQ(view.list.back()[0], "10.12.0.99") << mode;
        EXPECT_EQ(view.list.back()[2], echo ? "Timeout" : "TCP timeout");
        EXPECT_EQ(candidates->size(), view.list.size());
        for (std::size_t i = 0; i < candidates->size(); ++i) {
            EXPECT_EQ((*candidates)[i].address, view.list[i][0]) << "returned in the list's order";
        }
        // Five samples spread over a second: the run cannot be shorter than most of it (a
        // busy machine only makes it longer; bench/measure has the figures).
        EXPECT_GE(took, std::chrono::milliseconds(k_sample_spread_ms * 4 / 5));
        EXPECT_FALSE(view.written_elsewhere) << "a worker wrote into the list itself";
        EXPECT_TRUE(view.window_enabled) << "the window stays usable for reading";
    }
}

TEST_F(SampledCheck, AStopEndsTheRunAndGivesTheRowsTheirEarlierTexts) {
    Add("10.12.0.10", 10, 0, 0);
    network_->Add_Host("10.12.0.99", 0, {}, true);
    Table_View view({"10.12.0.10", "10.12.0.99"});
    view.list[0][2] = "12";
    testing::Sleeping_Wait wait;
    const auto start = std::chrono::steady_clock::now();
    const auto candidates = Run_Latency_Samples(view, wait, Options("TCP"), [&] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
    });
    // Stopped, not run to its end: nothing comes back (how soon a stop ends a run is a
    // figure of bench/measure).
    EXPECT_FALSE(candidates.has_value());
    EXPECT_EQ(view.list[0][2], "12");
    EXPECT_EQ(view.list[1][2], "");
    EXPECT_EQ(view.list[0][0], "10.12.0.10") << "no sort after a stop";
}

}  // namespace
}  // namespace velkor
