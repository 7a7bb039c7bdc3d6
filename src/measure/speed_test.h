// The download speed test: the rule's test file fetched from one candidate address for a few
// seconds, kept as a rate (or why it failed) and shown as megabits per second.
#pragma once

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/main_window_view.h"
#include "platform/wait.h"

namespace velkor {

// A transfer is stopped (as a normal end) once it has run this long.
inline constexpr int k_speed_test_limit_ms = 5000;

// What one download gave.
struct Speed_Result {
    bool ok = false;
    // The body's average rate from its first byte to its last, so that the connection and TLS
    // handshakes of a far server do not count against it.
    double bytes_per_second = 0;
    // Why it failed: "HTTP 403", libcurl's text for the error, "no data".
    std::string failure;
};

// An average rate in bytes per second as the list shows it, in mebibits per second: one
// decimal below 10 ("0.8 Mbps"), whole ones from 10 on ("16 Mbps"), always cut, never rounded up.
std::string Speed_Text(double bytes_per_second);
// The result as the list shows it: the rate, or `failed_word` and the reason ("Failed: HTTP 403").
std::string Speed_Text(const Speed_Result& result, const std::string& failed_word);

// Downloads `speedtest_url` with every connection, redirects included, going to `address` on
// the port the URL names, while each request keeps its URL's host name (for the Host header and
// the certificate name). The body is dropped piece by piece. `keep_going` is asked with the
// elapsed milliseconds on every progress call of the transfer; false stops it, and so does
// reaching `limit_ms`. A stop by `keep_going` is a failure ("stopped"), the limit is not.
// Blocking; touches no window, so it may run on any thread.
Speed_Result Measure_Download(const std::string& address, const std::string& speedtest_url,
                              int limit_ms, const Clock& clock,
                              const std::function<bool(std::int64_t elapsed_ms)>& keep_going);

// How one test runs in the window: its time limit, whether the window is disabled meanwhile,
// and a request to stop (asked on every progress call; the transfer then ends as a failure).
struct Speed_Test_Run {
    int limit_ms = k_speed_test_limit_ms;
    bool disable_window = true;
    std::function<bool()> stop_requested;
};

// Measure_Download on the interface thread: the progress bar shows the elapsed share of the
// limit and the window stays disabled (unless `run` says otherwise) but keeps processing events.
// A URL without "/" fails at once.
Speed_Result Run_Speed_Test(const std::string& address, const std::string& speedtest_url,
                            Main_Window_View& view, Wait_Service& wait, const Clock& clock,
                            const Speed_Test_Run& run = {});

// The IP list Listbox_1, double-clicked: nothing without a selected row or a speed-test URL;
// otherwise `process_text` in the selected row's delay column, then the speed of its address
// there (a failure as `failed_word` and its reason).
void Speed_Test_Selected_Row(Main_Window_View& view, Wait_Service& wait, const Clock& clock,
                             const std::string& speedtest_url, const std::string& process_text,
                             const std::string& failed_word);

}  // namespace velkor
