// The download speed test over one Curl_Session.
#include "measure/speed_test.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include "measure/latency_check.h"
#include "net/curl_session.h"
#include "text/text_rules.h"

namespace velkor {

namespace {

using Steady = std::chrono::steady_clock;

// Below this span between the first and the last piece of the body, the body's own timing says
// too little (it came in one or two pieces): the transfer's whole average stands instead.
constexpr auto k_shortest_body_span = std::chrono::milliseconds(50);

// When the body's pieces arrived and how much they carried.
struct Body_Timing {
    std::optional<Steady::time_point> first;
    Steady::time_point last;
    std::uint64_t first_bytes = 0;
    std::uint64_t bytes = 0;
};

// A URL the speed test can use: "//" replaced by "/", left to right, must leave a text that
// splits at "/" into at least two pieces.
bool Has_Host_Piece(const std::string& url) {
    std::string copy;
    for (std::size_t at = 0; at < url.size();) {
        const bool pair = url.compare(at, 2, "//") == 0;
        copy.push_back(url[at]);
        at += pair ? 2 : 1;
    }
    return Split_Text(copy, "/").size() >= 2;
}

}  // namespace

std::string Speed_Text(double bytes_per_second) {
    if (!(bytes_per_second > 0) || !std::isfinite(bytes_per_second)) {
        return "0 Mbps";
    }
    const double kibibytes = std::trunc(bytes_per_second / 1024);
    const double mebibits = kibibytes / 1024 * 8;
    if (mebibits < 10) {
        const auto tenths = static_cast<std::int64_t>(std::floor(mebibits * 10));
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " Mbps";
    }
    return std::to_string(static_cast<std::int64_t>(std::floor(mebibits))) + " Mbps";
}

std::string Speed_Text(const Speed_Result& result, const std::string& failed_word) {
    return result.ok ? Speed_Text(result.bytes_per_second) : failed_word + ": " + result.failure;
}

Speed_Result Measure_Download(const std::string& address, const std::string& speedtest_url,
                              int limit_ms, const Clock& clock,
                              const std::function<bool(std::int64_t elapsed_ms)>& keep_going) {
    Speed_Result result;
    if (!Has_Host_Piece(speedtest_url)) {
        result.failure = "no usable URL";
        return result;
    }
    Curl_Session session;
    if (!session.Init()) {
        result.failure = "no transfer object";
        return result;
    }
    session.Set_Url(speedtest_url);
    session.Set_Ssl_Verify(false);
    session.Set_Http_Version(CURL_HTTP_VERSION_2_0);

    // Every connection of the transfer, whatever host and port a redirect names, goes to the
    // candidate; the requests keep their own host names.
    const std::string pinned_address =
        address.find(':') != std::string::npos ? "[" + address + "]" : address;
    curl_slist* connect_to = curl_slist_append(nullptr, ("::" + pinned_address + ":").c_str());
    session.Set_Option(CURLOPT_CONNECT_TO, connect_to);

    const std::int64_t start = clock.Tick_Ms();
    const int limit = std::max(limit_ms, 1);
    bool stopped = false;
    bool limit_reached = false;
    session.Set_Progress_Hook(
        [&](std::uintptr_t, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
            const std::int64_t elapsed = clock.Tick_Ms() - start;
            stopped = stopped || (keep_going && !keep_going(elapsed));
            limit_reached = limit_reached || elapsed > limit;
            return stopped || limit_reached ? 1 : 0;
        });
    Body_Timing body;
    session.Set_Body_Hook([&body](std::uintptr_t, const char*, std::size_t length) {
        const Steady::time_point now = Steady::now();
        if (!body.first) {
            body.first = now;
            body.first_bytes = length;
        }
        body.last = now;
        body.bytes += length;
        return length;
    });

    const CURLcode code = session.Perform();
    const long status = session.Get_Info_Long(CURLINFO_RESPONSE_CODE);
    if (stopped) {
        result.failure = "stopped";
    } else if (code != CURLE_OK && !(code == CURLE_ABORTED_BY_CALLBACK && limit_reached)) {
        result.failure = curl_easy_strerror(code);
    } else if (status >= 400) {
        result.failure = "HTTP " + std::to_string(status);
    } else if (body.bytes == 0) {
        result.failure = "no data";
    } else {
        result.ok = true;
        const auto span = body.last - *body.first;
        if (span >= k_shortest_body_span) {
            result.bytes_per_second = static_cast<double>(body.bytes - body.first_bytes) /
                                      std::chrono::duration<double>(span).count();
        } else {
// The average as a double (the _T variant is whole bytes).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            result.bytes_per_second = session.Get_Info_Double(CURLINFO_SPEED_DOWNLOAD);
#pragma GCC diagnostic pop
        }
    }
    curl_slist_free_all(connect_to);
    session.Cleanup();
    return result;
}

Speed_Result Run_Speed_Test(const std::string& address, const std::string& speedtest_url,
                            Main_Window_View& view, Wait_Service& wait, const Clock& clock,
                            const Speed_Test_Run& run) {
    // Events are processed during the transfer so that the bar moves; the disabled window
    // keeps a second test or a check from starting inside this one.
    const auto set_window_enabled = [&](bool enabled) {
        if (run.disable_window) {
            view.Set_Window_Enabled(enabled);
        }
    };
    set_window_enabled(false);
    view.Set_Progress(0, 100);
    view.Set_Visible(Control::Progress_Bar, true);
    if (!Has_Host_Piece(speedtest_url)) {
        view.Set_Visible(Control::Progress_Bar, false);
        set_window_enabled(true);
        return Measure_Download(address, speedtest_url, run.limit_ms, clock, {});
    }
    const int limit_ms = std::max(run.limit_ms, 1);
    const Speed_Result result =
        Measure_Download(address, speedtest_url, limit_ms, clock, [&](std::int64_t elapsed) {
            view.Set_Progress(
                static_cast<int>(std::min<std::int64_t>(elapsed * 100 / limit_ms, 100)), 100);
            wait.Process_Events();
            return !(run.stop_requested && run.stop_requested());
        });
    view.Set_Progress(100, 100);
    set_window_enabled(true);
    return result;
}

void Speed_Test_Selected_Row(Main_Window_View& view, Wait_Service& wait, const Clock& clock,
                             const std::string& speedtest_url, const std::string& process_text,
                             const std::string& failed_word) {
    const int row = view.Selected_Row(Control::Listbox_1);
    if (row < 0 || speedtest_url.empty()) {
        return;
    }
    view.Set_Cell(Control::Listbox_1, row, k_delay_column, process_text);
    wait.Process_Events();
    const Speed_Result result = Run_Speed_Test(view.Cell(Control::Listbox_1, row, k_address_column),
                                               speedtest_url, view, wait, clock);
    const int now_selected = view.Selected_Row(Control::Listbox_1);
    if (now_selected >= 0) {
        view.Set_Cell(Control::Listbox_1, now_selected, k_delay_column,
                      Speed_Text(result, failed_word));
    }
}

}  // namespace velkor
