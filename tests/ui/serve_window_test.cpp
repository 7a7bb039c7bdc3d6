// The real window (offscreen) opened while the DNS service without the window runs as its own
// process, with the real server program answering DNS questions in a private network namespace
// (root): the window shows it running, an Apply reaches its server at once, Stop ends it, the
// watchdog notices its end, and closing the window leaves it serving.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <algorithm>

#include "app/active_rules_actions.h"
#include "app/serve_fixture.h"
#include "qt_application.h"
#include "support/fake_message_box.h"
#include "ui/main_window.h"
#include "ui/qt_clipboard.h"
#include "ui/qt_wait.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::Await;
using Steady = std::chrono::steady_clock;

// Address opener that ignores the address it is given and reports every open as successful.
class No_Opener final : public Address_Opener {
  public:
    bool Open(const std::string&) override { return true; }
};

class ServeWindow : public testing::With_Qt_Application, public ::testing::Test {
  protected:
    void SetUp() override {
        // If Prepare returns a reason, the test is skipped and nothing below runs, including the
        // test body.
        if (std::string why = machine.Prepare(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        machine.Write_Settings();
        machine.Write_Hosts("127.0.0.1");
        const auto start = Steady::now();
        // Start returns the background process id, which is later used in the expected message,
        // with Exit_Status and with kill. Await_Ready measures from the time taken just before
        // starting, allows 30 s, and prints the last output lines on failure.
        background = machine.Start();
        ASSERT_TRUE(machine.Await_Ready(start, 30s).has_value())
            << ::testing::PrintToString(machine.Last_Lines());
        state.language_code = "EN";
        state.ssl_check_switch = false;
        side = std::make_unique<testing::Window_Side>(machine, window, boxes, wait,
                                                      window.Process_Check_Timer());
        // Only the first two service handlers are set, start/stop and the watchdog tick; the other
        // three are left empty.
        window.Set_Service_Handlers({[this] { side->service.Start_Stop_Service(); },
                                     [this] { side->service.Process_Check_Tick(); },
                                     {},
                                     {},
                                     {}});
        actions = std::make_unique<Active_Rules_Actions>(state, window, boxes, wait, clipboard,
                                                         machine.files);
        window.Connect_Active_Rules(*actions);
        window.show();
    }

    QPushButton* Button(const char* name) {
        return window.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QComboBox* Listen_Ip() { return window.findChild<QComboBox*>(QStringLiteral("LISTEN_IP")); }

    // The machine is declared first, so it is destroyed last. side and actions come after the
    // window, so they are destroyed before it.
    testing::Serve_Fixture machine;
    pid_t background = 0;
    App_State state;
    Qt_Wait wait;
    System_Clock clock;
    No_Opener opener;
    testing::Fake_Message_Box boxes;
    Qt_Clipboard clipboard;
    Main_Window window{state, wait, clock, opener};
    std::unique_ptr<testing::Window_Side> side;
    std::unique_ptr<Active_Rules_Actions> actions;
};

TEST_F(ServeWindow, ShowsItRunningAppliesReachItAtOnceAndStopEndsIt) {
    ASSERT_TRUE(side->service.Show_Running_Service());
    EXPECT_EQ(Button("Start_Service")->text(), QStringLiteral("Stop DNS"));
    EXPECT_EQ(Listen_Ip()->currentText(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(Listen_Ip()->isEnabled());
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(window.Process_Check_Timer().Period_Ms(), Dns_Service::k_process_check_ms);
    ASSERT_EQ(side->told.size(), 1U);
    EXPECT_EQ(side->told[0], "The DNS service runs in the background (process " +
                                 std::to_string(background) +
                                 ") on 127.0.0.1: Stop ends it; closing the window leaves it "
                                 "running.");
    EXPECT_TRUE(boxes.shown.empty());

    // Apply in the window: the service's server answers with the new address at once.
    state.current_rule.name = testing::k_serve_rule;
    window.Add_Row(Control::Listbox_2, testing::k_serve_domain);
    const std::vector<std::string> candidates = {"192.0.2.10", "192.0.2.11"};
    for (const std::string& candidate : candidates) {
        window.Add_Row(Control::Listbox_1, candidate);
    }
    std::vector<long> waits;
    for (int apply = 0; apply < 6; ++apply) {
        // Apply alternates between rows 0 and 1, with exactly one row selected each time. Six
        // applies mean each candidate is applied three times, and every change must be answered
        // within 2 s.
        const int row = apply % 2;
        for (int other = 0; other < 2; ++other) {
            window.Set_Row_Selected(Control::Listbox_1, other, other == row);
        }
        Button("Apply")->click();
        const auto applied = Steady::now();
        ASSERT_TRUE(Await([&] { return machine.Answer() == candidates[row]; }, 2s)) << apply;
        waits.push_back(static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - applied)
                .count()));
    }
    // The waits are sorted and printed but not checked against a limit.
    std::sort(waits.begin(), waits.end());
    // Each apply is awaited above; how soon it is served is a figure of bench/dns_service.
    std::cout << "apply to answer: " << ::testing::PrintToString(waits) << " ms\n";

    const int server = machine.Server();
    // Stop makes the background process exit with status 0 within 5 s, after which Server gives
    // -1. The button, the listen address and the stopped timer (period 0) return to their idle
    // state.
    Button("Start_Service")->click();
    EXPECT_EQ(machine.Exit_Status(background, 5s), 0);
    EXPECT_NE(machine.Server(), server);
    EXPECT_EQ(machine.Server(), -1);
    EXPECT_EQ(Button("Start_Service")->text(), QStringLiteral("Start DNS"));
    EXPECT_TRUE(Listen_Ip()->isEnabled());
    EXPECT_EQ(window.Process_Check_Timer().Period_Ms(), 0);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
}

TEST_F(ServeWindow, ClosingLeavesItServingAndItsEndIsNoticedWithoutAWord) {
    ASSERT_TRUE(side->service.Show_Running_Service());
    window.close();
    // After the window is closed and destroyed, the process must still be running after 500 ms and
    // still answering with 127.0.0.1.
    side->service.Window_Destroyed();
    EXPECT_EQ(machine.Exit_Status(background, 500ms), std::nullopt) << "it runs on";
    EXPECT_EQ(machine.Answer(), "127.0.0.1");

    // Ended from elsewhere (its unit stopped): the next watchdog tick shows it stopped.
    kill(background, SIGTERM);
    EXPECT_EQ(machine.Exit_Status(background, 5s), 0);
    // Only the next watchdog tick notices the process has ended; it shows Start DNS, records no
    // service elsewhere, and shows no message box.
    side->service.Process_Check_Tick();
    EXPECT_EQ(Button("Start_Service")->text(), QStringLiteral("Start DNS"));
    EXPECT_EQ(side->service.Service_Elsewhere(), 0);
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
}  // namespace velkor
