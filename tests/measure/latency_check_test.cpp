// The latency check against hosts with set delays on a TUN device in a private network
// namespace: TCP and ICMP delays, time-outs, the sort, more rows than the worker table.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/measure_commands.h"
#include "app/recording_view.h"
#include "delay_network/delay_network.h"
#include "delay_network/network_namespace.h"
#include "measure/delay_network_fixture.h"
#include "measure/icmp_echo.h"
#include "measure/latency_check.h"
#include "measure/table_view.h"
#include "support/fake_message_box.h"
#include "support/http_server.h"
#include "support/sleeping_wait.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

using delay_network::Delay_Network;

// Takes CAP_NET_RAW out of the calling thread's effective set for its lifetime (threads it
// starts meanwhile inherit that); the permitted set keeps it, so it comes back.
class Without_Raw_Sockets {
  public:
    Without_Raw_Sockets() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        dropped_ = syscall(SYS_capget, &header_, saved_) == 0 &&
                   (saved_[0].effective & (1U << CAP_NET_RAW)) != 0;
        if (dropped_) {
            __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
            lowered[0].effective &= ~(1U << CAP_NET_RAW);
            dropped_ = syscall(SYS_capset, &header_, lowered) == 0;
        }
    }
    ~Without_Raw_Sockets() {
        if (dropped_) {
            syscall(SYS_capset, &header_, saved_);
        }
    }
    bool dropped() const { return dropped_; }

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

const Latency_Texts k_texts{"Checking", "Timeout", "TCP timeout"};

class LatencyCheck : public With_Delay_Network {
  protected:
    // The delay column of the row whose address is `address`.
    static std::string Delay_Of(const Table_View& view, const std::string& address) {
        for (const auto& row : view.list) {
            if (row[0] == address) {
                return row[2];
            }
        }
        return "(no row)";
    }

    // The shown figure against what the network really held the row's one probe of `echo` kind:
    // within 1 ms, plus the half a millisecond of rounding to whole ms.
    void Expect_As_Held(const Table_View& view, const std::string& address, bool echo,
                        const std::string& what) const {
        const std::string shown = Delay_Of(view, address);
        const std::int64_t value = Leading_Number(shown);
        EXPECT_EQ(std::to_string(value), shown) << what << " shows no number";
        const auto truth = delay_network::Summarise_Probes(network_->Probes_To(address, echo));
        ASSERT_EQ(truth.probes, 1) << what << ": probes the network saw";
        ASSERT_GE(truth.median_held_us, 0) << what << ": the network answered nothing";
        EXPECT_NEAR(value * 1000, truth.median_held_us, 1500) << what;
    }

    static void Expect_Sorted(const Table_View& view) {
        for (std::size_t i = 1; i < view.list.size(); ++i) {
            EXPECT_LE(Compare_Delay(view.list[i - 1][2], view.list[i][2]), 0)
                << "row " << i << ": " << view.list[i - 1][2] << " before " << view.list[i][2];
        }
        for (const auto& row : view.list) {
            EXPECT_NE(row[2], k_texts.process) << row[0] << " left at the progress text";
        }
    }
};

// The candidates of both modes: three delays, a closed port, a silent host, an IPv6 host and
// a host name, listed out of order.
const std::vector<std::string> k_candidates = {
    "10.12.0.150", "10.12.0.99", "localhost", "10.12.0.5", "fd12::40", "10.12.0.41", "10.12.0.40"};

void Add_Candidates(Delay_Network& network) {
    network.Add_Host("10.12.0.5", 5, {443});
    network.Add_Host("10.12.0.40", 40, {443});
    network.Add_Host("10.12.0.150", 150, {443});
    network.Add_Host("10.12.0.41", 40, {});  // answers, but port 443 is closed
    network.Add_Host("10.12.0.99", 0, {}, true);
    network.Add_Host("fd12::40", 40, {443});
}

