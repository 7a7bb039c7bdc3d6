// The download speed test over one Curl_Session.
#include "measure/speed_test.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "measure/latency_check.h"
#include "net/curl_session.h"
#include "text/text_rules.h"

namespace velkor {

namespace {

// The URL's host and the port the connection really goes to (the scheme's default when the
// URL names none). False when the URL cannot be parsed.
bool Url_Host_And_Port(const std::string& url, std::string& host, std::string& port) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
        return false;
    }
    char* host_part = nullptr;
    char* port_part = nullptr;
    const bool ok =
        curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host_part, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port_part, CURLU_DEFAULT_PORT) == CURLUE_OK;
    if (ok) {
        host = host_part;
        port = port_part;
    }
    curl_free(host_part);
    curl_free(port_part);
    curl_url_cleanup(parsed);
    return ok;
}

}  // namespace

std::string Speed_Text(double bytes_per_second) {
    if (!(bytes_per_second > 0) || !std::isfinite(bytes_per_second)) {
        return "0 Mbps";
    }
    const double kibibytes = std::trunc(bytes_per_second / 1024);
    return std::to_string(static_cast<std::int64_t>(std::floor(kibibytes / 1024 * 8))) + " Mbps";
}

std::string Run_Speed_Test(const std::string& address, const std::string& speedtest_url,
                           int rule_port, Main_Window_View& view, Wait_Service& wait,
                           const Clock& clock, const Speed_Test_Run& run) {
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
    std::string result = "0 Mbps";
    Curl_Session session;

    // Every "//" replaced by "/", left to right.
    std::string copy;
    for (std::size_t at = 0; at < speedtest_url.size();) {
        const bool pair = speedtest_url.compare(at, 2, "//") == 0;
        copy.push_back(speedtest_url[at]);
        at += pair ? 2 : 1;
    }
    std::string host;
    std::string url_port;
    if (Split_Text(copy, "/").size() < 2 || !Url_Host_And_Port(speedtest_url, host, url_port) ||
        !session.Init()) {
        session.Cleanup();
        view.Set_Visible(Control::Progress_Bar, false);
        set_window_enabled(true);
        return result;
    }
    session.Set_Url(speedtest_url);
    session.Set_Ssl_Verify(false);
    session.Set_Http_Version(CURL_HTTP_VERSION_2_0);

    // The pin must name the port the URL connects to, or libcurl ignores it and asks the
    // system resolver, and the figure would belong to another server.
    const std::string pinned_address =
        address.find(':') != std::string::npos ? "[" + address + "]" : address;
    curl_slist* resolve =
        curl_slist_append(nullptr, (host + ":" + url_port + ":" + pinned_address).c_str());
    if (resolve != nullptr && std::to_string(rule_port) != url_port) {
        // A redirect to the rule's port on the same host stays on the address as well.
        curl_slist* more = curl_slist_append(
            resolve, (host + ":" + std::to_string(rule_port) + ":" + pinned_address).c_str());
        resolve = more != nullptr ? more : resolve;
    }
    session.Set_Option(CURLOPT_RESOLVE, resolve);

    const std::int64_t start = clock.Tick_Ms();
    const int limit_ms = std::max(run.limit_ms, 1);
    bool stopped = false;
    session.Set_Progress_Hook(
        [&](std::uintptr_t, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
            const std::int64_t elapsed = clock.Tick_Ms() - start;
            view.Set_Progress(
                static_cast<int>(std::min<std::int64_t>(elapsed * 100 / limit_ms, 100)), 100);
            wait.Process_Events();
            stopped = stopped || (run.stop_requested && run.stop_requested());
            return stopped || elapsed > limit_ms ? 1 : 0;
        });
    session.Set_Body_Hook([](std::uintptr_t, const char*, std::size_t length) { return length; });

    const CURLcode code = session.Perform();
    if (!stopped && (code == CURLE_OK || code == CURLE_ABORTED_BY_CALLBACK) &&
        session.Get_Info_Long(CURLINFO_RESPONSE_CODE) < 400) {
// The average as a double, which the formula takes (the _T variant is whole bytes).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        result = Speed_Text(session.Get_Info_Double(CURLINFO_SPEED_DOWNLOAD));
#pragma GCC diagnostic pop
    }
    curl_slist_free_all(resolve);
    session.Cleanup();
    view.Set_Progress(100, 100);
    set_window_enabled(true);
    return result;
}

void Speed_Test_Selected_Row(Main_Window_View& view, Wait_Service& wait, const Clock& clock,
                             const std::string& speedtest_url, int rule_port,
                             const std::string& process_text) {
    const int row = view.Selected_Row(Control::Listbox_1);
    if (row < 0 || speedtest_url.empty()) {
        return;
    }
    view.Set_Cell(Control::Listbox_1, row, k_delay_column, process_text);
    wait.Process_Events();
    const std::string result = Run_Speed_Test(view.Cell(Control::Listbox_1, row, k_address_column),
                                              speedtest_url, rule_port, view, wait, clock);
    const int now_selected = view.Selected_Row(Control::Listbox_1);
    if (now_selected >= 0) {
        view.Set_Cell(Control::Listbox_1, now_selected, k_delay_column, result);
    }
}

}  // namespace velkor
