// Times the DNS service with the real server program: click to running (median of 20 starts)
// and stop or close to no server process, each beside the bare server doing the same (launch
// and poll the readiness page every millisecond; SIGKILL and wait). Needs root: the server
// listens on port 53. Runs in a network namespace of its own, so no other program's port 53
// is touched.
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dns/dns_service.h"
#include "dns/forward_target.h"
#include "platform/tcp_probe.h"
#include "support/await.h"
#include "support/free_port.h"
#include "support/loopback_up.h"
#include "support/table_window.h"

namespace {

using namespace velkor;
using Clock_Type = std::chrono::steady_clock;
constexpr int k_runs = 20;
constexpr const char* k_listen = "127.9.0.1";

// Fractional milliseconds on the steady clock, so wall-clock changes cannot skew a sample.
double Ms_Since(Clock_Type::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock_Type::now() - start).count();
}

// Taken by value, so sorting leaves the caller's series alone. Expects a non-empty vector. An even
// count averages the two middle values: {1, 2, 3, 10} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Answers Ok to every box and keeps the last text, which main prints when a start fails.
class Answering_Boxes final : public Message_Box_Service {
  public:
    Message_Answer Show(const std::string& text, const std::string&, Message_Icon,
                        Message_Buttons) override {
        last = text;
        return Message_Answer::Ok;
    }
    std::string last;
};