TEST_F(LatencyCheck, TcpModeMeasuresConnectTimesAndSortsTimeOutsLast) {
    Add_Candidates(*network_);
    Table_View view(k_candidates);
    testing::Sleeping_Wait wait;
    const auto start = std::chrono::steady_clock::now();
    Run_Latency_Check(view, wait, {"TCP", 443, k_texts});
    const auto took = std::chrono::steady_clock::now() - start;

    Expect_As_Held(view, "10.12.0.5", false, "5 ms host");
    Expect_As_Held(view, "10.12.0.40", false, "40 ms host");
    Expect_As_Held(view, "10.12.0.150", false, "150 ms host");
    Expect_As_Held(view, "fd12::40", false, "IPv6 host");
    EXPECT_EQ(Delay_Of(view, "10.12.0.41"), "TCP timeout") << "closed port";
    EXPECT_EQ(Delay_Of(view, "10.12.0.99"), "TCP timeout") << "silent host";
    EXPECT_EQ(Delay_Of(view, "localhost"), "TCP timeout") << "names are not resolved for TCP";
    Expect_Sorted(view);
    EXPECT_EQ(view.list[0][0], "10.12.0.5");
    EXPECT_EQ(view.list[3][0], "10.12.0.150");

    // The silent host is given up after the 1 s connection wait, not before (how soon after is
    // a figure of bench/measure).
    EXPECT_GE(took, std::chrono::milliseconds(k_tcp_connect_timeout_ms));
    EXPECT_FALSE(view.written_elsewhere) << "a worker wrote into the list itself";
    EXPECT_FALSE(view.written_while_enabled);
    EXPECT_TRUE(view.window_enabled);
    EXPECT_TRUE(view.sorted_while_enabled);
    EXPECT_GT(wait.events_processed, 100) << "window events processed every 5 ms during the run";
}

TEST_F(LatencyCheck, IcmpModeMeasuresEchoTimesAndSortsTimeOutsLast) {
    if (!Icmp_Sockets_Available()) {
        GTEST_SKIP() << "this process may open no ICMP socket";
    }
    Add_Candidates(*network_);
    Table_View view(k_candidates);
    testing::Sleeping_Wait wait;
    const auto start = std::chrono::steady_clock::now();
    Run_Latency_Check(view, wait, {"ICMP", 443, k_texts});
    const auto took = std::chrono::steady_clock::now() - start;

    Expect_As_Held(view, "10.12.0.5", true, "5 ms host");
    Expect_As_Held(view, "10.12.0.40", true, "40 ms host");
    Expect_As_Held(view, "10.12.0.41", true, "host with a closed port");
    Expect_As_Held(view, "10.12.0.150", true, "150 ms host");
    Expect_As_Held(view, "fd12::40", true, "IPv6 host");
    EXPECT_EQ(Delay_Of(view, "10.12.0.99"), "Timeout") << "silent host";
    // The name resolves to this machine's loopback: under a millisecond, shown as 1 (a little
    // more on a busy machine), never 0; so it sorts first.
    const std::string local = Delay_Of(view, "localhost");
    EXPECT_EQ(std::to_string(Leading_Number(local)), local);
    EXPECT_GE(Leading_Number(local), 1);
    EXPECT_EQ(view.list[0][0], "localhost");
    Expect_Sorted(view);

    EXPECT_GE(took, std::chrono::milliseconds(k_icmp_echo_timeout_ms));
    EXPECT_FALSE(view.written_elsewhere);
}

// Without CAP_NET_RAW, datagram ICMP sockets serve where ping_group_range lets the group in
// (set here in the private namespace only).
TEST_F(LatencyCheck, IcmpModeFallsBackToDatagramSockets) {
    Without_Raw_Sockets guard;
    ASSERT_TRUE(guard.dropped());
    {
        std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
        range << "0 2147483647\n";
    }
    ASSERT_TRUE(Icmp_Sockets_Available());
    Add_Candidates(*network_);
    Table_View view({"10.12.0.40", "10.12.0.99", "fd12::40", "10.12.0.5"});
    testing::Sleeping_Wait wait;
    Run_Latency_Check(view, wait, {"ICMP", 443, k_texts});
    Expect_As_Held(view, "10.12.0.5", true, "5 ms host");
    Expect_As_Held(view, "10.12.0.40", true, "40 ms host");
    Expect_As_Held(view, "fd12::40", true, "IPv6 host");
    EXPECT_EQ(Delay_Of(view, "10.12.0.99"), "Timeout");
    Expect_Sorted(view);
}

