// The DNS service as the window runs it, on Windows: the Windows server program started through
// the Windows supervisor answers a query for a hosts entry on its listen address, serves a
// changed hosts file, and leaves no server when stopped or when the window closes; a server
// ended by hand shows the service stopped at the next check.
#include <gtest/gtest.h>
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/dns_service_wiring.h"
#include "app/recording_view.h"
#include "dns/dns_service.h"
#include "dns/server_output_log.h"
#include "platform/tcp_probe.h"
#include "support/await.h"
#include "support/fake_message_box.h"
#include "support/fake_timer.h"
#include "support/sleeping_wait.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// The own addresses a console would use: here the test's listen address.
class One_Address final : public Local_Addresses {
  public:
    explicit One_Address(std::string address) : address_(std::move(address)) {}
    std::optional<std::vector<std::string>> Host_Name_Addresses() override {
        return std::vector<std::string>{address_};
    }
    std::vector<std::string> Address_Table_Addresses() override { return {}; }

  private:
    std::string address_;
};

// The first IPv4 address the server at `server`:53 gives for `name` over UDP, "" for none.
std::string Query_A(const std::string& server, const std::string& name) {
    std::vector<unsigned char> query = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        query.push_back(static_cast<unsigned char>(dot - start));
        query.insert(query.end(), name.begin() + static_cast<long>(start),
                     name.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    query.insert(query.end(), {0, 0, 1, 0, 1});  // root, type A, class IN
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    DWORD timeout_ms = 2000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms),
               sizeof timeout_ms);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    inet_pton(AF_INET, server.c_str(), &to.sin_addr);
    unsigned char reply[512];
    sendto(s, reinterpret_cast<const char*>(query.data()), static_cast<int>(query.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
    const int got = recv(s, reinterpret_cast<char*>(reply), sizeof reply, 0);
    closesocket(s);
    // The answer follows the question as it was sent (the server repeats it); its name is a
    // two-byte pointer, then type, class, time to live, length and the address.
    const std::size_t answer = query.size();
    if (got < static_cast<int>(answer + 16) || (reply[7] | reply[6] << 8) == 0 ||
        reply[answer + 3] != 1 || reply[answer + 11] != 4) {
        return "";
    }
    const unsigned char* a = reply + answer + 12;
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

// An address of this test's own, 127.9.x.y at random: Wine hands a new process the ID of one
// that just ended, whose server's socket may not be closed yet.
std::string Own_Listen_Address() {
    std::random_device random;
    return "127.9." + std::to_string(random() % 240 + 10) + "." +
           std::to_string(random() % 250 + 1);
}

class WindowsDnsService : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        std::filesystem::copy_file(VELKOR_SERVER_PROGRAM, run / program_name);
        run.write("Velkor_Consoles_DNS.hosts", "192.0.2.55 game.example.test\r\n");
        processes.Set_Output_Sink([this](std::string_view bytes) { output.Append(bytes); });
        Service_Texts texts;
        texts.start_service = "Start service";
        texts.stop_service = "Stop service";
        texts.dns_service_up = "Service up";
        texts.dns_service_failed = "Service failed";
        service.Set_Texts(texts);
        timer.on_tick = [this] { service.Process_Check_Tick(); };
        window.Set_Text(Control::Start_Service, "Start service");
        lists.Fill_Listen_Addresses("Listen IP");
        window.Clear_Items(Control::UPSTREAM_DNS);
        window.Add_Item(Control::UPSTREAM_DNS, "Upstream DNS");
        std::string catalogue_text =
            "[DNS_UPStream]\r\nID=local\r\nlocal=Local|本机|127.0.0.1:9\r\n";
        catalogue.Load_Text(catalogue_text);
        lists.Fill_Upstream_Resolvers(catalogue, "EN");
        window.Set_Current_Index(Control::LISTEN_IP, 3);  // prompt, 0.0.0.0, 127.0.0.1, listen
        window.Set_Current_Index(Control::UPSTREAM_DNS, 1);
    }

    void TearDown() override {
        for (int pid; (pid = processes.Find_Process_Id(program_name)) != -1;) {
            processes.Terminate(pid);
        }
        WSACleanup();
    }

    bool Running() const { return window.Text(Control::Start_Service) == "Stop service"; }
    bool Stopped() const {
        return window.Text(Control::Start_Service) == "Start service" &&
               service.Service_Process() == 0 && timer.Period_Ms() == 0;
    }

    Temp_Dir run;
    std::string listen = Own_Listen_Address();
    // A copy under a name of this run's own, so that its processes are found by name.
    std::string program_name = "vd9-" + listen + "-Velkor_Consoles_DNS.coredns";
    std::vector<std::string> log;
    Recording_View window{log};
    Settings_File file{run.path()};
    Settings_File_Service_Settings settings{file};
    Fake_Message_Box boxes;
    Sleeping_Wait wait;
    Fake_Timer timer;
    System_Socket_Table sockets;
    Http_Page_Fetcher fetcher;
    System_Clock clock;
    Ini_Text catalogue;
    Server_Output_Log output;
    One_Address addresses{listen};
    Address_Lists lists{window, settings, addresses, boxes};
    System_Processes processes;
    Dns_Service service{
        Dns_Service_Services{window, lists, boxes, wait, timer, processes, processes, sockets,
                             fetcher, settings, clock, Probe_Tcp_Port},
        Dns_Service_Setup{{run.path()}, program_name}};
};

TEST_F(WindowsDnsService, StartsAnswersFromTheHostsFileAndStops) {
    service.Start_Stop_Service();
    ASSERT_TRUE(Running()) << (boxes.shown.empty() ? "" : boxes.shown[0].text);
    const int server = service.Service_Process();
    EXPECT_EQ(processes.Find_Process_Id(program_name), server);
    EXPECT_EQ(Query_A(listen, "game.example.test"), "192.0.2.55");
    // The hosts file is read again while the server runs: a later apply needs no restart.
    run.write("Velkor_Consoles_DNS.hosts", "192.0.2.66 game.example.test\r\n");
    EXPECT_TRUE(Await([&] { return Query_A(listen, "game.example.test") == "192.0.2.66"; }));

    service.Start_Stop_Service();
    EXPECT_TRUE(Stopped());
    EXPECT_FALSE(processes.Exists(server));
    EXPECT_EQ(processes.Find_Process_Id(program_name), -1);
}

TEST_F(WindowsDnsService, ClosingTheWindowLeavesNoServer) {
    service.Start_Stop_Service();
    ASSERT_TRUE(Running()) << (boxes.shown.empty() ? "" : boxes.shown[0].text);
    const int server = service.Service_Process();
    service.Window_Destroyed();
    EXPECT_FALSE(processes.Exists(server));
    EXPECT_EQ(processes.Find_Process_Id(program_name), -1);
}

TEST_F(WindowsDnsService, ServerEndedByHandReturnsToStoppedAtTheNextCheck) {
    service.Start_Stop_Service();
    ASSERT_TRUE(Running()) << (boxes.shown.empty() ? "" : boxes.shown[0].text);
    const int server = service.Service_Process();
    processes.Terminate(server);
    ASSERT_TRUE(Await([&] { return !processes.Running(server); }));
    timer.Advance(Dns_Service::k_process_check_ms);
    EXPECT_TRUE(Stopped());
}

}  // namespace
}  // namespace velkor
