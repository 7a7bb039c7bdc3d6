// The speed test against a real download server in a second network namespace whose sending
// rate a token bucket shapes; and the cases that need no network.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/measure_commands.h"
#include "app/recording_view.h"
#include "delay_network/download_server.h"
#include "delay_network/network_namespace.h"
#include "measure/speed_test.h"
#include "support/http_server.h"
#include "support/sleeping_wait.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

using delay_network::Download_Server;
using delay_network::Ip;
using delay_network::Namespace_Thread;

// Records the progress bar and the window state; the IP list holds what a test puts there.
class Speed_View final : public testing::Table_Window {
  public:
    void Set_Window_Enabled(bool enabled) override {
        Table_Window::Set_Window_Enabled(enabled);
        if (!enabled) {
            ever_disabled = true;
        }
    }
    void Set_Progress(int value, int maximum) override {
        Table_Window::Set_Progress(value, maximum);
        if (value > 0 && value < maximum) {
            moved = true;
        }
    }
    bool Progress_Visible() const {
        const auto found = visible.find(Name(Control::Progress_Bar));
        return found != visible.end() && found->second;
    }

    std::vector<std::vector<std::string>>& list = rows["Listbox_1"];
    bool ever_disabled = false;
    bool moved = false;
};

TEST(SpeedText, MebibitsOfTheAverageRateWithOneDecimalBelowTen) {
    const struct {
        double bytes_per_second;
        const char* shown;
    } cases[] = {{1572864, "12 Mbps"}, {131071.9, "0.9 Mbps"}, {131072, "1.0 Mbps"},
                 {0, "0 Mbps"},        {1048575, "7.9 Mbps"},  {52428800, "400 Mbps"},
                 {104857, "0.7 Mbps"}, {1310719, "9.9 Mbps"},  {1310720, "10 Mbps"},
                 {12000, "0.0 Mbps"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Speed_Text(c.bytes_per_second), c.shown) << c.bytes_per_second;
    }
    EXPECT_EQ(Speed_Text(Speed_Result{true, 1572864, ""}, "Failed"), "12 Mbps");
    EXPECT_EQ(Speed_Text(Speed_Result{false, 0, "HTTP 403"}, "Failed"), "Failed: HTTP 403");
}

// Rows that a double click must leave alone, and URLs that fail at once.
TEST(SpeedTest, NothingWithoutSelectionOrUrlAndAFailureForUnusableUrls) {
    System_Clock clock;
    testing::Sleeping_Wait wait;
    {
        Speed_View view;
        view.list = {{"127.12.0.1", "", "7"}};
        Speed_Test_Selected_Row(view, wait, clock, "http://speed.test/file", "Checking", "Failed");
        EXPECT_EQ(view.list[0][2], "7") << "no selection";
        view.Set_Row_Selected(Control::Listbox_1, 0, true);
        Speed_Test_Selected_Row(view, wait, clock, "", "Checking", "Failed");
        EXPECT_EQ(view.list[0][2], "7") << "no speed-test URL";
        EXPECT_FALSE(view.Progress_Visible());
        EXPECT_FALSE(view.ever_disabled);
    }
    for (const char* url : {"speed.test", "http:speed.test"}) {
        Speed_View view;
        const Speed_Result result = Run_Speed_Test("127.12.0.1", url, view, wait, clock);
        EXPECT_FALSE(result.ok) << url;
        EXPECT_EQ(result.failure, "no usable URL") << url;
        EXPECT_TRUE(view.window_enabled);
        EXPECT_FALSE(view.Progress_Visible()) << "the bar is hidden again for a URL without /";
    }
    {
        // Nothing listens on this loopback port: refused, a failure in the row, never a figure.
        Speed_View view;
        view.list = {{"127.12.0.1", "", ""}};
        view.Set_Row_Selected(Control::Listbox_1, 0, true);
        Speed_Test_Selected_Row(view, wait, clock, "http://speed.test:9/file", "Checking",
                                "Failed");
        EXPECT_TRUE(view.list[0][2].starts_with("Failed: ")) << view.list[0][2];
        EXPECT_EQ(view.list[0][2].find("Mbps"), std::string::npos) << view.list[0][2];
        EXPECT_EQ(view.progress_value, 100) << "the bar ends full";
        EXPECT_TRUE(view.window_enabled);
    }
}

