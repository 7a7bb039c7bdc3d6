// The start-up window on the offscreen platform: shown while the catalogue sources are tried,
// naming each, and its Quit button ending a start-up that waits on a silent source.
#include "ui/start_up_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>

#include "catalogue/catalogue_loading.h"
#include "catalogue/cipher.h"
#include "net/event_loop_page_fetcher.h"
#include "qt_application.h"
#include "support/fake_message_box.h"
#include "support/http_server.h"
#include "ui/qt_event_runner.h"

namespace velkor {
namespace {

// The pass phrase both enciphers the addresses built in Addresses and is handed to Load_Catalogue,
// so the loader deciphers them with the same phrase; the two uses must match.
const std::string k_pass_phrase = "T3stKey";

// Notes what the start-up window says whenever a box comes up.
class Box_Recorder final : public Message_Box_Service {
  public:
    // Keeps only a reference, so the window must outlive the recorder; in the test both live on
    // the stack, with the window declared first.
    explicit Box_Recorder(const Start_Up_Window& window) : window_(window) {}
    Message_Answer Show(const std::string& text, const std::string&, Message_Icon,
                        Message_Buttons) override {
        // Each entry pairs the window's text at the moment the box comes up with the box's own
        // text, joined by " | ", so the test sees which source the window named when each notice
        // appeared.
        seen.push_back(window_.Text() + " | " + text);
        // Answering Ok lets the loader go on to the next source rather than stop.
        return Message_Answer::Ok;
    }
    std::vector<std::string> seen;

  private:
    const Start_Up_Window& window_;
};

class StartUpWindow : public testing::With_Qt_Application, public ::testing::Test {
  protected:
    // The three paths become server addresses enciphered with the test phrase, in the order
    // primary, first backup, second backup.
    Catalogue_Addresses Addresses(const char* primary, const char* first, const char* second) {
        return {Encipher_Text(server.Url(primary), k_pass_phrase),
                Encipher_Text(server.Url(first), k_pass_phrase),
                Encipher_Text(server.Url(second), k_pass_phrase)};
    }

    testing::Http_Server server;
    Http_Page_Fetcher http;
    // Wrapping the HTTP fetcher in the event-loop fetcher keeps Qt events running while a fetch
    // waits, which lets the window repaint and the poll timer in the silent-source test fire
    // mid-fetch.
    Event_Loop_Page_Fetcher fetcher{http, Run_Handling_Qt_Events};
    Ini_Text catalogue;
};

TEST_F(StartUpWindow, NamesEachSourceAsItIsTriedBesideTheNotices) {
    // Only /second.ini is served and /down has no handler, so both earlier tries fail and the load
    // reaches the second backup.
    server.Serve("/second.ini", testing::Http_Response::Text("[velkor]\nk=v\n#end_velkor\n"));
    Start_Up_Window window("EN");
    window.show();
    EXPECT_EQ(window.Text(), "Starting...");
    Box_Recorder boxes(window);
    // Passing the window lets Load_Catalogue set its text before each source it tries.
    const Catalogue_Load_Outcome outcome =
        Load_Catalogue(catalogue, Addresses("/down", "/down", "/second.ini"), "EN", boxes, fetcher,
                       k_pass_phrase, {}, &window);
    EXPECT_TRUE(outcome.loaded);
    EXPECT_EQ(catalogue.Get_Value("velkor", "k"), "v");
    EXPECT_EQ(boxes.seen,
              (std::vector<std::string>{
                  "Loading the rules from the source... | Source data load failed, will use "
                  "backup source[1] ... Click ok to continue!",
                  "Loading the rules from backup source[1]... | Backup source[1] data load "
                  "failed, will use backup source[2] ... Click ok to continue!"}));
    // After success the window still names the last source it tried; Finish then hides it, and
    // nothing has asked to quit.
    EXPECT_EQ(window.Text(), "Loading the rules from backup source[2]...");
    EXPECT_TRUE(window.isVisible());
    window.Finish();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.Quit_Requested());
}

TEST_F(StartUpWindow, QuitEndsTheWaitOnASilentSourceWithoutAnyNotice) {
    // The silent source holds the request open, so only Quit can end the wait quickly.
    server.Serve("/silent.ini", testing::Http_Response::Never_Answer());
    Start_Up_Window window("SC");
    window.show();
    auto* quit = window.findChild<QPushButton*>(QStringLiteral("Start_Up_Quit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("退出"));

    // While the fetch waits, the window keeps answering: it names the source, and takes the
    // click on Quit.
    std::string said;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        // The timer fires every 20 ms; it waits until the server has recorded the request, so the
        // click lands while the fetch is pending, and stops first so it clicks only once.
        if (server.Requests().empty()) {
            return;  // not yet waiting on the source
        }
        poll.stop();
        said = window.Text();
        QTest::mouseClick(quit, Qt::LeftButton);
    });
    poll.start(20);
    testing::Fake_Message_Box boxes;
    const auto started = std::chrono::steady_clock::now();
    const Catalogue_Load_Outcome outcome =
        Load_Catalogue(catalogue, Addresses("/silent.ini", "/silent.ini", "/silent.ini"), "SC",
                       boxes, fetcher, k_pass_phrase, {}, &window);
    EXPECT_EQ(said, "正在从源站读取规则数据...");
    EXPECT_TRUE(outcome.quit);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_TRUE(boxes.shown.empty());
    // A single request: after Quit none of the backup addresses is tried, though all three point
    // at the same silent path.
    EXPECT_EQ(server.Requests().size(), 1u);
    // Well before the 10 s the silent source would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(window.Text(), "正在退出...");
}

TEST_F(StartUpWindow, ClosingItCountsAsQuit) {
    Start_Up_Window window("EN");
    window.show();
    // Closing goes through the window's close handling, which marks the quit request just as the
    // button does.
    window.close();
    EXPECT_TRUE(window.Quit_Requested());
}

}  // namespace
}  // namespace velkor