// Really sleeps but pumps no events, because no window exists.
class Real_Wait final : public Wait_Service {
  public:
    void Process_Events() override {}
    void Wait_Ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Only stores the period it is given. Nothing ever fires.
class Plain_Timer final : public Timer {
  public:
    void Set_Period_Ms(int ms) override { period = ms; }
    int Period_Ms() const override { return period; }
    int period = 0;
};

// Both lookups report no addresses. The host-name lookup returns an engaged but empty optional
// rather than nullopt.
class No_Addresses final : public Local_Addresses {
  public:
    std::optional<std::vector<std::string>> Host_Name_Addresses() override {
        return std::vector<std::string>{};
    }
    std::vector<std::string> Address_Table_Addresses() override { return {}; }
};

// Every read gives back the default and writes are dropped, so each pass sees the same settings.
class Memory_Settings final : public Service_Settings {
  public:
    std::string Read(const std::string&, const std::string& default_value) const override {
        return default_value;
    }
    void Write(const std::string&, const std::string&) override {}
};

// Time from `action` until process `pid` is gone, watched every 0.2 ms on another thread.
double Ms_Until_Gone(int pid, const std::function<void()>& action, double* action_ms) {
    // start is taken before the watcher thread exists, so the gone time and *action_ms share one
    // origin.
    auto start = Clock_Type::now();
    std::atomic<double> gone{-1};
    std::thread watcher([&] {
        std::string stat = "/proc/" + std::to_string(pid) + "/stat";
        for (;;) {
            std::ifstream file(stat);
            std::string line;
            // A missing /proc entry makes getline fail, which counts as gone.
            bool alive = static_cast<bool>(std::getline(file, line));
            if (alive) {
                // The state letter sits two characters after the last ')', because the command
                // name in parentheses may itself hold ')' or spaces. A zombie (Z) or dead (X)
                // state counts as gone, so reaping is not waited for.
                std::size_t close = line.rfind(')');
                alive = close != std::string::npos && close + 2 < line.size() &&
                        line[close + 2] != 'Z' && line[close + 2] != 'X';
            }
            if (!alive) {
                gone = Ms_Since(start);
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The action runs on this thread while the watcher polls, so *action_ms can finish before or
    // after the process vanishes.
    action();
    *action_ms = Ms_Since(start);
    // The join makes gone final before it is read. The watcher only returns after storing a time.
    watcher.join();
    return gone;
}

}  // namespace

int main() {
    // Binding port 53 needs root.
    if (geteuid() != 0) {
        std::printf("dns_service_bench: needs root (the server listens on port 53)\n");
        return 1;
    }
    // A new network namespace starts with loopback down. Loopback_Up must succeed before any 127.x
    // address can be bound.
    if (unshare(CLONE_NEWNET) != 0 || !testing::Loopback_Up()) {
        std::printf("dns_service_bench: no network namespace of its own\n");
        return 1;
    }
    // The directory name includes the pid, so concurrent runs do not share files.
    std::filesystem::path run = std::filesystem::temp_directory_path() /
                                ("vd9-dns-service-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(run);
    // Both the service and the bare loop below launch the copy at run / k_dns_server_program.
    std::filesystem::copy_file(VELKOR_SERVER_PROGRAM, run / k_dns_server_program,
                               std::filesystem::copy_options::overwrite_existing);
    // The hosts file gets one CR LF line, written into the run directory the service is given.
    std::ofstream(run / "Velkor_Consoles_DNS.hosts") << "192.0.2.55 game.example.test\r\n";

    testing::Table_Window view;
    view.Add_Item(Control::LISTEN_IP, "Listen on");
    view.Add_Item(Control::LISTEN_IP, k_listen);
    view.Add_Item(Control::UPSTREAM_DNS, "Upstream");
    view.Set_Text(Control::Start_Service, "Start");
    Memory_Settings settings;
    No_Addresses addresses;
    Answering_Boxes boxes;
    Real_Wait wait;
    Plain_Timer timer;
    System_Processes processes;
    System_Socket_Table sockets;
    Http_Page_Fetcher fetcher;
    System_Clock clock;
    Address_Lists lists(view, settings, addresses, boxes);
    Ini_Text catalogue;
    // The catalogue names one upstream resolver, and Fill_Upstream_Resolvers turns it into items
    // of the UPSTREAM_DNS list.
    std::string text = "[DNS_UPStream]\r\nID=a\r\na=A|A|127.9.0.2\r\n";
    catalogue.Load_Text(text);
    lists.Fill_Upstream_Resolvers(catalogue, "EN");
    // Index 1 of LISTEN_IP is k_listen, since the caption "Listen on" was added first as index 0.
    view.Set_Current_Index(Control::LISTEN_IP, 1);
    view.Set_Current_Index(Control::UPSTREAM_DNS, 1);
    // processes fills two of the dependencies, and Probe_Tcp_Port is passed as a plain function.
    Dns_Service service({view, lists, boxes, wait, timer, processes, processes, sockets, fetcher,
                         settings, clock, Probe_Tcp_Port},
                        {run});
    Service_Texts texts;
    texts.start_service = "Start";
    texts.stop_service = "Stop";
    texts.dns_service_up = "up";
    // The "Stop" text matters: a start counts as successful only when the button then reads it.
    service.Set_Texts(texts);

    std::vector<double> start_ms, stop_gone_ms, stop_handler_ms, close_gone_ms, close_handler_ms;
    // With 20 passes, even passes stop through the button and odd passes close the window, giving
    // 10 samples of each.
    for (int i = 0; i < k_runs; ++i) {
        auto start = Clock_Type::now();
        service.Start_Stop_Service();
        // took covers the whole Start_Stop_Service call, including whatever waiting it does before
        // returning.
        double took = Ms_Since(start);
        if (view.Text(Control::Start_Service) != "Stop") {
            std::printf("dns_service_bench: start %d failed: %s\n", i, boxes.last.c_str());
            return 1;
        }
        start_ms.push_back(took);
        int pid = service.Service_Process();
        double handler = 0;
        if (i % 2 == 0) {
            stop_gone_ms.push_back(Ms_Until_Gone(
                pid, [&] { service.Start_Stop_Service(); }, &handler));
            stop_handler_ms.push_back(handler);
        } else {
            close_gone_ms.push_back(Ms_Until_Gone(
                pid, [&] { service.Window_Destroyed(); }, &handler));
            close_handler_ms.push_back(handler);
            view.Set_Text(Control::Start_Service, "Start");  // a new window
        }
    }

    // The bare server: the same configuration, launched and polled directly.
    std::vector<double> bare_start_ms, bare_kill_ms;
    for (int i = 0; i < k_runs; ++i) {
        const int port = velkor::testing::Free_Dns_Port("127.0.0.1");
        Write_Server_Config(run, Server_Config_Text(k_listen, "127.9.0.2", port));
        auto start = Clock_Type::now();
        // The server runs in the run directory, so the relative -conf name resolves to the file
        // Write_Server_Config just wrote.
        int pid = processes.Launch(
            {run / k_dns_server_program, run, {"-conf", k_server_config_name}, false});
        const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/ready";
        const bool ready = velkor::testing::Await(
            [&] {
                // Each poll passes a fresh copy, so whatever Fetch_Page does to its argument
                // cannot change the next poll's address.
                std::string copy = address;
                return fetcher.Fetch_Page(copy) == "OK";
            },
            std::chrono::seconds(10));
        if (!ready) {
            std::printf("dns_service_bench: the bare server did not come up on %s\n",
                        address.c_str());
            // The server is terminated before the early exit.
            processes.Terminate(pid);
            return 1;
        }
        // The start sample spans launch until the first OK from the ready page.
        bare_start_ms.push_back(Ms_Since(start));
        double handler = 0;
        bare_kill_ms.push_back(Ms_Until_Gone(
            pid, [&] { processes.Terminate(pid); }, &handler));
    }
    // The directory is removed only after both loops finish. The early returns above leave it in
    // place.
    std::filesystem::remove_all(run);

    std::printf(
        "click to running state (median of %d): %.1f ms; bare server launch to ready: "
        "%.1f ms; ratio %.2f\n",
        k_runs, Median(start_ms), Median(bare_start_ms), Median(start_ms) / Median(bare_start_ms));
    // The stop and close series hold 10 values each, so their medians average the two middle
    // samples.
    std::printf(
        "stop to no server process (median of %zu): %.1f ms (handler done after %.1f ms); "
        "bare SIGKILL and wait: %.2f ms\n",
        stop_gone_ms.size(), Median(stop_gone_ms), Median(stop_handler_ms), Median(bare_kill_ms));
    std::printf(
        "window close to no server process (median of %zu): %.1f ms (clean-up done after "
        "%.1f ms)\n",
        close_gone_ms.size(), Median(close_gone_ms), Median(close_handler_ms));
    return 0;
}
