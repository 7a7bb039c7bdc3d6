// The DNS service without the window as its own process (serve_driver runs what --serve runs)
// against the real server program, a loopback catalogue and real DNS questions, in a private
// network namespace (root): bad input refused with one line and nothing changed on disk, the
// rule served, SIGTERM and a kill leaving no server, a restart after a failure serving again,
// one service per user, and the re-checks replacing a dead address.
#include "app/headless_service.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <netinet/in.h>

#include "app/serve_fixture.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using testing::Await;
using testing::k_serve_domain;
using Steady = std::chrono::steady_clock;

// Only "--serve" on its own chooses Serve. Extra words beside it give Usage. A near spelling such
// as "--serv" is not recognised and leaves the window road.
TEST(ServeArguments, OnlyServeAloneRunsTheServiceAndTheWindowKeepsItsOwn) {
    const struct {
        std::vector<std::string> arguments;
        Program_Road road;
    } cases[] = {
        {{}, Program_Road::Window},
        {{"-platform", "offscreen"}, Program_Road::Window},
        {{"--serve"}, Program_Road::Serve},
        {{"--serve", "now"}, Program_Road::Usage},
        {{"-platform", "offscreen", "--serve"}, Program_Road::Usage},
        {{"--serv"}, Program_Road::Window},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Road_From_Arguments(c.arguments), c.road)
            << ::testing::PrintToString(c.arguments);
    }
}

class HeadlessService : public ::testing::Test {
  protected:
    void SetUp() override {
        // A non-empty reason means the machine could not be prepared, and the test is skipped.
        if (std::string why = machine.Prepare(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }

    // Starts the service and waits until it serves; the time it took, or none.
    std::optional<long> Start_Serving(const std::string& locale = "C") {
        // The start time is taken before launch, so the time reported includes starting the
        // process.
        const auto start = Steady::now();
        pid = machine.Start(locale);
        return machine.Await_Ready(start, 30s);
    }

    testing::Serve_Fixture machine;
    pid_t pid = 0;
};

// A listener on the namespace's 127.0.0.1:53, as another DNS server would hold it.
class Port_53_Holder {
  public:
    // SOCK_CLOEXEC keeps the socket out of any program started by exec. listening_ is true only
    // when both bind and listen succeeded.
    Port_53_Holder() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     listen(fd_, 4) == 0;
    }
    ~Port_53_Holder() { close(fd_); }
    bool listening() const { return listening_; }

  private:
    int fd_ = -1;
    bool listening_ = false;
};

TEST_F(HeadlessService, BadInputIsOneLineANonZeroExitAndNothingChangedOnDisk) {
    const std::string rule = std::string("127.0.0.1 \t") + k_serve_domain + " \t#Serve rule\r\n";
    // These are the smallest settings the cases treat as valid: a listen address and resolver 1.
    const std::string settings =
        "[Velkor]\r\nListen_IP=2\r\nListen_IP_Address=127.0.0.1\r\nUpStream_DNS=1\r\n";
    const struct {
        const char* name;
        std::optional<std::string> settings;  // none: no file
        std::optional<std::string> hosts;
        bool hold_port = false;
        // Input errors end with status 4, and a held port 53 ends with status 1.
        int status;
        const char* line;  // what the one line begins with
    } cases[] = {
        {"no settings file", std::nullopt, rule, false, 4, "No settings file: "},
        {"a broken settings file",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0garbage",
                     16),
         rule, false, 4, "The settings file "},
        {"no listen address chosen", "[Velkor]\r\nListen_IP=0\r\nUpStream_DNS=1\r\n", rule, false,
         4, "The settings file "},
        {"no resolver chosen", "[Velkor]\r\nListen_IP_Address=127.0.0.1\r\n", rule, false, 4,
         "The settings file "},
        {"no active rules file", settings, std::nullopt, false, 4, "No active rules: "},
        {"no active rules in it", settings, "# cleared\r\n", false, 4, "No active rules in "},
        {"a corrupt active rules file", settings, rule + "\x01\xff\xfe garbage\r\n", false, 4,
         "The active rules file "},
        {"a resolver the catalogue lacks",
         "[Velkor]\r\nListen_IP_Address=127.0.0.1\r\nUpStream_DNS=9\r\n", rule, false, 4,
         "The settings file "},
        {"port 53 held", settings, rule, true, 1,
         "Error: DNS port 53 is occupied,can't listen on interface IP [ 127.0.0.1 ]"},
    };
    for (const auto& c : cases) {
        // Each case gets an empty files folder and writes only what it names.
        std::filesystem::remove_all(machine.files);
        std::filesystem::create_directories(machine.files);
        if (c.settings) {
            machine.Write(machine.files / "Velkor_Consoles_DNS.ini", *c.settings);
        }
        if (c.hosts) {
            machine.Write(machine.files / "Velkor_Consoles_DNS.hosts", *c.hosts);
        }
        // The holder lives in an optional, so its socket is closed at the end of the iteration,
        // before the next case.
        std::optional<Port_53_Holder> holder;
        if (c.hold_port) {
            holder.emplace();
            ASSERT_TRUE(holder->listening());
        }
        // This is a snapshot of the files before the start. It is compared after the exit to show
        // nothing on disk changed.
        const auto before = machine.Files_Now();
        const pid_t run = machine.Start();
        const std::optional<int> status = machine.Exit_Status(run, 30s);
        ASSERT_TRUE(status.has_value()) << c.name << ": it did not end";
        EXPECT_EQ(*status, c.status) << c.name;
        const std::vector<std::string> lines = machine.Last_Lines();
        ASSERT_EQ(lines.size(), 1U) << c.name << ": " << ::testing::PrintToString(lines);
        EXPECT_TRUE(lines[0].starts_with(c.line)) << c.name << ": " << lines[0];
        EXPECT_EQ(machine.Files_Now(), before) << c.name;
        // Server() returning -1 means no DNS server process is left.
        EXPECT_EQ(machine.Server(), -1) << c.name;
    }
}

