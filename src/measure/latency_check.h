// The latency check: every candidate of the IP list measured at once by TCP connect time or
// ICMP echo, then the list sorted by delay.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/main_window_view.h"
#include "platform/wait.h"

namespace velkor {

// The size of the worker table: at most this many workers measure at the same time. A list
// with more rows is still measured whole: each worker takes the next unmeasured row when it
// is done with one.
inline constexpr int k_worker_slots = 1016;
// How often the interface thread looks at the finished count while the workers run.
inline constexpr int k_latency_poll_ms = 5;
// The wait for a TCP connection and for an echo reply.
inline constexpr int k_tcp_connect_timeout_ms = 1000;
inline constexpr int k_icmp_echo_timeout_ms = 1500;

// Columns of the IP list Listbox_1 (address, location, delay).
inline constexpr int k_address_column = 0;
inline constexpr int k_delay_column = 2;

// A round trip that was measured, as the delay column shows it: whole milliseconds, and at
// least 1. A reply within the first millisecond (this machine, the local network) is still a
// reply, and a 0 would read as nothing measured and sort among the time-outs.
inline int Measured_Ms(std::chrono::nanoseconds round_trip) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(round_trip).count();
    return static_cast<int>(std::clamp<std::int64_t>(ms, 1, std::numeric_limits<int>::max()));
}

// How many workers may run at once for `rows` rows: the worker table's size, and when each
// worker holds up to `sockets_per_worker` sockets (TCP) no more than the open-file limit
// leaves room for (raised to its hard limit first). At least 1.
int Latency_Worker_Count(int rows, int sockets_per_worker);

// Delay-column texts that workers hand to the interface thread, which alone writes the list.
class Posted_Row_Texts {
  public:
    // Any thread.
    void Post(int row, std::string text);
    // Interface thread: writes what was posted since the last call, in order.
    void Write_To(Main_Window_View& view);

  private:
    struct Row_Text {
        int row;
        std::string text;
    };
    std::mutex mutex_;
    std::vector<Row_Text> queue_;
};

// Starts up to `wanted` threads running `loop` (fewer when the system refuses more); when none
// can start, runs `loop` on the calling thread before returning. The caller joins them.
std::vector<std::thread> Start_Workers(int wanted, const std::function<void()>& loop);

// The interface texts a run writes into the delay column.
struct Latency_Texts {
    std::string process;       // Process
    std::string time_out;      // Time_Out
    std::string time_out_tcp;  // Time_Out_TCP
};

struct Latency_Options {
    std::string checking_mode = "TCP";  // "ICMP" or "TCP"
    int rule_port = 80;
    Latency_Texts texts;
};

// Measures every row of the IP list Listbox_1 (address in column 0, result in column 2) on
// worker threads while the interface thread polls every 5 ms and keeps processing window
// events through `wait`; the workers' texts reach the list on the interface thread only. The
// window is disabled for the run; at the end the rows are sorted with Compare_Delay. Returns when
// every row holds a number or a time-out text.
void Run_Latency_Check(Main_Window_View& view, Wait_Service& wait, const Latency_Options& options);

// The shared state of one run (addresses, counters, the texts waiting for the list).
struct Latency_Run;
// The body of worker n (from 1): posts `Process` and then the result text for row n - 1, and
// counts itself finished.
void Latency_Worker(Latency_Run& run, int n);

// The round-trip time of one TCP connection to Probe_Destination(address) and `port`, as
// Measured_Ms gives it (so at least 1); -1 when the connection is refused, fails, or has not opened
// within 1 second. Host names are not resolved.
int Tcp_Connect_Ms(std::string_view address, int port);

// `address` as the bytes a probe is sent to: dotted IPv4 as it stands (host names are not
// resolved), or the first IPv6 address a text holding ":" resolves to; none otherwise.
std::optional<std::vector<std::uint8_t>> Probe_Destination(std::string_view address);

}  // namespace velkor
