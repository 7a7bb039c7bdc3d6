// The DNS service with the real server program as its child, a real hosts file, dig queries,
// dnsmasq as the upstream and as a program holding port 53, and the real process and TCP
// tables. Runs as root (port 53); the server is copied under a name of this test's own, so
// that finding and ending it by name never touches another server on the machine.
#include "dns/dns_service.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/dns_service_wiring.h"
#include "app/recording_view.h"
#include "dns/port53_check.h"
#include "dns/server_output_log.h"
#include "dnsmasq.h"
#include "platform/tcp_probe.h"
#include "support/await.h"
#include "support/fake_message_box.h"
#include "support/fake_timer.h"
#include "support/loopback_up.h"
#include "support/run_program.h"
#include "support/sleeping_wait.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// Addresses of this test's range: 127.9.<from the process ID>.<a count>.
std::string Fresh_Address() {
    static int count = 0;
    ++count;
    return "127.9." + std::to_string(getpid() % 180 + 10) + "." + std::to_string(count % 250 + 1);
}

// The own addresses a console would use: here the test's listen address.
class One_Address final : public Local_Addresses {
  public:
    explicit One_Address(std::string address) : address_(std::move(address)) {}
    std::optional<std::vector<std::string>> Host_Name_Addresses() override {
        return std::vector<std::string>{address_};
    }
    // An empty table leaves the host-name list as the only source of own addresses.
    std::vector<std::string> Address_Table_Addresses() override { return {}; }

  private:
    std::string address_;
};

// What the conflict message names of a dnsmasq child of this test.
Socket_Row Dnsmasq_Holder(int pid) {
    Socket_Row row;
    row.owner_pid = pid;
    row.owner_uid = 0;
    row.owner_user = "root";
    row.owner_program = "dnsmasq";
    return row;
}

std::string Dig(const std::string& server, const std::string& name) {
    Program_Run run =
        Run_Program("/usr/bin/dig", {"@" + server, "+short", "+time=2", "+tries=1", name});
    return run.out;
}