// Downloads from a loopback server standing in for the candidate: every connection goes to it,
// whatever host a redirect names, and a failure says why instead of giving a figure.
TEST(MeasureDownload, EveryConnectionGoesToTheCandidateAndFailuresSayWhy) {
    const std::string candidate = "127.0.0.61";
    testing::Http_Server server(candidate);
    testing::Http_Server other_port(candidate);
    const std::string body(256 * 1024, 'x');
    const std::string port = std::to_string(server.Port());
    server.Serve("/moved",
                 testing::Http_Response::Redirect(
                     "http://cdn.elsewhere.test:" + std::to_string(other_port.Port()) + "/file"));
    other_port.Serve("/file", testing::Http_Response::Text(body, "application/octet-stream"));
    server.Serve("/forbidden", testing::Http_Response::Status(403, "no"));
    server.Serve("/empty", testing::Http_Response::Text(""));
    System_Clock clock;
    const struct {
        const char* path;
        bool ok;
        const char* failure;
    } cases[] = {
        {"/moved", true, ""},
        {"/forbidden", false, "HTTP 403"},
        {"/empty", false, "no data"},
    };
    for (const auto& c : cases) {
        const Speed_Result result =
            Measure_Download(candidate, "http://speed.rule.test:" + port + c.path, 3000, clock, {});
        EXPECT_EQ(result.ok, c.ok) << c.path << ": " << result.failure;
        EXPECT_EQ(result.failure, c.failure) << c.path;
        EXPECT_EQ(result.ok, result.bytes_per_second > 0) << c.path;
    }
    // The redirect named another host on another port: the candidate served the body, asked
    // for that host.
    const std::vector<testing::Recorded_Request> followed = other_port.Requests();
    ASSERT_EQ(followed.size(), 1U);
    EXPECT_EQ(followed[0].target, "/file");
    EXPECT_EQ(followed[0].Header("Host"),
              "cdn.elsewhere.test:" + std::to_string(other_port.Port()));
    EXPECT_EQ(server.Requests().front().Header("Host"), "speed.rule.test:" + port);

    // A stop asked for by the caller is a failure too, never a figure.
    server.Serve("/slow", testing::Http_Response::Text(body).After(std::chrono::seconds(2)));
    const Speed_Result stopped =
        Measure_Download(candidate, "http://speed.rule.test:" + port + "/slow", 3000, clock,
                         [](std::int64_t elapsed_ms) { return elapsed_ms < 200; });
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.failure, "stopped");
}

// Server side 10.12.1.2 in its own namespace, shaped to `k_rate_mbit`; this process at
// 10.12.1.1 in a private namespace.
class ShapedSpeedTest : public ::testing::Test {
  protected:
    static constexpr int k_rate_mbit = 16;

