// The page fetch against a real HTTP server on loopback.
#include "net/page_fetch.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace velkor {
namespace {

#ifdef _WIN32
// The C runtime's environment, as setenv and unsetenv change it elsewhere.
void setenv(const char* name, const char* value, int) {
    // The overwrite flag is ignored because _putenv_s always replaces the value.
    _putenv_s(name, value);
}
// Setting an empty value with _putenv_s removes the variable from the runtime's environment.
void unsetenv(const char* name) {
    _putenv_s(name, "");
}
#endif

using testing::Gzip_Compress;
using testing::Http_Response;
using testing::Http_Server;

// Fetch_Page takes the address by non-const reference and may rewrite it (see the scheme test), so
// the helper works on a copy.
std::string Fetch(const std::string& url) {
    std::string address = url;
    return Fetch_Page(address);
}

// Fetch_Bytes returns raw bytes; copying them into a string lets tests compare against literals.
std::string Fetch_As_Text(const std::string& url) {
    std::string address = url;
    const auto bytes = Fetch_Bytes(address);
    return {bytes.begin(), bytes.end()};
}

TEST(FetchPage, SendsExactlyTheFixedHeadersInOrder) {
    Http_Server server;
    server.Serve("/catalogue", Http_Response::Text("[velkor]\r\n"));
    int repaints = 0;
    std::string address = server.Url("/catalogue");
    // The repaint callback runs exactly once for this single request.
    EXPECT_EQ(Fetch_Page(address, [&] { ++repaints; }), "[velkor]\r\n");
    EXPECT_EQ(repaints, 1);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/catalogue");
    EXPECT_EQ(request.version, "HTTP/1.1");
    const testing::Header_Lines expected = {
        {"Host", server.Authority()},
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "QtWebEngine/5.6.0 Chrome/45.0.2454.101 Safari/537.36 EA Download Manager "
         "Origin/10.0.1.16631"},
        {"Accept", "*/*"},
        {"Accept-Encoding", "gzip,deflate"},
        {"Connection", "keep-alive"},
    };
    // The comparison covers the whole list in order, so an added, dropped or reordered header
    // fails.
    EXPECT_EQ(request.headers, expected);
}

TEST(FetchPage, PutsHttpInFrontOfAnAddressWithoutScheme) {
    Http_Server server;
    server.Serve("/ready", Http_Response::Text("OK"));
    std::string address = server.Authority("/ready");
    EXPECT_EQ(Fetch_Page(address), "OK");
    EXPECT_EQ(address, server.Url("/ready"));

    std::string bytes_address = server.Authority("/ready");
    EXPECT_EQ(Fetch_Bytes(bytes_address).size(), 2u);
    EXPECT_EQ(bytes_address, server.Url("/ready"));

    // A scheme in any case is left as it is.
    std::string mixed = "Http://" + server.Authority("/ready");
    EXPECT_EQ(Fetch_Page(mixed), "OK");
    EXPECT_EQ(mixed, "Http://" + server.Authority("/ready"));
    std::string secure = "HTTPS://" + server.Authority("/ready");
    EXPECT_EQ(Fetch_Page(secure), "");  // a plain server does not speak TLS
    EXPECT_EQ(secure, "HTTPS://" + server.Authority("/ready"));
}

// Anything but status 200 with a body yields an empty result: errors, 204, 304, an empty 200 and
// an unregistered path.
TEST(FetchPage, AcceptsStatus200Only) {
    Http_Server server;
    server.Serve("/missing", Http_Response::Status(404, "<html>not here</html>"));
    server.Serve("/broken", Http_Response::Status(500, "<html>error</html>"));
    server.Serve("/empty", Http_Response::Status(204));
    server.Serve("/unmodified", Http_Response::Status(304));
    server.Serve("/ok-empty", Http_Response::Status(200));
    for (const char* path :
         {"/missing", "/broken", "/empty", "/unmodified", "/ok-empty", "/none"}) {
        EXPECT_EQ(Fetch(server.Url(path)), "") << path;
        EXPECT_EQ(Fetch_As_Text(server.Url(path)), "") << path;
    }
    // Six paths fetched by two functions each make 12 requests, so no failure is retried.
    EXPECT_EQ(server.Requests().size(), 12u);
}

