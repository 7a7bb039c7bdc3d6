// The background re-check against 50 candidates on the delay network (10 to 59 ms away), with
// the real DNS server program answering from the Hosts_File on 127.0.0.1 of a private network
// namespace (run as root):
//   - from the applied address going silent to the first DNS answer naming its replacement,
//     ten times, at Recheck_Seconds 5 and at the default 60 (`recheck_bench 5` runs only one);
//   - the CPU time of this process while the checks run every second, beside the same span
//     with the checks off, scaled to an hour of checks at the default interval (the process
//     also carries the delay network's user-space link, which relays the probes).
// The peer figure beside each: the longest wait the design allows (two intervals and a search)
// and the process's idle CPU time.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/choice_recheck.h"
#include "delay_network/delay_network.h"
#include "delay_network/network_namespace.h"
#include "dns/server_config.h"
#include "hosts/hosts_file.h"
#include "platform/process.h"
#include "platform/run_directory.h"

namespace {

using namespace velkor;
using Steady = std::chrono::steady_clock;

constexpr char k_domain[] = "dl.recheck.bench";
constexpr char k_rule[] = "Bench rule";
constexpr int k_candidates = 50;
constexpr int k_trials = 10;

class Null_Timer final : public Timer {
  public:
    void Set_Period_Ms(int milliseconds) override { period_ = milliseconds; }
    int Period_Ms() const override { return period_; }

  private:
    int period_ = 0;
};

std::string Address(int i) {
    return "10.12.0." + std::to_string(10 + i);
}

std::string Dig() {
    std::string out;
    FILE* pipe = popen((std::string("/usr/bin/dig @127.0.0.1 +short +time=1 +tries=1 ") + k_domain +
                        " 2>/dev/null")
                           .c_str(),
                       "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

double Cpu_Seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Bench {
    std::filesystem::path run;
    std::filesystem::path hosts;
    std::unique_ptr<delay_network::Delay_Network> network;
    System_Processes processes;
    int server = 0;
    App_State state;
    Null_Timer timer;
    System_Clock clock;

    bool Set_Up() {
        char pattern[] = "/tmp/recheck-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return false;
        }
        run = pattern;
        hosts = Run_File(run, k_hosts_file_name);
        network = std::make_unique<delay_network::Delay_Network>();
        if (!network->error().empty()) {
            std::fprintf(stderr, "recheck_bench: %s\n", network->error().c_str());
            return false;
        }
        std::string list;
        for (int i = 0; i < k_candidates; ++i) {
            network->Add_Host(Address(i), 10 + i, {443});
            list += (i == 0 ? "" : ",") + Address(i);
        }
        state.language_code = "EN";
        state.checking_mode = "TCP";
        std::string catalogue = std::string("[velkor]\r\nGroup=Lab\r\n[Lab]\r\nID=7\r\n7=") +
                                k_rule + "|r|" + list + "|" + k_domain + "|r|r|443\r\n";
        state.catalogue.Load_Text(catalogue);
        Write_Hosts_File(hosts, {Rule_Line(Address(0), k_domain, k_rule)});
        Write_Server_Config(run, Server_Config_Text("127.0.0.1", "127.0.0.1:5399", 18492));
        server = processes.Launch(
            {VELKOR_SERVER_PROGRAM, run, {"-conf", k_server_config_name}, false, ""});
        for (int i = 0; i < 100 && Dig() != Address(0); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return Dig() == Address(0);
    }

    ~Bench() {
        if (server != 0) {
            processes.End(server);
        }
        std::error_code ignored;
        std::filesystem::remove_all(run, ignored);
    }

    // Seconds from silencing the applied candidate to dig naming another, `k_trials` times,
    // each silence at a random moment of the check interval.
    std::vector<double> Replacement_Times(int seconds) {
        state.choice_settings.recheck_seconds = seconds;
        Choice_Recheck recheck(
            {state, timer, clock, [] { return true; }, [] { return false; }, {}, {}}, hosts);
        recheck.Start();
        std::vector<double> times;
        for (int trial = 0; trial < k_trials; ++trial) {
            const auto phase =
                Steady::now() + std::chrono::milliseconds((trial * 7919) % (seconds * 1000));
            while (Steady::now() < phase) {
                recheck.Tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            const std::string applied = Dig();
            network->Add_Host(applied, 0, {}, true);
            const auto silenced = Steady::now();
            std::string answer = applied;
            while (answer == applied || answer.empty()) {
                recheck.Tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                answer = Dig();
                if (Steady::now() - silenced > std::chrono::seconds(3 * seconds + 30)) {
                    std::fprintf(stderr, "recheck_bench: no replacement of %s\n", applied.c_str());
                    return times;
                }
            }
            times.push_back(std::chrono::duration<double>(Steady::now() - silenced).count());
            std::printf("  trial %d: %s silent, %s served after %.1f s\n", trial + 1,
                        applied.c_str(), answer.c_str(), times.back());
            std::fflush(stdout);
        }
        return times;
    }

    // CPU seconds of this process over `span` with the checks every second, and without them.
    std::pair<double, double> Check_Cpu(std::chrono::seconds span) {
        const auto measure = [&](int seconds) {
            state.choice_settings.recheck_seconds = seconds;
            Choice_Recheck recheck(
                {state, timer, clock, [] { return true; }, [] { return false; }, {}, {}}, hosts);
            recheck.Start();
            const double before = Cpu_Seconds();
            const auto until = Steady::now() + span;
            // Ticks as the tool's timer gives them.
            while (Steady::now() < until) {
                recheck.Tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(k_recheck_tick_ms));
            }
            return Cpu_Seconds() - before;
        };
        return {measure(1), measure(0)};
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::string why = delay_network::Enter_Private_Namespace();
    if (!why.empty()) {
        std::printf("recheck_bench: skipped (needs root): %s\n", why.c_str());
        return 0;
    }
    std::system("ip link set lo up");
    Bench bench;
    if (!bench.Set_Up()) {
        std::printf("recheck_bench: the DNS server did not answer\n");
        return 1;
    }
    const auto [checking, idle] = bench.Check_Cpu(std::chrono::seconds(60));
    // 60 checks at 1 s measured; an hour at the default interval holds 60 checks too.
    std::printf(
        "CPU time of the checks (one rule of %d candidates, TCP): %.3f s per hour at "
        "Recheck_Seconds 60 (the same process idle over the same span: %.3f s)\n",
        k_candidates, checking - idle, idle);
    std::vector<int> intervals = {5, 60};
    if (argc > 1) {
        intervals = {std::atoi(argv[1])};
    }
    for (const int seconds : intervals) {
        std::printf("Recheck_Seconds %d:\n", seconds);
        std::fflush(stdout);
        const std::vector<double> times = bench.Replacement_Times(seconds);
        std::printf(
            "silent to served at Recheck_Seconds %d: median %.1f s of %zu (min %.1f, "
            "max %.1f); the longest wait by design, two intervals and a search: %d s + "
            "about 3 s\n",
            seconds, Median(times), times.size(),
            times.empty() ? 0 : *std::min_element(times.begin(), times.end()),
            times.empty() ? 0 : *std::max_element(times.begin(), times.end()), 2 * seconds);
    }
    return 0;
}