TEST_F(HeadlessService, ServesTheRuleAndSigtermLeavesNoServerWithinASecond) {
    machine.Write_Settings();
    machine.Write_Hosts("127.0.0.1");
    const std::optional<long> ready_ms = Start_Serving();
    ASSERT_TRUE(ready_ms.has_value()) << ::testing::PrintToString(machine.Lines());
    std::cout << "start to serving: " << *ready_ms << " ms\n";
    EXPECT_EQ(machine.Answer(), "127.0.0.1");
    const std::vector<std::string> lines = machine.Lines();
    ASSERT_EQ(lines.size(), 2U) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Done: The DNS service is running.");
    EXPECT_TRUE(lines[1].starts_with("Serving on 127.0.0.1, forwarding to Lab upstream, from "))
        << lines[1];
    const int server = machine.Server();
    ASSERT_NE(server, -1);

    // The mark tells the other copies who serves what.
    const std::optional<Service_Record> record = Service_Mark(machine.runtime).Other();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->pid, pid);
    EXPECT_EQ(record->holder, Service_Holder::Background);
    EXPECT_TRUE(record->serving);
    EXPECT_EQ(record->server_pid, server);
    EXPECT_EQ(record->listen_address, "127.0.0.1");

    // An apply in the files folder reaches the server at once.
    machine.Write_Hosts("192.0.2.7");
    EXPECT_TRUE(Await([&] { return machine.Answer() == "192.0.2.7"; }, 2s));

    const auto stop = Steady::now();
    kill(pid, SIGTERM);
    // SIGTERM must end the server within a second and the service with status 0. The timing is
    // printed for the log.
    ASSERT_TRUE(Await([&] { return machine.Server() == -1; }, 1s))
        << "a server is left a second after SIGTERM";
    EXPECT_EQ(machine.Exit_Status(pid, 5s), 0);
    std::cout << "SIGTERM to no server: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - stop).count()
              << " ms\n";
    EXPECT_EQ(machine.Lines().back(), "Stopped.");
    // A clean stop removes the mark.
    EXPECT_FALSE(Service_Mark(machine.runtime).Other().has_value());
}