// gzip and x-gzip are decoded, as are zlib-wrapped and raw deflate.
TEST(FetchPage, DecodesGzipAndDeflateAsOffered) {
    const std::string text = "[velkor]\r\nGroup=中文\r\n#end_velkor\r\n";
    Http_Server server;
    server.Serve("/gzip", Http_Response::Gzip(text, "gzip"));
    server.Serve("/x-gzip", Http_Response::Gzip(text, "x-gzip"));
    server.Serve("/capitals", Http_Response::Gzip(text, "GZIP"));
    server.Serve("/deflate", Http_Response::Deflate(text));
    server.Serve("/raw-deflate", Http_Response::Deflate(text, true));
    EXPECT_EQ(Fetch(server.Url("/gzip")), text);
    EXPECT_EQ(Fetch_As_Text(server.Url("/gzip")), text);
    EXPECT_EQ(Fetch_As_Text(server.Url("/x-gzip")), text);
    // The coding name is matched case-sensitively: "GZIP" is not decoded and the compressed bytes
    // come back as sent.
    EXPECT_EQ(Fetch_As_Text(server.Url("/capitals")), Gzip_Compress(text));
    EXPECT_EQ(Fetch(server.Url("/deflate")), text);
    EXPECT_EQ(Fetch_As_Text(server.Url("/raw-deflate")), text);
}

// The limit applies to the decoded size. A body of exactly 200000 bytes passes, plain or gzip, and
// one more byte fails whether or not the length was announced. Bombs that inflate to 64 MiB fail
// too.
TEST(FetchPage, ABodyOverTheLimitIsAFailedFetch) {
    constexpr std::size_t k_limit = 200000;
    const std::string at_limit(k_limit, 'a');
    const std::string over = at_limit + "b";
    const std::string bomb(std::size_t{64} << 20, ' ');  // inflates from about 64 KB
    Http_Server server;
    server.Serve("/at-limit", Http_Response::Text(at_limit));
    server.Serve("/over", Http_Response::Text(over));
    Http_Response unannounced = Http_Response::Text(over);
    unannounced.chunked = true;  // no Content-Length to refuse it by
    server.Serve("/over-chunked", unannounced);
    server.Serve("/gzip-bomb", Http_Response::Gzip(bomb));
    server.Serve("/deflate-bomb", Http_Response::Deflate(bomb));
    server.Serve("/gzip-at-limit", Http_Response::Gzip(at_limit));

    Fetch_Options options;
    options.body_limit = k_limit;
    const auto page = [&](const char* path) {
        std::string address = server.Url(path);
        return Fetch_Page(address, {}, options);
    };
    const auto bytes = [&](const char* path) {
        std::string address = server.Url(path);
        return Fetch_Bytes(address, options).size();
    };
    EXPECT_EQ(page("/at-limit"), at_limit);
    EXPECT_EQ(bytes("/gzip-at-limit"), k_limit);
    for (const char* path : {"/over", "/over-chunked", "/gzip-bomb", "/deflate-bomb"}) {
        EXPECT_EQ(page(path), "") << path;
        EXPECT_EQ(bytes(path), 0u) << path;
    }
    // Without a limit of its own a fetch keeps the default one.
    std::string address = server.Url("/gzip-bomb");
    // The default limit is also below the bomb's inflated size, as the next line checks.
    EXPECT_EQ(Fetch_Bytes(address).size(), 0u);
    EXPECT_GT(bomb.size(), k_default_body_limit);
}

// The cancel check is polled during the fetch and turns true after 300 ms. The fetch then ends
// with an empty result instead of waiting for the receive time-out.
TEST(FetchPage, TheCallerCanGiveUpWhileTheServerIsSilent) {
    Http_Server server;
    server.Serve("/hang", Http_Response::Never_Answer());
    const auto started = std::chrono::steady_clock::now();
    Fetch_Options options;
    options.cancelled = [started] {
        return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(300);
    };
    std::string address = server.Url("/hang");
    EXPECT_EQ(Fetch_Page(address, {}, options), "");
    // Well before the 10 s receive time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// A damaged gzip body yields a prefix of the text longer than 8192 bytes, not an empty result.
TEST(FetchPage, DamagedGzipGivesWhatWasDecoded) {
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) {
        text += "line " + std::to_string(i * 7919 % 100003) + "\r\n";
    }
    Http_Server server;
    server.Serve("/damaged", Http_Response::Damaged_Gzip(text));
    const std::string got = Fetch_As_Text(server.Url("/damaged"));
    EXPECT_GT(got.size(), 8192u);
    EXPECT_LT(got.size(), text.size());
    EXPECT_TRUE(text.starts_with(got)) << "not a prefix of the original";
}

