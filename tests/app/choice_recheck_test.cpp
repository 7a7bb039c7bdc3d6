// Keeping the applied address fastest while the DNS service runs: the real server program
// answers from the Hosts_File inside a private network namespace whose delay network holds the
// rule's candidates (needs root); the re-check runs on its real threads and real probes.
#include "app/choice_recheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contract/server_contract.h"
#include "delay_network/delay_network.h"
#include "delay_network/network_namespace.h"
#include "dns/server_config.h"
#include "hosts/hosts_file.h"
#include "measure/delay_network_fixture.h"
#include "platform/process.h"
#include "platform/run_directory.h"
#include "rule_fixtures.h"
#include "support/fake_timer.h"
#include "support/loopback_up.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using delay_network::Host_Setting;
using Steady = std::chrono::steady_clock;

constexpr char k_domain[] = "dl.recheck.test";
constexpr int k_interval_s = 2;

std::string Dig(const std::string& name) {
    return testing::Run_Program("/usr/bin/dig",
                                {"@127.0.0.1", "+short", "+time=1", "+tries=1", name})
        .out;
}

TEST(AppliedRules, ToolLinesGroupedByRuleHandWrittenLinesLeftOut) {
    const std::vector<std::string> rows = {
        "10.0.0.1 \ta.test \t#Rule A",  "192.0.2.9 hand.test",   "10.0.0.2 \tb.test \t#Rule B",
        "10.0.0.1 \ta2.test \t#Rule A", "10.0.0.3 \tc.test \t#",
    };
    const std::vector<Applied_Rule> rules = Applied_Rules(rows);
    ASSERT_EQ(rules.size(), 3U);
    EXPECT_EQ(rules[0].name, "Rule A");
    EXPECT_EQ(rules[0].address, "10.0.0.1");
    EXPECT_EQ(rules[0].domains, (std::vector<std::string>{"a.test", "a2.test"}));
    EXPECT_EQ(rules[1].name, "Rule B");
    EXPECT_EQ(rules[2].name, "") << "a rule applied without a name still counts";
}

TEST(ChoiceSettings, ReadFromTheSettingsFileValues) {
    const struct {
        const char* recheck;
        const char* ipv6;
        const char* minimum;
        int seconds;
        bool prefer_ipv6;
        double minimum_mbps;
    } cases[] = {
        {"60", "0", "0", 60, false, 0},     {"5", "1", "20", 5, true, 20},
        {"0", "", "2.5", 0, false, 2.5},    {"-3", "yes", "-1", 0, false, 0},
        {"soon", "1", "fast", 60, true, 0}, {"", "0", "", 60, false, 0},
    };
    for (const auto& c : cases) {
        const Choice_Settings settings = Parse_Choice_Settings(c.recheck, c.ipv6, c.minimum);
        EXPECT_EQ(settings.recheck_seconds, c.seconds) << c.recheck;
        EXPECT_EQ(settings.prefer_ipv6, c.prefer_ipv6) << c.ipv6;
        EXPECT_EQ(settings.minimum_mbps, c.minimum_mbps) << c.minimum;
    }
}

class ChoiceRecheck : public With_Delay_Network {
  protected:
    void SetUp() override {
        With_Delay_Network::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(testing::Loopback_Up());
        Set("10.12.0.10", 10);
        Set("10.12.0.20", 20);
        Set("10.12.0.30", 30);

        state.language_code = "EN";
        state.checking_mode = "TCP";
        state.ssl_check_switch = false;
        state.choice_settings.recheck_seconds = k_interval_s;
        testing::Load_Catalogue_Lines(
            state.catalogue, {"[velkor]", "Group=Lab", "[Lab]", "ID=7",
                              std::string("7=Recheck rule|复查规则|10.12.0.30,10.12.0.10,") +
                                  "10.12.0.20|" + k_domain + "|r|r|443"});
        Write_Hosts("10.12.0.10");

        // The server program answering from the Hosts_File on this namespace's 127.0.0.1.
        ASSERT_TRUE(Write_Server_Config(run.path(),
                                        Server_Config_Text("127.0.0.1", "127.0.0.1:5399", 18491)));
        server_ = processes_.Launch({VELKOR_SERVER_PROGRAM,
                                     run.path(),
                                     {"-conf", k_server_config_name},
                                     false,
                                     k_lifeline_variable});
        ASSERT_NE(server_, 0);
        ASSERT_TRUE(Await_Answer("10.12.0.10", std::chrono::seconds(10)))
            << processes_.Error_Output(server_);

        recheck_ = std::make_unique<Choice_Recheck>(
            Choice_Recheck::Services{
                state, timer, clock, [] { return true; }, [this] { return user_measuring; },
                [this](const std::string& message) { told.push_back(message); },
                [this] { ++rules_changed; }},
            Run_File(run.path(), k_hosts_file_name));
        timer.on_tick = [this] { recheck_->Tick(); };
        recheck_->Start();
    }

    void TearDown() override {
        recheck_.reset();
        if (server_ != 0) {
            processes_.End(server_);
        }
    }

    void Set(const std::string& address, int delay_ms, bool silent = false) {
        Host_Setting setting;
        setting.delay_ms = delay_ms;
        setting.open_ports = {443};
        setting.silent = silent;
        network_->Add_Host(address, setting);
    }

    void Write_Hosts(const std::string& address) {
        ASSERT_TRUE(Write_Hosts_File(Run_File(run.path(), k_hosts_file_name),
                                     {Rule_Line(address, k_domain, "Recheck rule")}));
    }

    std::string Hosts() const {
        return Hosts_Rows(Read_Hosts_Text(Run_File(run.path(), k_hosts_file_name))).at(0);
    }

