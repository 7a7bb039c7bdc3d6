// Find the fastest against real servers behind set delays: a private network namespace whose
// delay network forwards to a second namespace where HTTPS servers listen, each candidate's
// sending rate shaped there (needs root). And the runs that end without an apply.
#include "app/find_fastest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "delay_network/delay_network.h"
#include "delay_network/download_server.h"
#include "delay_network/network_namespace.h"
#include "hosts/hosts_file.h"
#include "platform/clipboard.h"
#include "platform/run_directory.h"
#include "recording_view.h"
#include "support/fake_message_box.h"
#include "support/sleeping_wait.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using delay_network::Delay_Network;
using delay_network::Download_Server;
using delay_network::Host_Setting;
using delay_network::Ip;
using delay_network::Namespace_Thread;

// Certificates are made either for k_site or for k_other_site. Because a k_other_site certificate
// never names k_site, it is the one the certificate check turns down.
constexpr char k_site[] = "dl.find.test";
constexpr char k_other_site[] = "other.find.test";

class No_Clipboard final : public Clipboard {
  public:
    // Every copy fails. No result a run reports can come from a clipboard.
    bool Set_Text(const std::string&) override { return false; }
};

// Presses Esc for the run (through Stop) as soon as `stop_when` holds; it is asked whenever
// window events are processed.
class Stopping_Wait final : public Wait_Service {
  public:
    // Calling Look here as well lets Esc arrive while window events are processed, not only after
    // a sleep.
    void Process_Events() override { Look(); }
    void Wait_Ms(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        // The waits counter is counted up before the check, so a condition such as "waits >= 20"
        // holds from the twentieth wait on. Each case sets it back to zero.
        ++waits;
        Look();
    }
    void Look() {
        // Both find and stop_when must be set. Stop is called again on every later event or wait
        // for as long as the condition holds.
        if (find != nullptr && stop_when && stop_when()) {
            find->Stop();
        }
    }
    Find_Fastest* find = nullptr;
    std::function<bool()> stop_when;
    int waits = 0;
};

// Each candidate is one row in Listbox_1 and one host on the delay network.
struct Candidate {
    std::string address;
    int delay_ms;
    // With 0 the host gets no servers and no shaping, so its probes go unanswered and its row ends
    // as the TCP timeout text.
    int rate_kbit;            // what the server side may send; 0 for a silent host
    const char* certificate;  // the name its certificate is made for
    int loss_percent = 0;     // of its probes
    // When false, only the short page on 443 exists, so a speed test against 8443 fails for this
    // candidate.
    bool serves_download = true;
};

