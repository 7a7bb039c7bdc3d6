// A small real HTTP/1.1 server on loopback for tests: chosen answers per path, recorded requests.
//
//   velkor::testing::Http_Server server;                      // 127.0.0.1, ephemeral port
//   server.Serve("/console_rules.ini", Http_Response::Text("[velkor]\r\n#end_velkor\r\n"));
//   server.Serve("/old", Http_Response::Redirect("/console_rules.ini"));
//   server.Serve("/slow", Http_Response::Text("late").After(std::chrono::seconds(2)));
//   server.Serve("/hang", Http_Response::Never_Answer());
//   std::string address = server.Url("/console_rules.ini");   // "http://127.0.0.1:PORT/..."
//   ... fetch ...
//   server.Requests()[0].headers                               // name/value pairs, in order
//
// Paths are matched exactly against the request target without its query ("?..."). Unknown
// paths get 404. A handler set with Handle() answers every path that has no fixed answer.
// Each connection runs on its own thread and may carry several requests (keep-alive); the
// destructor stops everything, including answers that are delayed or never given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/compress.h"

namespace velkor::testing {

using Header_Lines = std::vector<std::pair<std::string, std::string>>;

struct Http_Response {
    int status = 200;
    Header_Lines headers;  // sent in this order, before Content-Length
    std::string body;      // sent as it stands (already compressed for the gzip answers)
    std::chrono::milliseconds delay{0};  // wait before answering
    bool never_answer = false;           // read the request, then keep the connection silent
    bool close = false;                  // "Connection: close" and close after answering
    bool chunked = false;                // sent in chunks, without announcing its length beforehand

    // 200 with a Content-Type.
    static Http_Response Text(std::string body,
                              std::string content_type = "text/plain; charset=utf-8");
    // Any status with a body.
    static Http_Response Status(int status, std::string body = "");
    // 200 with the body gzip-compressed and "Content-Encoding: <encoding>".
    static Http_Response Gzip(std::string_view body, std::string encoding = "gzip");
    // Like Gzip, but the compressed stream is cut off in its middle, so a decoder gets a
    // prefix of `body` and then runs out of input.
    static Http_Response Damaged_Gzip(std::string_view body);
    // 200 with the body compressed as HTTP's "deflate" (a zlib stream, or raw deflate without
    // the zlib wrapper as some servers send it) and "Content-Encoding: deflate".
    static Http_Response Deflate(std::string_view body, bool raw = false);
    // A redirect to `location` (absolute or relative to this server).
    static Http_Response Redirect(std::string location, int status = 302);
    static Http_Response Never_Answer();

    // The same answer, given after `wait`.
    Http_Response After(std::chrono::milliseconds wait) &&;
};

struct Recorded_Request {
    std::string method;
    std::string target;  // as sent, query included
    std::string version;
    Header_Lines headers;  // names and values as sent, in order

    // The value of the first header with this name (any case); "" when absent.
    std::string Header(std::string_view name) const;
};

class Http_Server {
  public:
    // Listens on `address` ("127.0.0.1", another 127.0.0.x, or "::1") at an ephemeral port.
    // Throws std::runtime_error when it cannot listen.
    explicit Http_Server(std::string address = "127.0.0.1");
    ~Http_Server();
    Http_Server(const Http_Server&) = delete;
    Http_Server& operator=(const Http_Server&) = delete;

    void Serve(std::string path, Http_Response response);
    void Handle(std::function<Http_Response(const Recorded_Request&)> handler);

    std::uint16_t Port() const { return port_; }
    // "http://host:port" followed by `path`; host in brackets for IPv6.
    std::string Url(std::string_view path = "/") const;
    // Host and port without a scheme, e.g. "127.0.0.1:40123/ready".
    std::string Authority(std::string_view path = "") const;

    std::vector<Recorded_Request> Requests() const;
    // Waits until at least `count` requests have arrived; false when `timeout` passes first.
    bool Wait_For_Requests(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    void Accept_Loop();
    void Serve_Connection(int socket);
    Http_Response Answer_For(const Recorded_Request& request);
    bool Wait_Or_Stop(std::chrono::milliseconds wait);  // false when stopping

    std::string address_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    int wake_ = -1;  // eventfd that wakes every poll on stop

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, Http_Response> answers_;
    std::function<Http_Response(const Recorded_Request&)> handler_;
    std::vector<Recorded_Request> requests_;
    std::vector<std::thread> connections_;
    std::vector<int> open_sockets_;
    std::thread acceptor_;
};

}  // namespace velkor::testing
