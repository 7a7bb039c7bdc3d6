// The download speed test: the rule's test file fetched from one candidate address for at most
// 5 seconds, shown as whole megabits per second.
#pragma once

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/main_window_view.h"
#include "platform/wait.h"

namespace velkor {

// A transfer is stopped (as a normal end) once it has run this long.
inline constexpr int k_speed_test_limit_ms = 5000;

// An average rate in bytes per second as the list shows it: whole kibibytes per second cut to
// a whole number, as mebibits per second rounded down, then " Mbps".
std::string Speed_Text(double bytes_per_second);

// How one test runs: its time limit, whether the window is disabled meanwhile, and a request to
// stop (asked on every progress call; the transfer then ends and "0 Mbps" comes back).
struct Speed_Test_Run {
    int limit_ms = k_speed_test_limit_ms;
    bool disable_window = true;
    std::function<bool()> stop_requested;
};

// Downloads `speedtest_url` from `address` while the request keeps the URL's host name (for the
// Host header and the certificate name): the host is pinned to the address on the port the URL
// really uses, and on `rule_port` too. The progress bar shows the elapsed share of 5 s and the
// window stays disabled (unless `run` says otherwise) but keeps processing events; the body is
// dropped piece by piece. "0 Mbps" for a URL without "/", a failed transfer or an HTTP error
// status.
std::string Run_Speed_Test(const std::string& address, const std::string& speedtest_url,
                           int rule_port, Main_Window_View& view, Wait_Service& wait,
                           const Clock& clock, const Speed_Test_Run& run = {});

// The IP list Listbox_1, double-clicked: nothing without a selected row or a speed-test URL;
// otherwise `process_text` in the selected row's delay column, then the speed of its address there.
void Speed_Test_Selected_Row(Main_Window_View& view, Wait_Service& wait, const Clock& clock,
                             const std::string& speedtest_url, int rule_port,
                             const std::string& process_text);

}  // namespace velkor
