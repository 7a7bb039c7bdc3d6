// Blocking HTTP GET of a page or of raw bytes over libcurl, with the tool's fixed headers,
// time-outs, direct connection and status-200-only rule.
#include "net/page_fetch.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "net/code_page.h"
#include "net/gzip_decode.h"
#include "text/text_rules.h"

namespace velkor {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long k_connect_timeout_ms = 5000;  // name resolution and connection together
constexpr auto k_receive_timeout = std::chrono::milliseconds(10000);
constexpr int k_max_redirects = 10;

// In this order, and no others besides the Host line libcurl must send.
constexpr const char* k_request_headers[] = {
    "User-Agent: Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "QtWebEngine/5.6.0 Chrome/45.0.2454.101 Safari/537.36 EA Download Manager "
    "Origin/10.0.1.16631",
    "Accept: */*",
    "Accept-Encoding: gzip,deflate",
    "Connection: keep-alive",
};

bool Global_Init() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

struct Easy_Deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct List_Deleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy_Handle = std::unique_ptr<CURL, Easy_Deleter>;
using Header_List = std::unique_ptr<curl_slist, List_Deleter>;

struct Transfer {
    CURL* handle = nullptr;
    const Fetch_Options* options = nullptr;
    std::vector<std::uint8_t> body;
    Clock::time_point last_activity = Clock::now();
};

bool Status_Is_200(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status == 200;
}

// The body of any response but a 200 is not read: refusing it ends the transfer.
std::size_t On_Body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->last_activity = Clock::now();
    if (!Status_Is_200(transfer->handle)) {
        return 0;
    }
    const std::size_t length = size * count;
    if (length > transfer->options->body_limit - transfer->body.size()) {
        return 0;  // over the limit: the transfer fails
    }
    transfer->body.insert(transfer->body.end(), data, data + length);
    return length;
}

std::size_t On_Header(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->last_activity = Clock::now();
    return size * count;
}

// The receive time-out: no byte for 10 s once the request is on its way. Until then the
// connect time-out applies. The caller may also give up at any moment.
int On_Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->options->cancelled && transfer->options->cancelled()) {
        return 1;
    }
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    const Clock::time_point now = Clock::now();
    if (pretransfer == 0) {
        transfer->last_activity = now;
        return 0;
    }
    return now - transfer->last_activity > k_receive_timeout ? 1 : 0;
}

bool Is_Followed_Redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Prepares a handle for one GET of `address` with every fixed setting.
bool Configure(CURL* handle, const std::string& address, curl_slist* headers, Transfer& transfer) {
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(handle, CURLOPT_URL, address.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    // HTTP/2 would drop the Connection header; the request goes as HTTP/1.1.
    set(curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    set(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers));
    // A direct connection: no proxy from the environment or anywhere else.
    set(curl_easy_setopt(handle, CURLOPT_PROXY, ""));
    set(curl_easy_setopt(handle, CURLOPT_NOPROXY, "*"));
    set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, k_connect_timeout_ms));
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    // Redirects are followed by Fetch_Body, which checks every hop first.
    set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, On_Body));
    set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer));
    set(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, On_Header));
    set(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer));
    set(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, On_Progress));
    set(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer));
    set(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
    // A body announced as longer than the limit is refused before it is read.
    set(curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(transfer.options->body_limit)));
    return ok;
}

// The content coding named by the answer's "Content-Encoding", as far as it is decoded.
std::optional<Content_Coding> Coding_Of(CURL* handle) {
    curl_header* encoding = nullptr;
    if (curl_easy_header(handle, "Content-Encoding", 0, CURLH_HEADER, -1, &encoding) != CURLHE_OK) {
        return std::nullopt;
    }
    if (std::strstr(encoding->value, "gzip") != nullptr) {
        return Content_Coding::Gzip;
    }
    if (std::strstr(encoding->value, "deflate") != nullptr) {
        return Content_Coding::Deflate;
    }
    return std::nullopt;
}

// One GET with redirects followed (http and https only, never from https down to http); the
// body of the final 200 answer, decoded when the answer names gzip or deflate. False on any
// failure, a body over the limit among them.
bool Fetch_Body(std::string& address, const Fetch_Options& options,
                std::vector<std::uint8_t>& body) {
    if (!Starts_With_No_Case(address, "http")) {
        address.insert(0, "http://");
    }
    if (!Global_Init()) {
        return false;
    }
    Easy_Handle handle(curl_easy_init());
    if (!handle) {
        return false;
    }
    Header_List headers;
    for (const char* header : k_request_headers) {
        curl_slist* head = curl_slist_append(headers.get(), header);
        if (head == nullptr) {
            return false;
        }
        if (head != headers.get()) {
            headers.reset(head);  // only the first append makes a new head
        }
    }
    std::string url = address;
    for (int hop = 0;; ++hop) {
        Transfer transfer;
        transfer.handle = handle.get();
        transfer.options = &options;
        if (!Configure(handle.get(), url, headers.get(), transfer)) {
            return false;
        }
        const CURLcode result = curl_easy_perform(handle.get());
        long status = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        if (result == CURLE_OK && status == 200) {
            const std::optional<Content_Coding> coding = Coding_Of(handle.get());
            if (!coding) {
                body = std::move(transfer.body);
                return true;
            }
            Inflated_Body inflated = Inflate_Body(transfer.body, *coding, options.body_limit);
            body = std::move(inflated.bytes);
            return !inflated.over_limit;
        }
        if (!Is_Followed_Redirect(status) || hop == k_max_redirects) {
            return false;
        }
        // The body of the redirect answer was refused, so `result` is a write error here.
        char* location = nullptr;
        curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &location);
        if (location == nullptr) {
            return false;
        }
        const std::string next = location;
        const bool next_https = Starts_With_No_Case(next, "https://");
        const bool next_http = Starts_With_No_Case(next, "http://");
        if (!next_https && !(next_http && !Starts_With_No_Case(url, "https://"))) {
            return false;
        }
        url = next;
    }
}

}  // namespace

std::string Fetch_Page(std::string& address, const std::function<void()>& process_events,
                       const Fetch_Options& options) {
    if (process_events) {
        process_events();
    }
    std::vector<std::uint8_t> body;
    if (!Fetch_Body(address, options, body)) {
        return "";
    }
    return Utf8_To_Local(body);
}

std::vector<std::uint8_t> Fetch_Bytes(std::string& address, const Fetch_Options& options) {
    std::vector<std::uint8_t> body;
    if (!Fetch_Body(address, options, body)) {
        return {};
    }
    return body;
}

}  // namespace velkor