class DnsService : public ::testing::Test {
  protected:
    // The skip returns before Make, so the unique_ptr members stay null and TearDown has to check
    // them.
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root: the server listens on port 53";
        }
        // The PID in the name ties the copy to this run, so Kill_All, which searches by name, ends
        // only servers of this process.
        program_name = "vd9-" + std::to_string(getpid()) + "-Velkor_Consoles_DNS.coredns";
        std::filesystem::copy_file(VELKOR_SERVER_PROGRAM, run / program_name);
        // Every query for game.example.test in these tests expects this address unless a test
        // rewrites the file.
        run.write("Velkor_Consoles_DNS.hosts", "192.0.2.55 game.example.test\r\n");
        Make();
    }

    void TearDown() override {
        // TearDown runs even after a skip in SetUp, when processes was never made.
        if (processes) {
            Kill_All();
        }
    }

    // The service and its lists for listen address `listen` and the catalogue's resolvers.
    void Make(const std::string& resolver_targets = "") {
        // A second call, as with resolver_targets, takes new addresses and rebuilds the lists,
        // processes and service, so no state of the first build is used afterwards.
        listen = Fresh_Address();
        upstream = Fresh_Address();
        addresses = std::make_unique<One_Address>(listen);
        lists = std::make_unique<Address_Lists>(window, settings, *addresses, boxes);
        processes = std::make_unique<System_Processes>();
        // This collects the server's output, which DebugShowsTheServerOutputLive reads line by
        // line.
        processes->Set_Output_Sink([this](std::string_view bytes) { output.Append(bytes); });
        service = std::make_unique<Dns_Service>(
            Dns_Service_Services{window, *lists, boxes, wait, timer, *processes, *processes,
                                 sockets, fetcher, settings, clock, Probe_Tcp_Port},
            Dns_Service_Setup{{run.path()}, program_name});
        // The tests compare shown boxes against these exact strings, for example "Service up"
        // after a start.
        Service_Texts texts;
        texts.start_service = "Start service";
        texts.stop_service = "Stop service";
        texts.please_setting = "Please choose";
        texts.backend_close_failed = "Cannot end";
        texts.dns_service_failed = "Service failed";
        texts.dns_service_up = "Service up";
        texts.failed_to_listen = "No port";
        service->Set_Texts(texts);
        // This records one flag per launch: false normally, true when DEBUG is set to 1.
        service->on_launch = [this](bool shown) { launched_shown.push_back(shown); };
        // Each fake timer tick runs one process check; timer.Advance is the only thing that fires
        // it.
        timer.on_tick = [this] { service->Process_Check_Tick(); };

        window.Set_Text(Control::Start_Service, "Start service");
        lists->Fill_Listen_Addresses("Listen IP");
        window.Clear_Items(Control::UPSTREAM_DNS);
        window.Add_Item(Control::UPSTREAM_DNS, "Upstream DNS");
        // The one catalogue entry carries two display names and the forward target, which is the
        // dnsmasq upstream address unless a test passes its own text.
        std::string catalogue_text =
            "[DNS_UPStream]\r\nID=local\r\nlocal=Local dnsmasq|本机dnsmasq|" +
            (resolver_targets.empty() ? upstream : resolver_targets) + "\r\n";
        catalogue.Clear();
        catalogue.Load_Text(catalogue_text);
        lists->Fill_Upstream_Resolvers(catalogue, "EN");
        window.Set_Current_Index(Control::LISTEN_IP, 3);  // prompt, 0.0.0.0, 127.0.0.1, listen
        // Index 1 is the catalogue's only entry, after the "Upstream DNS" prompt at index 0.
        window.Set_Current_Index(Control::UPSTREAM_DNS, 1);
    }

    void Kill_All() {
        // Ends one process per pass until the name is no longer found, which also catches
        // leftovers not started by this service.
        for (int pid; (pid = processes->Find_Process_Id(program_name)) != -1;) {
            processes->Terminate(pid);
        }
    }

    // This is what the window must show while running: the stop caption, the timer at the check
    // period, and both lists locked while the window stays enabled.
    bool Running_State() const {
        return window.Text(Control::Start_Service) == "Stop service" &&
               timer.Period_Ms() == Dns_Service::k_process_check_ms && window.window_enabled &&
               !window.enabled.at("LISTEN_IP") && !window.enabled.at("UPSTREAM_DNS");
    }
    // This is the mirror of Running_State, plus a timer period of 0 and no process held by the
    // service.
    bool Stopped_State() const {
        return window.Text(Control::Start_Service) == "Start service" && timer.Period_Ms() == 0 &&
               window.window_enabled && window.enabled.at("LISTEN_IP") &&
               window.enabled.at("UPSTREAM_DNS") && service->Service_Process() == 0;
    }
    std::vector<std::string> Box_Texts() const {
        std::vector<std::string> texts;
        for (const Shown_Box& box : boxes.shown) {
            texts.push_back(box.text);
        }
        return texts;
    }

    // Declared first, so it exists before file uses its path and outlives every later member.
    // service, declared last, is destroyed first, before the lists and processes it was given.
    Temp_Dir run;
    std::string program_name;
    std::string listen;
    std::string upstream;
    std::vector<std::string> log;
    Recording_View window{log};
    Settings_File file{run.path()};
    Settings_File_Service_Settings settings{file};
    Fake_Message_Box boxes;
    // Records every requested wait in milliseconds; the missing-program test turns the sleeping
    // off.
    Sleeping_Wait wait;
    Fake_Timer timer;
    System_Socket_Table sockets;
    Http_Page_Fetcher fetcher;
    System_Clock clock;
    Ini_Text catalogue;
    Server_Output_Log output;
    std::vector<bool> launched_shown;
    std::unique_ptr<One_Address> addresses;
    std::unique_ptr<Address_Lists> lists;
    std::unique_ptr<System_Processes> processes;
    std::unique_ptr<Dns_Service> service;
};

