// The menu entry that turns the DNS service without the window on and off, with the real
// supervisor of the window, the real service process and server program, and a stand-in for
// systemctl (no systemd runs here) that starts and stops the service as the user manager
// would; in a private network namespace (root).
#include "app/background_service.h"

#include <gtest/gtest.h>

#include "app/serve_fixture.h"
#include "support/fake_message_box.h"
#include "support/fake_timer.h"
#include "support/sleeping_wait.h"
#include "support/table_window.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::Await;

// A missing file yields an empty list, which is how Calls reports that the systemctl program never
// ran.
std::vector<std::string> Read_Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class BackgroundService : public ::testing::Test {
  protected:
    void SetUp() override {
        // Prepare gives a reason when the machine cannot host the test, and the test is then
        // skipped; an empty reason means the setup goes on.
        if (std::string why = machine.Prepare(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        machine.Write_Settings();
        machine.Write_Hosts("127.0.0.1");
        window = std::make_unique<testing::Window_Side>(machine, view, boxes, wait, timer);
        // The path of the systemctl program that Command hands to Background_Service; one case
        // clears it to act as a machine without systemctl.
        systemctl = machine.Fake_Systemctl();
    }
    void TearDown() override {
        // A unit process a test left running is killed so it does not outlive the test.
        if (const pid_t unit = machine.Unit_Process(); unit > 0) {
            kill(unit, SIGKILL);
        }
    }

    void Command(const std::string& language = "EN") {
        // boxes.shown is cleared so it holds only this command's boxes; each call builds a new
        // Background_Service over the same view, boxes, wait and window service, so what carries
        // over between calls lives in those objects and in the files under machine.root.
        boxes.shown.clear();
        Background_Service entry({view, boxes, wait, window->service, systemctl}, language);
        entry.Command();
    }
    std::vector<std::string> Calls() const { return Read_Lines(machine.root / "systemctl.log"); }
    // An empty text when no box was shown.
    std::string Last_Box() const { return boxes.shown.empty() ? "" : boxes.shown.back().text; }

    testing::Serve_Fixture machine;
    testing::Table_Window view;
    testing::Fake_Message_Box boxes;
    testing::Sleeping_Wait wait;
    testing::Fake_Timer timer;
    std::unique_ptr<testing::Window_Side> window;
    std::filesystem::path systemctl;
};

TEST_F(BackgroundService, TurnedOnItServesAndTheWindowShowsItTurnedOffItEnds) {
    // A disabled unit: the command asks is-enabled, shows the Yes/No question and then enables and
    // starts the unit.
    machine.Write(machine.root / "unit.state", "disabled\n");
    Command();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"--user is-enabled velkor-consoles-dns",
                                                 "--user enable --now velkor-consoles-dns"}));
    ASSERT_EQ(boxes.shown.size(), 2U);
    EXPECT_EQ(boxes.shown[0].buttons, Message_Buttons::Yes_No);
    EXPECT_TRUE(boxes.shown[0].text.starts_with("Turn the background service on?"));
    EXPECT_TRUE(Last_Box().starts_with("The background service is on and serves the consoles now"))
        << Last_Box();
    // The window then finds the unit's server as running elsewhere, its Start button reads Stop
    // DNS, the listen address list is greyed, and the server answers with the hosts address.
    const pid_t unit = machine.Unit_Process();
    ASSERT_GT(unit, 0);
    EXPECT_EQ(window->service.Service_Elsewhere(), unit);
    EXPECT_EQ(window->service.Service_Process(), 0) << "no server of the window's own";
    EXPECT_EQ(view.Text(Control::Start_Service), "Stop DNS");
    EXPECT_EQ(view.Item_Text(Control::LISTEN_IP, view.Current_Index(Control::LISTEN_IP)),
              "127.0.0.1");
    EXPECT_FALSE(view.enabled.at("LISTEN_IP"));
    EXPECT_EQ(machine.Answer(), "127.0.0.1");

    // The unit is on now, so the question says so and the call is disable --now; afterwards the
    // window is back to Start DNS with the list enabled, and Server() of -1 means no server runs.
    Command();
    EXPECT_EQ(Calls().back(), "--user disable --now velkor-consoles-dns");
    ASSERT_EQ(boxes.shown.size(), 2U);
    EXPECT_TRUE(boxes.shown[0].text.starts_with("The background service is on"));
    EXPECT_TRUE(Last_Box().starts_with("The background service is off")) << Last_Box();
    EXPECT_EQ(window->service.Service_Elsewhere(), 0);
    EXPECT_EQ(view.Text(Control::Start_Service), "Start DNS");
    EXPECT_TRUE(view.enabled.at("LISTEN_IP"));
    EXPECT_EQ(machine.Server(), -1);
}

