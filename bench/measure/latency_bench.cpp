// 1,000 candidates with delays spread from 5 to 300 ms on the delay network: wall time and
// per-row error of a TCP and an ICMP latency check, and of fping (one echo each) on the same
// addresses; the tool's resident memory during each run. Then five samples of each: the
// sampled check (Find the fastest's first phase) in both modes beside fping -C 5, with the
// error of each candidate's median.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "delay_network/delay_network.h"
#include "delay_network/network_namespace.h"
#include "measure/latency_check.h"
#include "measure/latency_samples.h"
#include "measure/table_view.h"
#include "text/text_rules.h"

// `environ` is handed to posix_spawnp, so fping runs with this process's environment, including
// the PATH used to find it.
extern char** environ;

namespace {

using namespace velkor;
using Steady = std::chrono::steady_clock;

// The number of candidates. It is also the denominator in "answered N/1000" and the base of the
// lost-sample totals.
constexpr int k_hosts = 1000;

// Reads the VmRSS line of /proc/self/status, which looks like "VmRSS:   12345 kB". std::stol skips
// the spaces after the six-character label and stops at " kB". It returns 0 when the line is
// missing, and Print treats 0 as no figure.
long Resident_Kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 only matches at the start, so this is a prefix test.
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// The interface thread's wait: real sleeps; samples the resident memory on each poll.
class Sampling_Wait final : public Wait_Service {
  public:
    void Process_Events() override {}
    void Wait_Ms(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        // Memory is read only when the check waits. The peak is therefore the highest resident
        // size seen at those moments, not a continuous maximum.
        peak_kib = std::max(peak_kib, Resident_Kib());
    }
    long peak_kib = 0;
};

// Absolute errors in ms: the median, the 99th percentile, the largest, the count above 3, and how
// many rows contributed.
struct Errors {
    double median = 0;
    double p99 = 0;
    double worst = 0;
    int over_3_ms = 0;
    int answered = 0;
};

// |shown - set| over the rows that show a number.
Errors Error_Figures(const std::map<std::string, double>& shown,
                     const std::map<std::string, int>& set) {
    // Only addresses present in both maps count. Rows without a number are skipped, so `answered`
    // can fall below k_hosts.
    std::vector<double> errors;
    for (const auto& [address, ms] : shown) {
        auto found = set.find(address);
        if (found != set.end()) {
            errors.push_back(std::abs(ms - found->second));
        }
    }
    Errors result;
    result.answered = static_cast<int>(errors.size());
    if (!errors.empty()) {
        std::sort(errors.begin(), errors.end());
        // For an even count this takes the upper middle element: with 1000 errors, index 500.
        result.median = errors[errors.size() / 2];
        // With 1000 errors the index is 990; with a single error it is 0.
        result.p99 = errors[errors.size() * 99 / 100];
        // upper_bound finds the first error strictly above 3.0, so an error of exactly 3 is not
        // counted.
        result.over_3_ms =
            static_cast<int>(errors.end() - std::upper_bound(errors.begin(), errors.end(), 3.0));
        result.worst = errors.back();
    }
    return result;
}

// Passing resident_kib as 0 leaves out the memory column, as the fping lines do.
void Print(const char* what, double wall_ms, const Errors& errors, long resident_kib) {
    std::printf(
        "%-22s wall %5.0f ms  answered %4d/%d  error median %4.2f  p99 %5.2f  worst %6.2f"
        " ms  rows over 3 ms %3d",
        what, wall_ms, errors.answered, k_hosts, errors.median, errors.p99, errors.worst,
        errors.over_3_ms);
    if (resident_kib > 0) {
        std::printf("  resident %ld KiB", resident_kib);
    }
    std::printf("\n");
}

// Runs one latency check of every address into a fresh Table_View. It records a row's third column
// only when the cell's whole text equals the decimal form of its leading number: "42" passes,
// while "42 ms" or a word does not.
double Run_Tool(const char* mode, const std::vector<std::string>& addresses,
                std::map<std::string, double>& shown, long& peak_kib) {
    Table_View table(addresses);
    Sampling_Wait wait;
    // Port 80 matches the port every host was added with in main.
    const Latency_Options options{mode, 80, {"Process", "Time_Out", "Time_Out_TCP"}};
    const auto start = Steady::now();
    Run_Latency_Check(table, wait, options);
    // The wall time covers only Run_Latency_Check, not the row parsing below.
    const double wall = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    for (const auto& row : table.list) {
        if (std::to_string(Leading_Number(row[2])) == row[2]) {
            shown[row[0]] = static_cast<double>(Leading_Number(row[2]));
        }
    }
    peak_kib = wait.peak_kib;
    return wall;
}

// fping, `count` echoes per address (`period_ms` apart to the same address), 1 ms between
// sends (the least it allows), 1500 ms time-out; `shown` gets the median of each address's
// answered echoes, `lost` the echoes without an answer.
double Run_Fping(const std::vector<std::string>& addresses, int count, int period_ms,
                 std::map<std::string, double>& shown, int& lost) {
    // The pipe carries fping's stderr, where the -C summary lines arrive. Its stdout goes to
    // /dev/null.
    int out[2];
    // A negative return means the tool could not run; main reports fping as not found.
    if (pipe(out) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The child closes its copy of the read end, so only the parent reads.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> arguments = {"fping", "-C", std::to_string(count),     "-q", "-i",
                                          "1",     "-p", std::to_string(period_ms), "-t", "1500"};
    arguments.insert(arguments.end(), addresses.begin(), addresses.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto start = Steady::now();
    if (posix_spawnp(&pid, "fping", &actions, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    // The parent must close its write end. Otherwise read never sees end-of-file and the loop
    // below blocks after fping exits.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // Reading everything before waitpid keeps fping from stalling on a full pipe.
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The wall time spans the spawn, fping's whole run and draining its output, but not the
    // parsing.
    const double wall = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    close(out[0]);
    // Lines "address : 40.12 40.31 - 39.98 40.02", one figure or "-" per echo.
    std::istringstream lines(text);
    std::string line;
    lost = 0;
    while (std::getline(lines, line)) {
        // Lines without " : " carry no per-address figures and are skipped.
        const std::size_t colon = line.find(" : ");
        if (colon == std::string::npos) {
            continue;
        }
        std::string address = line.substr(0, colon);
        // Trims the padding after the address so the key matches the addresses in `set`.
        address.erase(address.find_last_not_of(' ') + 1);
        std::istringstream values(line.substr(colon + 3));
        std::vector<double> answered;
        std::string value;
        while (values >> value) {
            if (value == "-") {
                ++lost;
            } else {
                answered.push_back(std::stod(value));
            }
        }
        if (!answered.empty()) {
            std::sort(answered.begin(), answered.end());
            // For an odd count this takes the middle answer; for an even count, the mean of the
            // two middle ones. For example, 39.9, 40.0, 40.1, 40.2 gives (40.0 + 40.1) / 2 =
            // 40.05. Addresses with no answer get no entry.
            const std::size_t middle = answered.size() / 2;
            shown[address] = answered.size() % 2 == 1
                                 ? answered[middle]
                                 : (answered[middle - 1] + answered[middle]) / 2;
        }
    }
    return wall;
}

// |shown - held| over the rows that show a number, `held` being the network's own median hold
// of the last `probes` probes of `echo` kind to each address (what a busy machine really gave
// them).
Errors Held_Error_Figures(const std::map<std::string, double>& shown,
                          const delay_network::Delay_Network& network, bool echo,
                          std::size_t probes) {
    std::map<std::string, int> held;
    std::map<std::string, double> shown_in_tenths;
    for (const auto& [address, ms] : shown) {
        std::vector<delay_network::Probe_Record> records = network.Probes_To(address, echo);
        // Drops all but the final `probes` records. This leaves out probes of the same kind sent
        // to the address by earlier runs.
        if (records.size() > probes) {
            records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(probes));
        }
        const auto truth = delay_network::Summarise_Probes(records);
        // A negative median means no held figure, so the address is left out of both maps.
        if (truth.median_held_us >= 0) {
            // In tenths of a millisecond, so that the integer figures keep their precision.
            held[address] = static_cast<int>(truth.median_held_us / 100);
            shown_in_tenths[address] = ms * 10;
        }
    }
    // Error_Figures takes an integer truth, so both sides go in as tenths and the figures are
    // divided back. For example, a hold of 40370 us becomes 403 (truncated), shown 40.41 ms
    // becomes 404.1, and the error of 1.1 tenths reads as 0.11 ms.
    Errors errors = Error_Figures(shown_in_tenths, held);
    errors.median /= 10;
    errors.p99 /= 10;
    errors.worst /= 10;
    return errors;
}

// A sampled check of every address stopped `after` into the run: milliseconds from the stop's
// first sight to the return.
double Stop_Figure(const char* mode, const std::vector<std::string>& addresses,
                   std::chrono::milliseconds after) {
    Table_View table(addresses);
    Sampling_Wait wait;
    Sampling_Options options;
    options.latency = {mode, 80, {"Process", "Time_Out", "Time_Out_TCP"}};
    const auto start = Steady::now();
    // This stays at the zero time_point until the callback first returns true. That moment is the
    // first sight of the stop.
    Steady::time_point stopped{};
    // Run_Latency_Samples polls this callback. It answers false until `after` has passed, then
    // true on every later call, and only the first true sets `stopped`.
    Run_Latency_Samples(table, wait, options, [&] {
        if (Steady::now() - start < after) {
            return false;
        }
        if (stopped == Steady::time_point{}) {
            stopped = Steady::now();
        }
        return true;
    });
    // Measures from first sight to return, which is how long the check takes to honour a stop.
    return std::chrono::duration<double, std::milli>(Steady::now() - stopped).count();
}

// The sampled check: `shown` gets each candidate's median in ms (to the microsecond).
double Run_Sampled(const char* mode, const std::vector<std::string>& addresses,
                   std::map<std::string, double>& shown, int& lost, long& peak_kib) {
    Table_View table(addresses);
    Sampling_Wait wait;
    Sampling_Options options;
    options.latency = {mode, 80, {"Process", "Time_Out", "Time_Out_TCP"}};
    const auto start = Steady::now();
    // An empty callback never asks for a stop. An empty optional counts as no candidates, leaving
    // `shown` empty and `lost` at 0.
    const auto candidates = Run_Latency_Samples(table, wait, options, {});
    const double wall = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    lost = 0;
    for (const Sampled_Candidate& candidate :
         candidates.value_or(std::vector<Sampled_Candidate>{})) {
        // Losses are summed over every candidate, including those with no answer at all.
        lost += candidate.summary.lost;
        if (candidate.summary.Answered()) {
            // Microseconds divided by 1000 give ms with three decimals: 40123 us becomes 40.123.
            shown[candidate.address] = static_cast<double>(candidate.summary.median_us) / 1000;
        }
    }
    peak_kib = wait.peak_kib;
    return wall;
}

}  // namespace

int main() {
    // When the namespace cannot be entered, the bench prints why and exits with 0, so it counts as
    // skipped, not failed.
    const std::string why = delay_network::Enter_Private_Namespace();
    if (!why.empty()) {
        std::printf("latency_bench: skipped: %s\n", why.c_str());
        return 0;
    }
    delay_network::Delay_Network network;
    if (!network.error().empty()) {
        std::printf("latency_bench: %s\n", network.error().c_str());
        return 1;
    }
    std::vector<std::string> addresses;
    std::map<std::string, int> set;
    for (int i = 0; i < k_hosts; ++i) {
        const std::string address =
            "10.12." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
        // The delay rises linearly under integer division: i = 0 gives 5, i = 500 gives 5 + 147500
        // / 999 = 152, and i = 999 gives 300.
        const int delay = 5 + i * 295 / (k_hosts - 1);
        network.Add_Host(address, delay, {80});
        addresses.push_back(address);
        set[address] = delay;
    }
    std::printf(
        "%d candidates, set delays 5..300 ms, delay network on a TUN device; "
        "resident memory before: %ld KiB\n",
        k_hosts, Resident_Kib());
    // The first letter of the mode picks the printed label.
    for (const char* mode : {"TCP", "ICMP"}) {
        std::map<std::string, double> shown;
        long peak = 0;
        const double wall = Run_Tool(mode, addresses, shown, peak);
        Print(mode[0] == 'T' ? "tool, TCP connect" : "tool, ICMP echo", wall,
              Error_Figures(shown, set), peak);
    }
    std::map<std::string, double> fping_shown;
    int fping_lost = 0;
    // One echo per address, so the 1000 ms period between echoes to the same address never
    // applies. A negative wall time skips the whole sampled part.
    const double fping_wall = Run_Fping(addresses, 1, 1000, fping_shown, fping_lost);
    if (fping_wall < 0) {
        std::printf("fping: not found (scripts/setup installs it)\n");
        return 0;
    }
    Print("fping -C1 -i1 (ICMP)", fping_wall, Error_Figures(fping_shown, set), 0);

    std::printf("\n%d samples of each candidate, spread over %d ms; error of each median:\n",
                k_default_samples, k_sample_spread_ms);
    for (const char* mode : {"TCP", "ICMP"}) {
        std::map<std::string, double> shown;
        long peak = 0;
        int lost = 0;
        const double wall = Run_Sampled(mode, addresses, shown, lost, peak);
        Print(mode[0] == 'T' ? "sampled, TCP connect" : "sampled, ICMP echo", wall,
              Error_Figures(shown, set), peak);
        std::printf("%-22s samples lost %d of %d\n", "", lost, k_hosts * k_default_samples);
        // The same medians against what the network really held this run's probes.
        const Errors held = Held_Error_Figures(shown, network, mode[0] == 'I', k_default_samples);
        std::printf(
            "%-22s against the network's real holds: error median %4.2f  p99 %5.2f  "
            "worst %6.2f ms  rows over 3 ms %3d\n",
            "", held.median, held.p99, held.worst, held.over_3_ms);
    }
    std::map<std::string, double> fping5_shown;
    int fping5_lost = 0;
    // The period divides the spread by the sample count, so fping's echoes to one address span the
    // same time as the sampled check's.
    const double fping5_wall =
        Run_Fping(addresses, k_default_samples, k_sample_spread_ms / k_default_samples,
                  fping5_shown, fping5_lost);
    Print("fping -C5 -p200 (ICMP)", fping5_wall, Error_Figures(fping5_shown, set), 0);
    std::printf("%-22s samples lost %d of %d\n", "", fping5_lost, k_hosts * k_default_samples);

    std::printf("\nA stop 300 ms into a sampled check of every candidate:\n");
    // Each mode gets a fresh sampled check that is asked to stop 300 ms in.
    for (const char* mode : {"TCP", "ICMP"}) {
        std::printf("%-22s returned %.0f ms after the stop\n",
                    mode[0] == 'T' ? "sampled, TCP connect" : "sampled, ICMP echo",
                    Stop_Figure(mode, addresses, std::chrono::milliseconds(300)));
    }
    return 0;
}