TEST_F(DnsService, StartsAnswersFromHostsForwardsAndStops) {
    ASSERT_TRUE(Dnsmasq::Installed());
    // --bind-interfaces keeps dnsmasq to the upstream address only. The --address rule gives the
    // service a name that only the upstream can answer.
    Dnsmasq resolver({"--listen-address=" + upstream, "--bind-interfaces",
                      "--address=/elsewhere.example.test/198.51.100.7"},
                     upstream);
    ASSERT_TRUE(resolver.running());

    service->Start_Stop_Service();
    ASSERT_EQ(Box_Texts(), std::vector<std::string>{"Service up"});
    EXPECT_EQ(boxes.shown[0].title, "Done");
    EXPECT_TRUE(Running_State());
    // Service_Process must name the very process the name search finds.
    int server = service->Service_Process();
    EXPECT_EQ(processes->Find_Process_Id(program_name), server);
    // The written configuration must equal the text derived from the listen address, upstream
    // address and ready port.
    EXPECT_EQ(Temp_Dir::read(run / "Velkor_Consoles_DNS.config"),
              Server_Config_Text(listen, upstream, service->Ready_Port()));
    EXPECT_EQ(launched_shown, std::vector<bool>{false});

    // This answer comes from the hosts file.
    EXPECT_EQ(Dig(listen, "game.example.test"), "192.0.2.55\n");
    // This answer is forwarded to dnsmasq.
    EXPECT_EQ(Dig(listen, "elsewhere.example.test"), "198.51.100.7\n");
    // The hosts file is read again while the server runs: a later apply needs no restart.
    run.write("Velkor_Consoles_DNS.hosts", "192.0.2.66 game.example.test\r\n");
    EXPECT_TRUE(Await([&] { return Dig(listen, "game.example.test") == "192.0.2.66\n"; }));

    // A second call on a running service stops it.
    service->Start_Stop_Service();
    EXPECT_TRUE(Stopped_State());
    EXPECT_EQ(processes->Find_Process_Id(program_name), -1);
    EXPECT_FALSE(processes->Exists(server));
    // A stop shows no box, so the count stays at the single start message.
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(DnsService, LeftoverServerIsEndedBeforeANewStart) {
    // A server of an earlier run of the tool, on an address of its own.
    std::string earlier = Fresh_Address();
    run.write("earlier.config",
              ".:53 {\r\n    bind " + earlier + "\r\n    hosts Velkor_Consoles_DNS.hosts\r\n}");
    System_Processes earlier_tool;
    // A separate System_Processes starts it, so the service's own instance holds no record of it.
    // Only the copied program's name links the two.
    int leftover =
        earlier_tool.Launch({run / program_name, run.path(), {"-conf", "earlier.config"}, false});
    ASSERT_GT(leftover, 0);
    // Start only once the leftover listens, so the test covers a server that is really up.
    ASSERT_TRUE(Await([&] { return Probe_Tcp_Port(earlier, 53); }));

    service->Start_Stop_Service();
    EXPECT_TRUE(Running_State());
    EXPECT_FALSE(earlier_tool.Exists(leftover));
    EXPECT_NE(service->Service_Process(), leftover);
    EXPECT_EQ(processes->Find_Process_Id(program_name), service->Service_Process());
}

TEST_F(DnsService, ServerKilledByHandReturnsToStoppedAtTheNextCheck) {
    service->Start_Stop_Service();
    ASSERT_TRUE(Running_State());
    int server = service->Service_Process();
    // The kill comes from outside the service, so only the periodic check can notice it.
    kill(server, SIGKILL);
    // The process table shows the main thread a zombie while the server's other threads are
    // still ending; the check sees the end once the whole process can be waited for.
    ASSERT_TRUE(Await([&] { return !processes->Running(server); }));
    int shown = static_cast<int>(boxes.shown.size());
    // One check period fires exactly one tick.
    timer.Advance(Dns_Service::k_process_check_ms);
    EXPECT_TRUE(Stopped_State()) << window.Text(Control::Start_Service) << " " << timer.Period_Ms()
                                 << " " << service->Service_Process();
    // An end noticed by the check returns to Stopped_State silently.
    EXPECT_EQ(static_cast<int>(boxes.shown.size()), shown) << "no message";
}

TEST_F(DnsService, ClosingTheWindowLeavesNoServer) {
    service->Start_Stop_Service();
    ASSERT_TRUE(Running_State());
    int server = service->Service_Process();
    // Closing the window must end the server without any Start_Stop_Service call.
    service->Window_Destroyed();
    EXPECT_FALSE(processes->Exists(server));
    EXPECT_EQ(processes->Find_Process_Id(program_name), -1);
}

TEST_F(DnsService, MissingServerProgramFailsAfterFiveAttempts) {
    std::filesystem::remove(run / program_name);
    // Waits are still recorded, but the five failed attempts take no real time.
    wait.sleep = false;
    service->Start_Stop_Service();
    EXPECT_EQ(Box_Texts(),
              std::vector<std::string>{"Service failed\r\n\r\nThe DNS server program " +
                                       (run / program_name).string() + " could not be run."});
    EXPECT_EQ(boxes.shown[0].title, "Failure");
    // The requested waits are compared in order and by value.
    EXPECT_EQ(wait.waits, (std::vector<int>{500, 500, 500, 500, 500, 50, 200}));
    EXPECT_TRUE(Stopped_State());
    EXPECT_TRUE(launched_shown.empty());
}

TEST_F(DnsService, PromptSelectedAsksForASetting) {
    // Index 0 is the "Upstream DNS" prompt, not a resolver.
    window.Set_Current_Index(Control::UPSTREAM_DNS, 0);
    service->Start_Stop_Service();
    EXPECT_EQ(Box_Texts(), std::vector<std::string>{"Please choose"});
    EXPECT_TRUE(Stopped_State());
    // The setting check comes before any configuration is written.
    EXPECT_FALSE(std::filesystem::exists(run / "Velkor_Consoles_DNS.config"));
}

TEST_F(DnsService, RefusedForwardTargetWritesAndStartsNothing) {
    // The newlines would close the forward block and open a new server block bound to 0.0.0.0.
    // This must be refused before any file or process exists.
    Make("223.5.5.5 {policy random}\n}\n.:53 {\n    bind 0.0.0.0");
    service->Start_Stop_Service();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "The upstream resolver \"Local dnsmasq\" (catalogue entry \"local\") has a forward "
              "target the DNS server cannot take: it holds a line break.\r\nThe DNS service was "
              "not started.");
    EXPECT_EQ(boxes.shown[0].title, "Error");
    EXPECT_TRUE(Stopped_State());
    EXPECT_FALSE(std::filesystem::exists(run / "Velkor_Consoles_DNS.config"));
    EXPECT_EQ(processes->Find_Process_Id(program_name), -1);
}

