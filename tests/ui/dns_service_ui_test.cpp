// The DNS service's widgets on the offscreen platform: the button, the timer, the LISTEN_IP
// refill before its drop-down opens, the picks, and the DEBUG log window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "qt_application.h"
#include "ui/main_window.h"
#include "ui/qt_wait.h"
#include "ui/server_log_window.h"

namespace velkor {
namespace {

// Stands in for the address opener: Open reports success for any address and opens nothing, so
// building the window starts no browser.
class Null_Opener final : public Address_Opener {
  public:
    bool Open(const std::string&) override { return true; }
};

// Members are built in declaration order, so window comes last: it takes references to state,
// wait, clock and opener, which must already exist.
class DnsServiceWidgets : public testing::With_Qt_Application, public ::testing::Test {
  protected:
    App_State state;
    Qt_Wait wait;
    System_Clock clock;
    Null_Opener opener;
    Main_Window window{state, wait, clock, opener};
};

TEST_F(DnsServiceWidgets, ButtonTimerAndListsReachTheHandlers) {
    std::vector<std::string> events;
    // The handlers go in the aggregate's order, and each records its own label; the expected list
    // at the end shows that the button, the timer, the drop-down and both picks each reached the
    // matching handler.
    window.Set_Service_Handlers({
        [&] { events.push_back("click"); },
        [&] { events.push_back("tick"); },
        [&] {
            // The refill rebuilds the list itself, a prompt plus one address, so once the
            // drop-down has opened the box holds exactly 2 items, as the count check after
            // showPopup expects.
            events.push_back("refill");
            window.Clear_Items(Control::LISTEN_IP);
            window.Add_Item(Control::LISTEN_IP, "Listen IP");
            window.Add_Item(Control::LISTEN_IP, "0.0.0.0");
        },
        [&](int index) { events.push_back("listen " + std::to_string(index)); },
        [&](int index) { events.push_back("upstream " + std::to_string(index)); },
    });
    window.show();
    auto* button = window.findChild<QPushButton*>(QStringLiteral("Start_Service"));
    ASSERT_NE(button, nullptr);
    button->click();

    Timer& timer = window.Process_Check_Timer();
    // The timer starts with a period of 0 and no tick arrives until a period is set; here 20 ms is
    // used so a tick comes soon.
    EXPECT_EQ(timer.Period_Ms(), 0);
    timer.Set_Period_Ms(20);
    EXPECT_EQ(timer.Period_Ms(), 20);
    // Spins the event loop until at least one tick is recorded, failing after 5000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(std::count(events.begin(), events.end(), "tick") > 0, 5000);
    // Stopping the timer here matters: std::unique only merges neighbours, so a tick landing
    // between the later events would leave an extra "tick" in the list and break the comparison.
    timer.Set_Period_Ms(0);
    EXPECT_EQ(timer.Period_Ms(), 0);

    auto* listen = window.findChild<QComboBox*>(QStringLiteral("LISTEN_IP"));
    ASSERT_NE(listen, nullptr);
    // Opening the drop-down runs the refill handler before the list shows, so the count read just
    // after it sees the refilled items.
    listen->showPopup();
    EXPECT_EQ(listen->count(), 2);
    listen->hidePopup();
    emit listen->activated(1);
    auto* upstream = window.findChild<QComboBox*>(QStringLiteral("UPSTREAM_DNS"));
    emit upstream->activated(3);

    std::vector<std::string> expected = {"click", "tick", "refill", "listen 1", "upstream 3"};
    // Several ticks in a row, e.g. click, tick, tick, tick, refill, collapse to one "tick".
    events.erase(std::unique(events.begin(), events.end()), events.end());
    EXPECT_EQ(events, expected);
}

TEST_F(DnsServiceWidgets, LogWindowShowsNewLinesAndKeepsTheLastTenThousand) {
    Server_Output_Log log;
    Server_Log_Window log_window(log);
    log.Append(".:53 on 127.9.0.1\nVelkor_Consoles_DNS-1.5\n");
    log_window.Refresh();
    // The trailing line break of the appended text is not shown, so the shown text ends on the
    // last line.
    EXPECT_EQ(log_window.Shown_Text(), ".:53 on 127.9.0.1\nVelkor_Consoles_DNS-1.5");

    std::string many;
    // Appends 12000 lines after the first 2, more than the test name's ten thousand.
    for (int i = 0; i < 12000; ++i) {
        many += "[INFO] query " + std::to_string(i) + "\n";
    }
    log.Append(many);
    log_window.Refresh();
    // With no trailing line break, splitting on '\n' yields exactly one element per shown line;
    // the count equals k_kept_lines and the last element is the newest line, so the oldest lines
    // are the ones dropped.
    QStringList lines = log_window.Shown_Text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), static_cast<qsizetype>(Server_Output_Log::k_kept_lines));
    EXPECT_EQ(lines.back(), QStringLiteral("[INFO] query 11999"));
}

// With nothing chosen (a remembered address that is gone) the box shows the list's prompt
// greyed, never an address that would read as the one chosen.
TEST_F(DnsServiceWidgets, NothingChosenShowsThePromptNotAnAddress) {
    auto* listen = window.findChild<QComboBox*>(QStringLiteral("LISTEN_IP"));
    ASSERT_NE(listen, nullptr);
    // With no items the box has no prompt to show.
    EXPECT_EQ(listen->placeholderText(), "");
    // The first item is the list's prompt; the placeholder text follows it.
    for (const char* item : {"Listen IP", "0.0.0.0", "127.0.0.1", "192.168.1.20"}) {
        window.Add_Item(Control::LISTEN_IP, item);
    }
    // An index of -1 chooses nothing, as when a remembered address is no longer listed.
    window.Set_Current_Index(Control::LISTEN_IP, -1);
    EXPECT_EQ(listen->currentIndex(), -1);
    EXPECT_EQ(listen->currentText(), "");
    EXPECT_EQ(listen->placeholderText(), "Listen IP");
    // After clearing, the prompt follows whatever becomes the new first item.
    window.Clear_Items(Control::LISTEN_IP);
    window.Add_Item(Control::LISTEN_IP, "监听IP");
    EXPECT_EQ(listen->placeholderText(), "监听IP");
}

}  // namespace
}  // namespace velkor