// Fetch_Page passes text through code page 936 and back: the emoji becomes a question mark and the
// NUL ends the text.
TEST(FetchPage, PassesTextThroughCodePage936) {
    Http_Server server;
    server.Serve("/text", Http_Response::Text("简体，繁體 😀 end"));
    server.Serve("/nul", Http_Response::Text(std::string("before\0after", 12)));
    EXPECT_EQ(Fetch(server.Url("/text")), "简体，繁體 ? end");
    EXPECT_EQ(Fetch(server.Url("/nul")), "before");
}

// Fetch_Bytes leaves the bytes alone: 8 header bytes plus 70000 bytes covering every value 0 to
// 255, NULs included, must come back identical.
TEST(FetchBytes, ReturnsBinaryBodiesUnchanged) {
    std::string picture("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 70000; ++i) {
        picture += static_cast<char>(i * 31 % 256);
    }
    Http_Server server;
    server.Serve("/ad/banner.png", Http_Response::Text(picture, "image/png"));
    EXPECT_EQ(Fetch_As_Text(server.Url("/ad/banner.png")), picture);
}

// A relative 301 and then a 307 to another host are both followed.
TEST(FetchPage, FollowsRedirectsOverHttp) {
    Http_Server server;
    Http_Server other("127.0.0.1");
    other.Serve("/final", Http_Response::Text("moved here"));
    server.Serve("/old", Http_Response::Redirect("/new", 301));
    server.Serve("/new", Http_Response::Redirect(other.Url("/final"), 307));
    EXPECT_EQ(Fetch(server.Url("/old")), "moved here");
    EXPECT_EQ(Fetch_As_Text(server.Url("/old")), "moved here");
    const auto requests = other.Requests();
    // One request per fetch function reached the final server. Each is still a GET offering gzip
    // and deflate.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Header("Accept-Encoding"), "gzip,deflate");

    // A loop ends in failure instead of going on for ever.
    server.Serve("/loop", Http_Response::Redirect("/loop"));
    // A path that redirects to itself ends in failure after a bounded number of hops.
    EXPECT_EQ(Fetch(server.Url("/loop")), "");
}

TEST(FetchPage, RefusesRedirectsToOtherSchemes) {
    Http_Server server;
    Http_Server target;
    target.Serve("/x", Http_Response::Text("should not be reached"));
    const std::string ftp = "ftp://" + target.Authority("/x");
    server.Serve("/ftp", Http_Response::Redirect(ftp));
    server.Serve("/file", Http_Response::Redirect("file:///etc/hostname"));
    server.Serve("/gopher", Http_Response::Redirect("gopher://" + target.Authority("/x")));
    // Redirects to ftp, file and gopher are all refused, and the target server never sees a
    // request.
    for (const char* path : {"/ftp", "/file", "/gopher"}) {
        EXPECT_EQ(Fetch(server.Url(path)), "") << path;
    }
    EXPECT_TRUE(target.Requests().empty());

    // Nor does a starting address with another scheme reach anything.
    EXPECT_EQ(Fetch("file:///etc/hostname"), "");
}

// Every common proxy variable points at a server that would answer "proxied". no_proxy is cleared
// so that nothing exempts the address, yet the request still goes direct.
TEST(FetchPage, IgnoresProxiesFromTheEnvironment) {
    Http_Server server;
    Http_Server proxy;
    server.Serve("/direct", Http_Response::Text("direct"));
    proxy.Handle([](const testing::Recorded_Request&) { return Http_Response::Text("proxied"); });
    const std::string proxy_url = proxy.Url("");
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
        setenv(name, proxy_url.c_str(), 1);
    }
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    EXPECT_EQ(Fetch(server.Url("/direct")), "direct");
    // The variables are removed again so that later tests in the process see no proxy.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
        unsetenv(name);
    }
    EXPECT_TRUE(proxy.Requests().empty());
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(FetchPage, WaitsForASlowAnswerAndFailsOnARefusedConnection) {
    Http_Server server;
    server.Serve("/slow", Http_Response::Text("late").After(std::chrono::milliseconds(1500)));
    // An answer delayed by 1.5 s is still waited for.
    EXPECT_EQ(Fetch(server.Url("/slow")), "late");

    // A bound socket that does not listen refuses connections.
    // (Windows Sockets are started by the server above.)
    const auto socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port stays zero so the system picks a free one; getsockname then reads which one.
    ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    // Connecting to the bound port that is not listening is refused, and both functions return
    // empty.
    EXPECT_EQ(Fetch(refused), "");
    EXPECT_TRUE(Fetch_As_Text(refused).empty());
#ifdef _WIN32
    closesocket(socket_fd);
#else
    close(socket_fd);
#endif
}

}  // namespace
}  // namespace velkor