    bool Await_Answer(const std::string& address, std::chrono::milliseconds limit) {
        const auto until = Steady::now() + limit;
        while (Steady::now() < until) {
            if (Dig(k_domain) == address + "\n") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Lets the timer tick (every 100 ms of real time) until `done` holds or `limit` passes.
    bool Tick_Until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto until = Steady::now() + limit;
        while (Steady::now() < until) {
            timer.Advance(k_recheck_tick_ms);
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    App_State state;
    testing::Temp_Dir run;
    testing::Fake_Timer timer;
    System_Clock clock;
    System_Processes processes_;
    int server_ = 0;
    std::unique_ptr<Choice_Recheck> recheck_;
    bool user_measuring = false;
    std::vector<std::string> told;
    int rules_changed = 0;
};

// The applied candidate goes silent: within two intervals and a search the next best answers
// the consoles, and a client asking after the replacement gets it at once (answers live 1 s).
TEST_F(ChoiceRecheck, SilentChoiceIsReplacedByTheNextBestAndServed) {
    ASSERT_EQ(timer.Period_Ms(), k_recheck_tick_ms);
    Set("10.12.0.10", 0, true);
    ASSERT_TRUE(Tick_Until([&] { return Hosts().starts_with("10.12.0.20 "); },
                           std::chrono::seconds(3 * k_interval_s + 8)))
        << Hosts();
    ASSERT_EQ(told.size(), 1U);
    EXPECT_TRUE(
        told[0].starts_with("Re-check: replaced 10.12.0.10 with 10.12.0.20 for Recheck "
                            "rule: 10.12.0.10 lost every probe of 2 checks in a row; "
                            "10.12.0.20 median 2"))
        << told[0];
    EXPECT_EQ(rules_changed, 1);
    EXPECT_EQ(Hosts(), Rule_Line("10.12.0.20", k_domain, "Recheck rule"));
    // The server reads the file every second and keeps answers one second: about two seconds,
    // bounded ten times over so that only a server that never takes the new address fails.
    EXPECT_TRUE(Await_Answer("10.12.0.20", std::chrono::seconds(20)));
}

// A candidate that only slows down still answers every probe: it stays.
TEST_F(ChoiceRecheck, SlowerChoiceIsKept) {
    Set("10.12.0.10", 300);
    Tick_Until([] { return false; }, std::chrono::seconds(3 * k_interval_s + 2));
    EXPECT_EQ(Hosts(), Rule_Line("10.12.0.10", k_domain, "Recheck rule"));
    EXPECT_TRUE(told.empty()) << told.front();
}

// Every candidate silent: nothing changes, and the tips line says why.
TEST_F(ChoiceRecheck, EverySilentCandidateLeavesTheRuleAsItIs) {
    for (const char* address : {"10.12.0.10", "10.12.0.20", "10.12.0.30"}) {
        Set(address, 0, true);
    }
    ASSERT_TRUE(
        Tick_Until([&] { return !told.empty(); }, std::chrono::seconds(3 * k_interval_s + 8)));
    EXPECT_EQ(told[0],
              "Re-check: 10.12.0.10 of Recheck rule is silent and so is every candidate; kept");
    EXPECT_EQ(Hosts(), Rule_Line("10.12.0.10", k_domain, "Recheck rule"));
    EXPECT_EQ(rules_changed, 0);
}

// A rule whose candidates are all silent, listed first, does not keep a later silent rule from
// its replacement: of several silent choices the one searched longest ago goes first.
TEST_F(ChoiceRecheck, ARuleWithNoAnsweringCandidateDoesNotStarveTheOthers) {
    Set("10.12.0.40", 0, true);
    Set("10.12.0.41", 0, true);
    testing::Load_Catalogue_Lines(
        state.catalogue,
        {"[velkor]", "Group=Lab", "[Lab]", "ID=7,8",
         std::string("7=Recheck rule|复查规则|10.12.0.30,10.12.0.10,10.12.0.20|") + k_domain +
             "|r|r|443",
         "8=Dead rule|无应答规则|10.12.0.40,10.12.0.41|dead.example.test|r|r|443"});
    ASSERT_TRUE(Write_Hosts_File(Run_File(run.path(), k_hosts_file_name),
                                 {Rule_Line("10.12.0.40", "dead.example.test", "Dead rule"),
                                  Rule_Line("10.12.0.10", k_domain, "Recheck rule")}));
    Set("10.12.0.10", 0, true);
    const auto replaced = [&] {
        const std::vector<std::string> rows =
            Hosts_Rows(Read_Hosts_Text(Run_File(run.path(), k_hosts_file_name)));
        return std::any_of(rows.begin(), rows.end(),
                           [](const std::string& row) { return row.starts_with("10.12.0.20 "); });
    };
    ASSERT_TRUE(Tick_Until(replaced, std::chrono::seconds(5 * k_interval_s + 12)));
    EXPECT_EQ(rules_changed, 1);
}

// Nothing is replaced while the user measures; the replacement comes once the measurement ends.
TEST_F(ChoiceRecheck, NothingIsReplacedWhileTheUserMeasures) {
    user_measuring = true;
    Set("10.12.0.10", 0, true);
    Tick_Until([] { return false; }, std::chrono::seconds(3 * k_interval_s + 2));
    EXPECT_EQ(Hosts(), Rule_Line("10.12.0.10", k_domain, "Recheck rule"));
    user_measuring = false;
    EXPECT_TRUE(Tick_Until([&] { return Hosts().starts_with("10.12.0.20 "); },
                           std::chrono::seconds(2 * k_interval_s + 8)))
        << Hosts();
}

}  // namespace
}  // namespace velkor