TEST_F(BackgroundService, TheWindowsOwnServiceHandsOverAndNeverRunsBesideIt) {
    machine.Write(machine.root / "unit.state", "disabled\n");
    // The window starts a server of its own first; turning the service on must end it, so that the
    // only server left is the service's, whose pid the service record holds and which differs from
    // own.
    window->service.Start_Stop_Service();
    const int own = window->service.Service_Process();
    ASSERT_NE(own, 0) << ::testing::PrintToString(boxes.shown.empty() ? "" : Last_Box());
    Command();
    EXPECT_EQ(window->service.Service_Process(), 0);
    EXPECT_EQ(window->service.Service_Elsewhere(), machine.Unit_Process());
    // The service record written under machine.runtime names the server process of the service.
    const std::optional<Service_Record> record = Service_Mark(machine.runtime).Other();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(machine.Server(), record->server_pid) << "one server: the service's";
    EXPECT_NE(record->server_pid, own);
    EXPECT_EQ(machine.Answer(), "127.0.0.1");

    // A window that did not know of it yet: its Start shows that one and starts nothing.
    testing::Table_Window other_view;
    testing::Fake_Timer other_timer;
    testing::Window_Side other(machine, other_view, boxes, wait, other_timer);
    other.service.Start_Stop_Service();
    EXPECT_EQ(other.service.Service_Elsewhere(), machine.Unit_Process());
    EXPECT_EQ(other_view.Text(Control::Start_Service), "Stop DNS");
    EXPECT_EQ(other.service.Service_Process(), 0);

    // Closing the windows leaves it serving.
    window->service.Window_Destroyed();
    other.service.Window_Destroyed();
    EXPECT_EQ(machine.Server(), record->server_pid);
    EXPECT_EQ(machine.Answer(), "127.0.0.1");
}

// Each case checks the message box text it ends with, in English or the other language, and that
// nothing was started: the window stays at Start DNS and no server runs.
TEST_F(BackgroundService, SaysWhyItCouldNotInBothLanguagesAndChangesNothingOnNo) {
    struct Case {
        const char* name;
        std::string language;
        const char* state;   // "" for no unit
        const char* refuse;  // what the manager says to every call, "" for nothing
        bool start_fails;
        bool no_systemctl;
        Message_Answer answer;
        std::vector<std::string> calls;
        std::string box;  // what the last box begins with
    };
    const Case cases[] = {
        {"no systemd",
         "EN",
         "disabled",
         "",
         false,
         true,
         Message_Answer::Yes,
         {},
         "This computer has no systemd (systemctl is missing)"},
        {"no systemd, Chinese",
         "SC",
         "disabled",
         "",
         false,
         true,
         Message_Answer::Yes,
         {},
         "本机没有 systemd"},
        {"no user manager",
         "EN",
         "disabled",
         "Failed to connect to bus: No medium found",
         false,
         false,
         Message_Answer::Yes,
         {"--user is-enabled velkor-consoles-dns"},
         "The background service cannot be turned on or off: systemctl --user could not reach "
         "your user's service manager (it said: Failed to connect to bus: No medium found)."},
        {"no unit",
         "EN",
         "",
         "",
         false,
         false,
         Message_Answer::Yes,
         {"--user is-enabled velkor-consoles-dns"},
         "The background service is not installed: the unit velkor-consoles-dns.service comes "
         "with the tool's package"},
        {"answered no",
         "EN",
         "disabled",
         "",
         false,
         false,
         Message_Answer::No,
         {"--user is-enabled velkor-consoles-dns"},
         "Turn the background service on?"},
        {"the start fails",
         "EN",
         "disabled",
         "",
         true,
         false,
         Message_Answer::Yes,
         {"--user is-enabled velkor-consoles-dns", "--user enable --now velkor-consoles-dns"},
         "The background service could not be turned on: systemctl --user enable --now "
         "velkor-consoles-dns failed (Created symlink default.target.wants/"
         "velkor-consoles-dns.service. Job for velkor-consoles-dns.service failed because the "
         "control process exited with error code.). journalctl --user -u velkor-consoles-dns "
         "tells why."},
        {"the start fails, Chinese",
         "SC",
         "disabled",
         "",
         true,
         false,
         Message_Answer::Yes,
         {"--user is-enabled velkor-consoles-dns", "--user enable --now velkor-consoles-dns"},
         "无法开启后台服务: systemctl --user enable --now velkor-consoles-dns 失败"},
    };
    for (const Case& c : cases) {
        // Every case starts without these files and writes only the ones it names, so no case sees
        // another's state or calls.
        for (const char* file :
             {"systemctl.log", "unit.state", "unit.refuse", "unit.start_fails"}) {
            std::filesystem::remove(machine.root / file);
        }
        // An empty state writes no unit.state file, which is the case of a unit that is not
        // installed.
        if (*c.state != '\0') {
            machine.Write(machine.root / "unit.state", std::string(c.state) + "\n");
        }
        if (*c.refuse != '\0') {
            machine.Write(machine.root / "unit.refuse", std::string(c.refuse) + "\n");
        }
        if (c.start_fails) {
            machine.Write(machine.root / "unit.start_fails", "");
        }
        const std::filesystem::path program = systemctl;
        // The path is cleared only for the case without systemctl and restored right after
        // Command, so later cases find the program again.
        if (c.no_systemctl) {
            systemctl.clear();
        }
        // The answer to the Yes/No question; with No the last box is the question itself and no
        // enable call follows.
        boxes.next_answer(c.answer);
        Command(c.language);
        systemctl = program;
        EXPECT_EQ(Calls(), c.calls) << c.name;
        EXPECT_TRUE(Last_Box().starts_with(c.box)) << c.name << ": " << Last_Box();
        EXPECT_EQ(window->service.Service_Elsewhere(), 0) << c.name;
        EXPECT_EQ(view.Text(Control::Start_Service), "Start DNS") << c.name;
        EXPECT_EQ(machine.Server(), -1) << c.name;
    }
}

}  // namespace
}  // namespace velkor
