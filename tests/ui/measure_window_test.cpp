// The measurement on the real window: Check measures and sorts Listbox_1 with the window
// disabled meanwhile, a double click on a row shows its download speed with the progress bar.
// With VELKOR_SCREENSHOT_DIR set, the window is saved there after each.
#include <gtest/gtest.h>

#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>

#include "app/measure_commands.h"
#include "delay_network/delay_network.h"
#include "delay_network/download_server.h"
#include "delay_network/network_namespace.h"
#include "qt_application.h"
#include "support/fake_message_box.h"
#include "ui/main_window.h"
#include "ui/qt_wait.h"

namespace velkor {
namespace {

// Address opener for the window that ignores the address it is given and reports every open as
// successful.
class No_Opener final : public Address_Opener {
  public:
    bool Open(const std::string&) override { return true; }
};

class MeasureWindowTest : public testing::With_Qt_Application, public ::testing::Test {
  protected:
    void SetUp() override {
        // Each Check press runs the real Check_Clicked with this fixture's state, message boxes
        // and wait, and first adds one to checks_while_disabled if the window is disabled at that
        // moment.
        window.Set_Check_Handler([this] {
            checks_while_disabled += window.isEnabled() ? 0 : 1;
            Check_Clicked(state, window, boxes, wait);
        });
        // A double click on a Listbox_1 row runs Listbox_1_Double_Clicked with the fixture's
        // state, wait and system clock.
        window.Set_Listbox_1_Double_Click_Handler(
            [this] { Listbox_1_Double_Clicked(state, window, wait, clock); });
        window.show();
    }

    // Does nothing unless VELKOR_SCREENSHOT_DIR is set and not empty; mkpath creates any missing
    // folders, and grab renders the window into a picture even on the offscreen platform.
    void Save_Screenshot(const char* name) {
        const char* folder = std::getenv("VELKOR_SCREENSHOT_DIR");
        if (folder != nullptr && *folder != '\0') {
            QDir().mkpath(QString::fromUtf8(folder));
            window.grab().save(QString::fromUtf8(folder) + "/" + name);
        }
    }

    // Looks the list up by object name on each call, so it gives null if no child of the window
    // has that name.
    QTreeWidget* List() { return window.findChild<QTreeWidget*>(QStringLiteral("Listbox_1")); }

    App_State state;
    Qt_Wait wait;
    System_Clock clock;
    No_Opener opener;
    testing::Fake_Message_Box boxes;
    // Declared after state, wait, clock and opener because the window keeps them; members are
    // built in declaration order, so they exist first and are destroyed after the window.
    Main_Window window{state, wait, clock, opener};
    int checks_while_disabled = 0;
};

TEST_F(MeasureWindowTest, CheckOnAnEmptyListAsksForAddresses) {
    // Listbox_1 is still empty here, so the click goes straight to the failure message box.
    state.held_texts.no_select_hosts = "No IP";
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Check")), Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].title, "Failure");
}

TEST_F(MeasureWindowTest, CheckSortsTheListAndADoubleClickShowsTheSpeed) {
    // An empty returned string means the test now runs in its own network namespace; any other
    // text is the reason it could not, and the test is skipped.
    const std::string why = delay_network::Enter_Private_Namespace();
    if (!why.empty()) {
        GTEST_SKIP() << "needs root for a private network namespace: " << why;
    }
    delay_network::Delay_Network network;
    ASSERT_EQ(network.error(), "");
    const struct {
        const char* address;
        int delay_ms;
        const char* location;
    } hosts[] = {{"10.12.0.150", 150, "Frankfurt"},
                 {"10.12.0.5", 5, "Tokyo"},
                 {"10.12.0.99", -1, "Hong Kong"},
                 {"10.12.0.40", 40, "Los Angeles"},
                 {"10.12.0.23", 23, "Singapore"}};
    for (const auto& host : hosts) {
        network.Add_Host(host.address, host.delay_ms < 0 ? 0 : host.delay_ms, {80},
                         host.delay_ms < 0);
        const int row = window.Add_Row(Control::Listbox_1, host.address);
        window.Set_Cell(Control::Listbox_1, row, 1, host.location);
    }
    state.checking_mode = "TCP";
    state.current_rule.port = 80;
    // held_texts is reset before two texts are set, so row 4's third column can be compared with
    // exactly "TCP Timeout".
    state.held_texts = {};
    state.held_texts.process = "Testing...";
    state.held_texts.time_out_tcp = "TCP Timeout";

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Check")), Qt::LeftButton);
    // By the time the click returns, the check has finished and the window is enabled again.
    EXPECT_TRUE(window.isEnabled());
    const char* order[] = {"10.12.0.5", "10.12.0.23", "10.12.0.40", "10.12.0.150", "10.12.0.99"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(List()->topLevelItem(row)->text(0).toStdString(), order[row]) << row;
    }
    EXPECT_EQ(List()->topLevelItem(4)->text(2).toStdString(), "TCP Timeout");
    Save_Screenshot("checked_and_sorted.png");

    // The speed test: a download server at the 23 ms address is not possible on the delay
    // network (it only answers handshakes), so a second address on loopback serves it.
    ASSERT_EQ(delay_network::Ip({"addr", "add", "10.12.7.1/32", "dev", "lo"}), "");
    delay_network::Download_Server server("10.12.7.1", 80, "", 20'000'000);
    ASSERT_EQ(server.error(), "");
    // Five rows already exist, so this new row has index 5 and is the one the double click
    // targets.
    const int row = window.Add_Row(Control::Listbox_1, "10.12.7.1");
    window.Set_Cell(Control::Listbox_1, row, 1, "Local test server");
    state.current_rule.speedtest_url = "http://speed.example.test/file.bin";
    QTreeWidgetItem* item = List()->topLevelItem(row);
    List()->setCurrentItem(item);
    // The signal is emitted directly instead of through mouse events, and the very next line reads
    // column 2, so the test relies on the handler having finished by then.
    emit List()->itemDoubleClicked(item, 0);
    const std::string shown = List()->topLevelItem(row)->text(2).toStdString();
    EXPECT_NE(shown, "0 Mbps");
    EXPECT_EQ(shown.substr(shown.size() - 5), " Mbps");
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("进度条1"));
    EXPECT_TRUE(bar->isVisible());
    // A finished download leaves the progress bar visible and at 100.
    EXPECT_EQ(bar->value(), 100);
    Save_Screenshot("speed_test.png");
}

}  // namespace
}  // namespace velkor