TEST_F(LatencyCheck, MoreRowsThanWorkerSlotsAreAllMeasured) {
    std::vector<std::string> addresses;
    for (int i = 0; i < k_worker_slots + 84; ++i) {
        addresses.push_back("10.12." + std::to_string(10 + i / 200) + "." +
                            std::to_string(1 + i % 200));
        network_->Add_Host(addresses.back(), 20, {80});
    }
    Table_View view(addresses);
    testing::Sleeping_Wait wait;
    Run_Latency_Check(view, wait, {"TCP", 80, k_texts});
    for (const auto& row : view.list) {
        const std::int64_t value = Leading_Number(row[2]);
        EXPECT_TRUE(value >= 20 && std::to_string(value) == row[2]) << row[0] << ": " << row[2];
    }
}

// The Check button on a recording window, in TCP mode.
class CheckButton : public ::testing::Test {
  protected:
    CheckButton() {
        state.checking_mode = "TCP";
        state.held_texts.no_select_hosts = "No IP in the list";
        state.held_texts.time_out_tcp = "TCP timeout";
    }
    std::vector<std::string> log;
    testing::Recording_View view{log};
    testing::Fake_Message_Box boxes;
    testing::Sleeping_Wait wait;
    App_State state;
};

TEST_F(CheckButton, EmptyListShowsNoSelectHostsAndStartsNothing) {
    Check_Clicked(state, view, boxes, wait);
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].text, "No IP in the list");
    EXPECT_EQ(boxes.shown[0].title, "Failure");
    EXPECT_EQ(boxes.shown[0].icon, Message_Icon::Question);
    EXPECT_EQ(wait.events_processed, 0);
    EXPECT_TRUE(view.window_enabled);
}

TEST_F(CheckButton, WritesResultsIntoListbox1AndSortsIt) {
    state.current_rule.port = 1;
    view.Add_Row(Control::Listbox_1, "not an address");
    view.Add_Row(Control::Listbox_1, "127.12.0.7");  // nothing listens there: refused
    Check_Clicked(state, view, boxes, wait);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(view.Cell(Control::Listbox_1, 0, 2), "TCP timeout");
    EXPECT_EQ(view.Cell(Control::Listbox_1, 1, 2), "TCP timeout");
    EXPECT_NE(std::find(log.begin(), log.end(), "disable window"), log.end());
    EXPECT_EQ(log.back(), "sort Listbox_1");
    EXPECT_TRUE(view.window_enabled);
}

// A candidate on this machine answers within a millisecond: it reads 1, not 0 (which sorts as a
// failure), and the sort puts it first, ahead of the time-out listed above it.
TEST_F(CheckButton, ACandidateUnderOneMillisecondReadsOneAndSortsFirst) {
    testing::Http_Server listener("127.0.0.1");
    state.current_rule.port = listener.Port();
    view.Add_Row(Control::Listbox_1, "127.0.0.2");  // the same port, nothing listening
    view.Add_Row(Control::Listbox_1, "127.0.0.1");
    Check_Clicked(state, view, boxes, wait);
    EXPECT_EQ(view.Cell(Control::Listbox_1, 0, 0), "127.0.0.1");
    const std::string delay = view.Cell(Control::Listbox_1, 0, 2);
    EXPECT_EQ(std::to_string(Leading_Number(delay)), delay);
    EXPECT_GE(Leading_Number(delay), 1);
    EXPECT_EQ(view.Cell(Control::Listbox_1, 1, 2), "TCP timeout");
}