TEST_F(HeadlessService, AKilledServiceLeavesNoServerAndOneThatFailedServesAgainOnRestart) {
    machine.Write_Settings();
    machine.Write_Hosts("127.0.0.1");
    ASSERT_TRUE(Start_Serving().has_value()) << ::testing::PrintToString(machine.Lines());
    // SIGKILL gives the service no chance to clean up, yet its server is still expected gone
    // within a second.
    kill(pid, SIGKILL);
    EXPECT_TRUE(Await([&] { return machine.Server() == -1; }, 1s))
        << "a server is left a second after the service was killed";
    // This only reaps the killed service. Its status is not checked.
    machine.Exit_Status(pid, 5s);

    // A failure: the server ends under the service, which ends with status 1 (its unit then
    // starts it again).
    ASSERT_TRUE(Start_Serving().has_value()) << ::testing::PrintToString(machine.Lines(1));
    const int server = machine.Server();
    ASSERT_NE(server, -1);
    // The server is killed out from under the service, which must end with status 1 and a line
    // naming that server's process.
    kill(server, SIGKILL);
    EXPECT_EQ(machine.Exit_Status(pid, 15s), 1);
    EXPECT_TRUE(machine.Lines(1).back().starts_with("The DNS server (process " +
                                                    std::to_string(server) + ") has ended"))
        << machine.Lines(1).back();
    ASSERT_TRUE(Start_Serving().has_value()) << ::testing::PrintToString(machine.Lines(2));
    EXPECT_EQ(machine.Answer(), "127.0.0.1");
}

TEST_F(HeadlessService, ACatalogueWithoutTheServiceTextsStillServesAndStops) {
    std::string catalogue = machine.Catalogue_Text();
    // Everything before the [DNS_UPStream] section is cut, so the catalogue keeps its resolvers
    // but loses the texts ahead of them.
    catalogue.erase(0, catalogue.find("[DNS_UPStream]"));
    machine.web->Serve("/console_rules.ini", testing::Http_Response::Text(catalogue));
    machine.Write_Settings();
    machine.Write_Hosts("127.0.0.1");
    ASSERT_TRUE(Start_Serving().has_value()) << ::testing::PrintToString(machine.Lines());
    EXPECT_EQ(machine.Answer(), "127.0.0.1");
    kill(pid, SIGTERM);
    EXPECT_EQ(machine.Exit_Status(pid, 5s), 0);
    EXPECT_EQ(machine.Server(), -1);
}

TEST_F(HeadlessService, ASecondCopyDoesNotStartBesideTheFirstInEitherLanguage) {
    machine.Write_Settings();
    machine.Write_Hosts("127.0.0.1");
    ASSERT_TRUE(Start_Serving().has_value());
    const int server = machine.Server();
    const struct {
        const char* locale;
        std::string line;
    } cases[] = {
        {"C", "The DNS service of this user already runs in the background (process " +
                  std::to_string(pid) + ") on 127.0.0.1; a second one is not started."},
        {"zh_CN.UTF-8", "本用户的DNS服务已在后台(进程 " + std::to_string(pid) +
                            ")运行, 监听 127.0.0.1; 不会再启动第二个。"},
    };
    std::size_t index = 1;
    for (const auto& c : cases) {
        const pid_t second = machine.Start(c.locale);
        // A second copy ends with status 3 and prints one line in the locale's language naming the
        // first copy's process and address.
        EXPECT_EQ(machine.Exit_Status(second, 10s), 3) << c.locale;
        EXPECT_EQ(machine.Lines(index++), std::vector<std::string>{c.line}) << c.locale;
    }
    // The first copy's server is still the same process and still answers.
    EXPECT_EQ(machine.Server(), server) << "the first one's server serves on";
    EXPECT_EQ(machine.Answer(), "127.0.0.1");
}

TEST_F(HeadlessService, TheRechecksReplaceADeadAddressAndSayWhat) {
    // Recheck_Seconds=1 makes the re-checks come each second, so two failed checks in a row fall
    // well within the 20 seconds allowed.
    machine.Write_Settings("Recheck_Seconds=1\r\n");
    machine.Write_Hosts("10.99.0.1");  // no route reaches it: every probe is lost
    ASSERT_TRUE(Start_Serving().has_value()) << ::testing::PrintToString(machine.Lines());
    EXPECT_EQ(machine.Answer(), "10.99.0.1");
    ASSERT_TRUE(Await([&] { return machine.Answer() == "127.0.0.1"; }, 20s))
        << ::testing::PrintToString(machine.Lines());
    const std::vector<std::string> lines = machine.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with(
            "Re-check: replaced 10.99.0.1 with 127.0.0.1 for Serve rule: 10.99.0.1 lost every "
            "probe of 2 checks in a row");
    })) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace velkor