    void SetUp() override {
        const std::string why = delay_network::Enter_Private_Namespace();
        if (!why.empty()) {
            GTEST_SKIP() << "needs root for network namespaces and tc: " << why;
        }
        server_side_ = std::make_unique<Namespace_Thread>();
        ASSERT_EQ(server_side_->error(), "");
        const std::string peer = std::to_string(server_side_->Thread_Id());
        ASSERT_EQ(
            Ip({"link", "add", "vm12s0", "type", "veth", "peer", "name", "vm12s1", "netns", peer}),
            "");
        ASSERT_EQ(Ip({"addr", "add", "10.12.1.1/24", "dev", "vm12s0"}), "");
        ASSERT_EQ(Ip({"link", "set", "vm12s0", "up"}), "");
        std::string failed;
        server_side_->Run([&] {
            failed += Ip({"addr", "add", "10.12.1.2/24", "dev", "vm12s1"});
            failed += Ip({"link", "set", "vm12s1", "up"});
            failed += delay_network::Run_Command(
                "/usr/sbin/tc",
                {"qdisc", "add", "dev", "vm12s1", "root", "tbf", "rate",
                 std::to_string(k_rate_mbit) + "mbit", "burst", "32kb", "latency", "100ms"});
            http_ = std::make_unique<Download_Server>("10.12.1.2", 8080, "", 3'000'000);
            https_ = std::make_unique<Download_Server>("10.12.1.2", 8443, "speed.example.test",
                                                       1'000'000'000);
        });
        ASSERT_EQ(failed, "");
        ASSERT_EQ(http_->error(), "");
        ASSERT_EQ(https_->error(), "");
    }

    void TearDown() override {
        if (server_side_) {
            server_side_->Run([&] {
                http_.reset();
                https_.reset();
            });
        }
    }

    // What the formula gives for the TCP payload that the shaper lets through: it counts
    // 1514-byte frames carrying 1448 bytes each.
    static std::int64_t Expected_Mbps() {
        const double payload = k_rate_mbit * 1e6 / 8 * 1448 / 1514;
        return Leading_Number(Speed_Text(payload));
    }

    // The average counts the connection and handshake time too, which a loaded machine running
    // sanitized code stretches; the shaper caps it from above. (bench/measure has the exact
    // comparison.)
    static void Expect_Shaped_Rate(std::int64_t mbps, const std::string& shown) {
        EXPECT_GE(mbps, Expected_Mbps() * 8 / 10) << shown;
        EXPECT_LE(mbps, Expected_Mbps() + 1) << shown;
    }

    std::unique_ptr<Namespace_Thread> server_side_;
    std::unique_ptr<Download_Server> http_;
    std::unique_ptr<Download_Server> https_;
};

// The URL names port 8080 while the rule's port is 80: the pin must follow the URL's port,
// since "speed.example.test" resolves nowhere else.
TEST_F(ShapedSpeedTest, HttpDownloadShowsTheShapedRateFromTheRowsAddress) {
    std::vector<std::string> log;
    testing::Recording_View window(log);
    window.Add_Row(Control::Listbox_1, "10.12.1.2");
    window.Set_Row_Selected(Control::Listbox_1, 0, true);
    App_State state;
    state.current_rule.port = 80;
    state.current_rule.speedtest_url = "http://speed.example.test:8080/file.bin";
    state.held_texts.process = "Checking";
    testing::Sleeping_Wait wait;
    System_Clock clock;
    Listbox_1_Double_Clicked(state, window, wait, clock);

    const std::string shown = window.Cell(Control::Listbox_1, 0, 2);
    const std::int64_t mbps = Leading_Number(shown);
    EXPECT_EQ(shown, std::to_string(mbps) + " Mbps");
    Expect_Shaped_Rate(mbps, shown);
    EXPECT_EQ(http_->Hosts(), std::vector<std::string>{"speed.example.test:8080"});
    EXPECT_EQ(window.progress_value, 100);
    EXPECT_TRUE(window.visible["进度条1"]);
    EXPECT_TRUE(window.window_enabled);
    EXPECT_NE(std::find(log.begin(), log.end(), "disable window"), log.end());
    EXPECT_GT(wait.events_processed, 5) << "events processed during the transfer";
}

// A download longer than 5 s over HTTPS is stopped there and shows its average.
TEST_F(ShapedSpeedTest, HttpsDownloadIsCutAtFiveSecondsWithItsAverage) {
    Speed_View view;
    testing::Sleeping_Wait wait;
    System_Clock clock;
    const auto start = std::chrono::steady_clock::now();
    const Speed_Result result =
        Run_Speed_Test("10.12.1.2", "https://speed.example.test:8443/big.bin", view, wait, clock);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(result.ok) << result.failure;
    const std::string shown = Speed_Text(result.bytes_per_second);
    const std::int64_t mbps = Leading_Number(shown);
    Expect_Shaped_Rate(mbps, shown);
    // Cut at the limit, not before; the gigabyte behind it would take minutes at this rate, so
    // ten times the limit tells a cut from none.
    EXPECT_GE(took, std::chrono::milliseconds(k_speed_test_limit_ms));
    EXPECT_LT(took, std::chrono::milliseconds(k_speed_test_limit_ms * 10));
    EXPECT_TRUE(view.moved) << "the bar moved during the transfer";
    EXPECT_EQ(view.progress_value, 100);
    EXPECT_EQ(https_->Hosts(), std::vector<std::string>{"speed.example.test:8443"});
}

}  // namespace
}  // namespace velkor