TEST(IcmpWithoutSockets, EveryRowShowsTheIcmpTimeOut) {
    Without_Raw_Sockets guard;
    if (!guard.dropped()) {
        GTEST_SKIP() << "the process has no CAP_NET_RAW to take away (not root)";
    }
    if (Icmp_Sockets_Available()) {
        GTEST_SKIP() << "datagram ICMP is allowed here (net.ipv4.ping_group_range)";
    }
    Table_View view({"127.12.0.1", "::1"});
    testing::Sleeping_Wait wait;
    const auto start = std::chrono::steady_clock::now();
    Run_Latency_Check(view, wait, {"ICMP", 80, k_texts});
    EXPECT_EQ(view.list[0][2], "Timeout");
    EXPECT_EQ(view.list[1][2], "Timeout");
    // Nothing is sent, so no echo's time-out is waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(k_icmp_echo_timeout_ms));
}

TEST(CheckingModeNote, OnlyForIcmpAndOnlyOnce) {
    App_State state;
    EXPECT_EQ(Checking_Mode_Note(state, "TCP"), "");
    const std::string first = Checking_Mode_Note(state, "ICMP");
    if (Icmp_Sockets_Available()) {
        EXPECT_EQ(first, "") << "ICMP works here: nothing to tell";
        return;
    }
    EXPECT_NE(first.find("Velkor_Consoles_DNS"), std::string::npos) << first;
    EXPECT_EQ(Checking_Mode_Note(state, "ICMP"), "");
}

TEST(EchoReply, OnlyEchoRepliesOfTheSocketsLayoutAreRead) {
    const std::vector<std::uint8_t> v4_reply = {0, 0, 0, 0, 0x12, 0x34, 0x00, 0x07};
    std::vector<std::uint8_t> with_header = {0x45, 0, 0,  28, 0, 0, 0x40, 0,  64, 1,
                                             0,    0, 10, 12, 0, 5, 10,   12, 0,  1};
    with_header.insert(with_header.end(), v4_reply.begin(), v4_reply.end());
    std::vector<std::uint8_t> request = v4_reply;
    request[0] = 8;
    std::vector<std::uint8_t> v6_reply = v4_reply;
    v6_reply[0] = 129;
    std::vector<std::uint8_t> bad_header_length = with_header;
    bad_header_length[0] = 0x4F;  // 60-byte header, longer than the message
    const struct {
        const char* name;
        std::vector<std::uint8_t> message;
        bool ipv6;
        bool with_ip_header;
        bool read;
    } cases[] = {
        {"datagram IPv4 reply", v4_reply, false, false, true},
        {"raw IPv4 reply", with_header, false, true, true},
        {"ICMPv6 reply", v6_reply, true, false, true},
        {"echo request", request, false, false, false},
        {"IPv4 reply read as ICMPv6", v4_reply, true, false, false},
        {"short", {0, 0, 0, 0, 0x12}, false, false, false},
        {"header longer than the message", bad_header_length, false, true, false},
    };
    for (const auto& c : cases) {
        const auto reply = Parse_Echo_Reply(c.message, c.ipv6, c.with_ip_header);
        ASSERT_EQ(reply.has_value(), c.read) << c.name;
        if (reply) {
            EXPECT_EQ(reply->identifier, 0x1234) << c.name;
            EXPECT_EQ(reply->sequence, 7) << c.name;
        }
    }
}

TEST(IcmpPermissionNote, GivenOnceWhenIcmpModeIsChosenWithoutIcmpSockets) {
    struct Case {
        const char* mode;
        bool available;
        const char* language;
        const char* contains;  // "" when no note is expected
    };
    const Case cases[] = {
        {"TCP", false, "EN", ""},
        {"ICMP", true, "EN", ""},
        {"ICMP", false, "EN", "ping_group_range"},
        {"ICMP", false, "SC", "允许"},
    };
    for (const Case& c : cases) {
        Icmp_Permission_Note note;
        const std::string text = note.Take(c.mode, c.language, "/opt/tool", c.available);
        if (std::string(c.contains).empty()) {
            EXPECT_EQ(text, "") << c.mode << " " << c.available;
            continue;
        }
        EXPECT_NE(text.find(c.contains), std::string::npos) << text;
        EXPECT_NE(text.find("setcap cap_net_raw+ep /opt/tool"), std::string::npos) << text;
        EXPECT_EQ(note.Take(c.mode, c.language, "/opt/tool", c.available), "") << "shown twice";
    }
}

}  // namespace
}  // namespace velkor