class FindFastest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty reason means the test now runs inside the private namespace. Any other text is
        // why it could not, and the test is skipped.
        const std::string why = delay_network::Enter_Private_Namespace();
        if (!why.empty()) {
            GTEST_SKIP() << "needs root for network namespaces, a TUN device and tc: " << why;
        }
        Build_Network();
        // An ASSERT in Build_Network returns only from Build_Network, so SetUp has to check for a
        // fatal failure itself before it goes on.
        if (HasFatalFailure()) {
            return;
        }

        state.language_code = "EN";
        state.checking_mode = "TCP";
        state.ssl_check_switch = false;
        // The rule's name comes back as the "#Find rule" tail of every line written to the hosts
        // file, and k_site is the name written beside the winner.
        state.current_rule = {"Find rule", 443, k_site, ""};
        state.held_texts.process = "Checking";
        state.held_texts.time_out_tcp = "TCP timeout";
        state.held_texts.no_select_hosts = "No IP";
        state.held_texts.ssl_check_faield = "Certificate failed, apply anyway?";
        view.Add_Row(Control::Listbox_2, k_site);
    }

    void TearDown() override {
        if (server_side_) {
            // The servers are made inside server_side_'s Run, so they are also destroyed there.
            // This happens before the namespace thread can be reset.
            server_side_->Run([&] { servers_.clear(); });
        }
    }

    // A fresh network with no hosts, an empty list and no active rules.
    void Reset() {
        // Order matters here: the servers go first while their namespace thread still exists, then
        // the delay network and the server namespace, and only then is a fresh pair built.
        TearDown();
        servers_.clear();
        network_.reset();
        server_side_.reset();
        Build_Network();
        view.Clear_Rows(Control::Listbox_1);
        // With the file gone, Hosts_Text reads an empty string until a later run writes it, so
        // every case starts with nothing applied.
        std::filesystem::remove_all(Run_File(run_directory.path(), k_hosts_file_name));
        boxes.shown.clear();
    }

    void Build_Network() {
        network_ = std::make_unique<Delay_Network>();
        ASSERT_EQ(network_->error(), "");
        server_side_ = std::make_unique<Namespace_Thread>();
        ASSERT_EQ(server_side_->error(), "");
        // Everything the delay network forwards goes to server_side_. The HTB queue set up below
        // on that side's forward device is where each candidate's sending rate gets shaped.
        ASSERT_EQ(network_->Forward_To(*server_side_), "");
        std::string failed;
        server_side_->Run([&] {
            // This is the root HTB qdisc with handle 1:. "default 1" names the class for traffic
            // that no filter matches. Add attaches one class per candidate under it.
            failed = delay_network::Run_Command(
                "/usr/sbin/tc", {"qdisc", "add", "dev", delay_network::k_forward_device_name,
                                 "root", "handle", "1:", "htb", "default", "1"});
        });
        ASSERT_EQ(failed, "");
    }

    // Each answering candidate gets an HTTPS site on 443 (a short page, for the certificate
    // check) and a download on 8443, both sending at its rate.
    void Add(const std::vector<Candidate>& candidates) {
        // Class ids count from 10 on each call. For example, the first shaped candidate gets 1:10
        // and the next 1:11. Reset rebuilds the qdisc, so a new network never meets an old id.
        int class_id = 10;
        for (const Candidate& candidate : candidates) {
            view.Add_Row(Control::Listbox_1, candidate.address);
            if (candidate.rate_kbit == 0) {
                // A silent host is added with no delay and no ports, and no server is started for
                // it.
                network_->Add_Host(candidate.address, 0, {}, true);
                continue;
            }
            Host_Setting setting;
            setting.delay_ms = candidate.delay_ms;
            setting.loss_percent = candidate.loss_percent;
            setting.forwarded = true;
            network_->Add_Host(candidate.address, setting);
            ASSERT_EQ(network_->error(), "");
            std::string failed;
            const std::string device = delay_network::k_forward_device_name;
            // For example, a candidate with rate_kbit 800 gets class "1:10" with rate and ceil
            // both "800kbit". Because ceil equals rate, the class cannot borrow past it.
            const std::string id = "1:" + std::to_string(class_id++);
            const std::string rate = std::to_string(candidate.rate_kbit) + "kbit";
            server_side_->Run([&] {
                // The filter matches on the candidate's address as IP source. That catches the
                // replies its servers send, so the rate limits what the server side sends, not
                // what it receives.
                for (const std::vector<std::string>& command :
                     std::vector<std::vector<std::string>>{
                         {"class", "add", "dev", device, "parent", "1:", "classid", id, "htb",
                          "rate", rate, "ceil", rate, "burst", "16k"},
                         {"filter", "add", "dev", device, "parent", "1:", "protocol", "ip", "prio",
                          "1", "u32", "match", "ip", "src", candidate.address + "/32", "flowid",
                          id}}) {
                    // Errors from both commands are joined, so an empty string means both
                    // succeeded.
                    failed += delay_network::Run_Command("/usr/sbin/tc", command);
                }
                // The 2048 given to the page on 443 keeps it short for the certificate check. The
                // 8443 download is given 1'000'000'000, so its size is far beyond what the shaped
                // rates carry in a test run.
                servers_.push_back(std::make_unique<Download_Server>(candidate.address, 443,
                                                                     candidate.certificate, 2048));
                if (candidate.serves_download) {
                    servers_.push_back(std::make_unique<Download_Server>(
                        candidate.address, 8443, candidate.certificate, 1'000'000'000));
                }
            });
            ASSERT_EQ(failed, "");
            // This looks only at the servers just made for this candidate: the last two when it
            // serves a download, otherwise the last one.
            for (std::size_t i = servers_.size() - (candidate.serves_download ? 2 : 1);
                 i < servers_.size(); ++i) {
                ASSERT_EQ(servers_[i]->error(), "") << candidate.address;
            }
        }
    }

    std::string Hosts_Text() const {
        // A missing file reads as an empty string. That is how "nothing applied" is checked after
        // Reset.
        std::ifstream in(Run_File(run_directory.path(), k_hosts_file_name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // This finds the row by its address in column 0 and returns column 2, where a run writes the
    // delay, the speed figure or the timeout text. "(no row)" is returned when no row matches.
    std::string Delay_Of(const std::string& address) const {
        for (int row = 0; row < view.Row_Count(Control::Listbox_1); ++row) {
            if (view.Cell(Control::Listbox_1, row, 0) == address) {
                return view.Cell(Control::Listbox_1, row, 2);
            }
        }
        return "(no row)";
    }

    std::string Remark() const { return view.Text(Control::Remark); }

    App_State state;
    std::vector<std::string> log;
    testing::Recording_View view{log};
    testing::Fake_Message_Box boxes;
    testing::Sleeping_Wait wait;
    System_Clock clock;
    No_Clipboard clipboard;
    testing::Temp_Dir run_directory;
    std::unique_ptr<Delay_Network> network_;
    std::unique_ptr<Namespace_Thread> server_side_;
    std::vector<std::unique_ptr<Download_Server>> servers_;
};

// The lowest ping downloads slowly: the speed tests of the best three decide, and each figure
// stands in its row after the delay.
TEST_F(FindFastest, SlowDownloadWithTheLowestPingLosesToAFasterOne) {
    Add({{"10.12.0.10", 10, 800, k_site},
         {"10.12.0.30", 30, 12'000, k_site},
         {"10.12.0.99", 0, 0, k_site}});
    state.current_rule.speedtest_url = std::string("https://") + k_site + ":8443/big.bin";
    Active_Rules_Actions actions(state, view, boxes, wait, clipboard, run_directory.path());
    Find_Fastest find(state, view, boxes, wait, clock, actions);
    find.Command();

    // A written rule line is the address, " \t", the site, " \t#" and the rule name, ended by
    // CRLF.
    EXPECT_EQ(Hosts_Text(), std::string("10.12.0.30 \t") + k_site + " \t#Find rule\r\n");
    EXPECT_EQ(view.Cell(Control::Listbox_1, 0, 0), "10.12.0.10") << "sorted by median delay";
    const std::string slow = Delay_Of("10.12.0.10");
    const std::string fast = Delay_Of("10.12.0.30");
    // The row starts with the 10 ms delay. 800 kbit is about 0.8 Mbit/s, so the figure after " · "
    // starts with "0.".
    EXPECT_TRUE(slow.starts_with("1") && slow.find(" · 0.") != std::string::npos &&
                slow.ends_with(" Mbps"))
        << "below 10 Mbit/s with one decimal: " << slow;
    // Only the leading "3" of the 30 ms delay and the unit are checked, since the 12000 kbit
    // figure can vary with load.
    EXPECT_TRUE(fast.starts_with("3") && fast.ends_with(" Mbps")) << fast;
    EXPECT_EQ(Delay_Of("10.12.0.99"), "TCP timeout");
    EXPECT_TRUE(Remark().starts_with("Applied 10.12.0.30 (fastest download): ")) << Remark();
    // Delays as measured: a busy machine's delay network may answer a millisecond late.
    EXPECT_NE(Remark().find("; runner-up 10.12.0.10: 0."), std::string::npos) << Remark();
    EXPECT_NE(Remark().find(" Mbps, median 1"), std::string::npos) << Remark();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(find.Running());
    // After the run the buttons are enabled again.
    EXPECT_TRUE(view.enabled["Check"] && view.enabled["Apply"] && view.enabled["Clean"]);
}

// Without a test file the lowest median wins; with the certificate check on, a candidate whose
// certificate names other sites gives way to the next without a question.
TEST_F(FindFastest, WithoutTestFileTheLowestMedianWinsAndAFailedCertificateGivesWay) {
    Add({{"10.12.0.20", 20, 4000, k_site}, {"10.12.0.10", 10, 4000, k_other_site}});
    Active_Rules_Actions actions(state, view, boxes, wait, clipboard, run_directory.path());
    Find_Fastest find(state, view, boxes, wait, clock, actions);
    find.Command();
    EXPECT_EQ(Hosts_Text(), std::string("10.12.0.10 \t") + k_site + " \t#Find rule\r\n");
    EXPECT_TRUE(Remark().starts_with("Applied 10.12.0.10 (lowest median delay): median 1"))
        << Remark();
    EXPECT_NE(Remark().find("; runner-up 10.12.0.20: median 2"), std::string::npos) << Remark();

    state.ssl_check_switch = true;
    find.Command();
    EXPECT_EQ(Hosts_Text(), std::string("10.12.0.20 \t") + k_site + " \t#Find rule\r\n");
    EXPECT_TRUE(Remark().starts_with("Applied 10.12.0.20 (lowest median delay): median 2"))
        << Remark();
    EXPECT_NE(Remark().find("certificate failed: 10.12.0.10"), std::string::npos) << Remark();
    EXPECT_TRUE(boxes.shown.empty()) << "skipped without a question";

    // When no candidate passes, the winner's question comes as Apply asks it: No applies
    // nothing.
    state.current_rule.ssl_check_hosts = "nowhere.find.test";
    boxes.next_answer(Message_Answer::No);
    find.Command();
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].text, "Certificate failed, apply anyway?");
    // The hosts file still holds the line from the run before, which shows that No wrote nothing.
    EXPECT_EQ(Hosts_Text(), std::string("10.12.0.20 \t") + k_site + " \t#Find rule\r\n");
    EXPECT_EQ(Remark(),
              "Find the fastest: no candidate passed the certificate check, nothing applied");
}

// Choices a household meets, each on its own network: what wins and what the tips line says.
TEST_F(FindFastest, LossFailuresRepeatsAndIpv6ChooseSoundly) {
    // The test file is served by each candidate's 8443 download server.
    const std::string url = std::string("https://") + k_site + ":8443/big.bin";
    const struct {
        const char* name;
        std::vector<Candidate> candidates;
        std::vector<std::string> repeats;  // more rows naming candidates already listed
        std::string speedtest_url;
        bool ssl_check;
        std::string applied;
        std::string remark_start;
        std::string remark_part;
    } cases[] = {
        {"a 3 ms host losing 3 of 5 probes beside clean 20 and 35 ms hosts",
         {{"10.12.0.3", 3, 4000, k_site, 60},
          {"10.12.0.20", 20, 4000, k_site},
          {"10.12.0.35", 35, 4000, k_site}},
         {},
         "",
         false,
         "10.12.0.20",
         "Applied 10.12.0.20 (lowest median delay): median 2",
         "; runner-up 10.12.0.35: median 3"},
        {"a failed download beside a slow working one",
         {{"10.12.0.10", 10, 4000, k_site, 0, false}, {"10.12.0.40", 40, 800, k_site}},
         {},
         url,
         false,
         "10.12.0.40",
         "Applied 10.12.0.40 (fastest download): 0.",
         "; runner-up 10.12.0.10: Failed: "},
        {"every download failed: the delay decides and the label says so",
         {{"10.12.0.10", 10, 4000, k_site, 0, false}, {"10.12.0.40", 40, 4000, k_site, 0, false}},
         {},
         url,
         false,
         "10.12.0.10",
         "Applied 10.12.0.10 (lowest median delay; no download worked): Failed: ",
         "; runner-up 10.12.0.40: Failed: "},
        {"one candidate listed three times",
         {{"10.12.0.10", 10, 4000, k_site}, {"10.12.0.30", 30, 4000, k_site}},
         {"10.12.0.10", "10.12.0.10"},
         "",
         false,
         "10.12.0.10",
         "Applied 10.12.0.10 (lowest median delay): median 1",
         "; runner-up 10.12.0.30: median 3"},
        {"four finalists, the first three without a passing certificate",
         {{"10.12.0.10", 10, 4000, k_other_site},
          {"10.12.0.20", 20, 4000, k_other_site},
          {"10.12.0.30", 30, 4000, k_other_site},
          {"10.12.0.40", 40, 4000, k_site}},
         {},
         "",
         true,
         "10.12.0.40",
         "Applied 10.12.0.40 (lowest median delay): median 4",
         "; certificate failed: 10.12.0.10, 10.12.0.20, 10.12.0.30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts on a fresh network, list and hosts file, so no host, shaping class or
        // applied line is left over from the case before.
        Reset();
        Add(c.candidates);
        for (const std::string& repeat : c.repeats) {
            // These rows repeat addresses that Add already listed, and they go in after the
            // candidates' own rows.
            view.Add_Row(Control::Listbox_1, repeat);
        }
        state.current_rule.speedtest_url = c.speedtest_url;
        state.ssl_check_switch = c.ssl_check;
        Active_Rules_Actions actions(state, view, boxes, wait, clipboard, run_directory.path());
        Find_Fastest find(state, view, boxes, wait, clock, actions);
        find.Command();
        EXPECT_EQ(Hosts_Text(), c.applied + " \t" + k_site + " \t#Find rule\r\n");
        EXPECT_TRUE(Remark().starts_with(c.remark_start)) << Remark();
        EXPECT_NE(Remark().find(c.remark_part), std::string::npos) << Remark();
        // The list is expected to hold one row per distinct candidate once the run ends.
        EXPECT_EQ(view.Row_Count(Control::Listbox_1), static_cast<int>(c.candidates.size()))
            << "repeated rows merged before measuring";
        EXPECT_TRUE(boxes.shown.empty());
    }
}

// Many consoles' home networks have no IPv6: an IPv6 candidate faster than every IPv4 one
// wins only when the user prefers IPv6.
TEST_F(FindFastest, IpFourWinsOverAFasterIpv6UnlessIpv6IsPreferred) {
    // These hosts are added straight to the delay network with port 443 only, and no HTTPS server
    // or shaping. In TCP mode the probe needs only that port.
    network_->Add_Host("fd12::5", 5, {443});
    network_->Add_Host("10.12.0.30", 30, {443});
    // "FD12::5" and "fd12:0::5" are one IPv6 address in two spellings. The winner is written as
    // "FD12::5", the first of the two.
    for (const char* address : {"FD12::5", "fd12:0::5", "10.12.0.30"}) {
        view.Add_Row(Control::Listbox_1, address);
    }
    Active_Rules_Actions actions(state, view, boxes, wait, clipboard, run_directory.path());
    Find_Fastest find(state, view, boxes, wait, clock, actions);
    find.Command();
    EXPECT_EQ(view.Row_Count(Control::Listbox_1), 2) << "one IPv6 address in two spellings";
    EXPECT_EQ(Hosts_Text(), std::string("10.12.0.30 \t") + k_site + " \t#Find rule\r\n");
    // Without the preference the IPv6 row is left out of the choice, so there is no runner-up to
    // name.
    EXPECT_EQ(Remark().find("runner-up"), std::string::npos)
        << "the IPv6 candidate is not in the choice: " << Remark();

    state.choice_settings.prefer_ipv6 = true;
    find.Command();
    EXPECT_EQ(Hosts_Text(), std::string("FD12::5 \t") + k_site + " \t#Find rule\r\n");
    EXPECT_NE(Remark().find("; runner-up 10.12.0.30: median 3"), std::string::npos) << Remark();
}

// A failed write is a failure in the tips line too, after the Write_Failed box.
TEST_F(FindFastest, FailedWriteIsReportedAsAFailure) {
    Add({{"10.12.0.10", 10, 4000, k_site}});
    state.held_texts.write_failed = "Could not write";
    // A directory put at the hosts file's path makes the write fail.
    std::filesystem::create_directory(Run_File(run_directory.path(), k_hosts_file_name));
    Active_Rules_Actions actions(state, view, boxes, wait, clipboard, run_directory.path());
    Find_Fastest find(state, view, boxes, wait, clock, actions);
    find.Command();
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].text, "Could not write");
    EXPECT_EQ(Remark(), "Find the fastest: the active rules could not be written, nothing applied");
}

TEST_F(FindFastest, StopAppliesNothing) {
    Add({{"10.12.0.10", 10, 4000, k_site}});
    state.current_rule.speedtest_url = std::string("https://") + k_site + ":8443/big.bin";
    Stopping_Wait stopping;
    Active_Rules_Actions actions(state, view, boxes, stopping, clipboard, run_directory.path());
    Find_Fastest find(state, view, boxes, stopping, clock, actions);
    // This is set after construction because Look does nothing until find is known.
    stopping.find = &find;
    // Esc while the delays are sampled, then while the download runs.
    const struct {
        const char* when;
        std::function<bool()> stop_when;
    } cases[] = {
        {"sampling", [&] { return stopping.waits >= 20; }},
        {"downloading", [&] { return Delay_Of("10.12.0.10").ends_with(" · Checking"); }},
    };
    for (const auto& c : cases) {
        // The counter and condition are reset so each case's trigger starts from zero on the same
        // Find_Fastest.
        stopping.waits = 0;
        stopping.stop_when = c.stop_when;
        find.Command();
        EXPECT_EQ(Remark(), "Find the fastest: stopped, nothing applied") << c.when;
        EXPECT_EQ(Hosts_Text(), "") << c.when;
        EXPECT_FALSE(find.Running());
    }
    // Checked after both cases, the row keeps no Mbps figure from the download that was stopped.
    EXPECT_EQ(Delay_Of("10.12.0.10").find("Mbps"), std::string::npos)
        << "the stopped speed test leaves no figure: " << Delay_Of("10.12.0.10");
}

TEST_F(FindFastest, AllTimeOutsApplyNothingAndSaySo) {
    // Both candidates are silent, so no IP answers and there is nothing to choose.
    Add({{"10.12.0.98", 0, 0, k_site}, {"10.12.0.99", 0, 0, k_site}});
    Active_Rules_Actions actions(state, view, boxes, wait, clipboard, run_directory.path());
    Find_Fastest find(state, view, boxes, wait, clock, actions);
    find.Command();
    EXPECT_EQ(Remark(), "Find the fastest: no IP answered, nothing applied");
    EXPECT_EQ(Hosts_Text(), "");
    EXPECT_EQ(Delay_Of("10.12.0.98"), "TCP timeout");
    // The control keyed by this name is expected to be hidden once the run ends.
    EXPECT_FALSE(view.visible["进度条1"]);
}

// No fixture is used here because no network is needed. With Listbox_1 empty, the run shows the
// no_select_hosts text in a box titled "Failure".
TEST(FindFastestWithoutCandidates, EmptyListShowsNoSelectHosts) {
    App_State state;
    state.held_texts.no_select_hosts = "No IP";
    std::vector<std::string> log;
    testing::Recording_View view(log);
    testing::Fake_Message_Box boxes;
    testing::Sleeping_Wait wait;
    System_Clock clock;
    No_Clipboard clipboard;
    testing::Temp_Dir run_directory;
    Active_Rules_Actions actions(state, view, boxes, wait, clipboard, run_directory.path());
    Find_Fastest find(state, view, boxes, wait, clock, actions);
    find.Command();
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].text, "No IP");
    EXPECT_EQ(boxes.shown[0].title, "Failure");
}

}  // namespace
}  // namespace velkor