// The option block a catalogue writes on one line is taken by the real server.
TEST_F(DnsService, OptionBlockOnOneLineStartsTheServer) {
    // This address is outside Fresh_Address's range, so nothing answers there. The start only
    // needs the configuration to be accepted.
    Make("127.9.250.1 {policy sequential}");
    service->Start_Stop_Service();
    EXPECT_EQ(Box_Texts(), std::vector<std::string>{"Service up"});
    // The one-line option block becomes "{", the option and "}" on CRLF lines, as
    // Reformat_Forward_Target produces.
    EXPECT_NE(Temp_Dir::read(run / "Velkor_Consoles_DNS.config")
                  .find("forward . 127.9.250.1 {\r\npolicy sequential\r\n}\r\n"),
              std::string::npos);
}

TEST_F(DnsService, DebugShowsTheServerOutputLive) {
    // The DEBUG setting makes the launch shown, as the on_launch flag records.
    file.Write("DEBUG", "1");
    service->Start_Stop_Service();
    ASSERT_TRUE(Running_State());
    EXPECT_EQ(launched_shown, std::vector<bool>{true});
    // Asked again should a loaded machine let one query time out.
    ASSERT_TRUE(Await([&] { return Dig(listen, "game.example.test") == "192.0.2.55\n"; }));
    // text gathers lines across Await rounds, so a query line seen in an early round is kept.
    std::uint64_t seen = 0;
    std::string text;
    EXPECT_TRUE(Await([&] {
        for (const std::string& line : output.Lines_Since(seen)) {
            text += line + "\n";
        }
        return text.find("\"A IN game.example.test. udp") != std::string::npos;
    })) << text;
    // The server's startup line must name the listen address.
    EXPECT_NE(text.find(".:53 on " + listen), std::string::npos) << text;
}

TEST_F(DnsService, Port53TakenOnTheListenAddressIsReportedWithItsProcess) {
    ASSERT_TRUE(Dnsmasq::Installed());
    Dnsmasq holder({"--listen-address=" + listen, "--bind-interfaces"}, listen);
    ASSERT_TRUE(holder.running());
    service->Start_Stop_Service();
    // The expected text is built from the holder's real PID, so the message must name the process
    // found in the system table.
    EXPECT_EQ(Box_Texts(), std::vector<std::string>{Port53_Conflict_Message(
                               "EN", listen, Dnsmasq_Holder(holder.pid()))});
    EXPECT_TRUE(Stopped_State());
    EXPECT_FALSE(std::filesystem::exists(run / "Velkor_Consoles_DNS.config"));
    EXPECT_EQ(processes->Find_Process_Id(program_name), -1);
}

// A listener on every address, in a network namespace of this test process so that no other
// program on the machine loses port 53.
TEST_F(DnsService, Port53TakenOnEveryAddressIsReportedForBothKindsOfListenAddress) {
    ASSERT_TRUE(Dnsmasq::Installed());
    // unshare moves this test into a fresh network namespace where only loopback exists once
    // Loopback_Up raises it. The dnsmasq child inherits the namespace.
    if (unshare(CLONE_NEWNET) != 0 || !Loopback_Up()) {
        GTEST_SKIP() << "network namespaces are not available";
    }
    Dnsmasq holder({}, "127.0.0.1");
    ASSERT_TRUE(holder.running());
    window.Set_Current_Index(Control::LISTEN_IP, 1);  // 0.0.0.0
    service->Start_Stop_Service();
    // The second attempt uses a single-address listen. Both attempts must fail, each naming the
    // address it tried.
    window.Set_Current_Index(Control::LISTEN_IP, 3);
    service->Start_Stop_Service();
    EXPECT_EQ(Box_Texts(),
              (std::vector<std::string>{
                  Port53_Conflict_Message("EN", "0.0.0.0", Dnsmasq_Holder(holder.pid())),
                  Port53_Conflict_Message("EN", listen, Dnsmasq_Holder(holder.pid()))}));
    EXPECT_TRUE(Stopped_State());
}

}  // namespace
}  // namespace velkor
