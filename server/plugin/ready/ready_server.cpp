// The readiness page over HTTP.
#include "plugin/ready/ready_server.h"

#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

#include "io/tcp_accept_loop.h"

namespace velkor::server::ready {

namespace {

// The streambuf is capped at this size, so asio's read_until fails if 8192 bytes arrive without
// the blank line; that error path then closes the socket.
constexpr std::size_t k_max_request = 8192;
constexpr std::chrono::seconds k_request_timeout{5};

class Http_Session : public std::enable_shared_from_this<Http_Session> {
  public:
    Http_Session(asio::ip::tcp::socket socket, std::function<Ready_Status()> status)
        : socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          buffer_(k_max_request),
          status_(std::move(status)) {}

    // Start is run through the socket's executor rather than called inline. The posted handler
    // holds a shared pointer, which keeps the session alive.
    void Begin() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Start(); });
    }

  private:
    void Start() {
        // This is a single deadline for the whole exchange: if reading and writing have not
        // finished within five seconds, the socket is closed, and that aborts the pending
        // operations. A cancelled wait carries an error and leaves the socket alone.
        timer_.expires_after(k_request_timeout);
        timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
            if (!error) {
                std::error_code ignored;
                self->socket_.close(ignored);
            }
        });
        asio::async_read_until(
            socket_, buffer_, "\r\n\r\n",
            [self = shared_from_this()](const std::error_code& error, std::size_t size) {
                if (error) {
                    self->timer_.cancel();
                    std::error_code ignored;
                    self->socket_.close(ignored);
                    return;
                }
                // Only the first `size` bytes form the request, which is everything up to and
                // including the blank line; bytes read beyond it are ignored. The status is
                // sampled at this moment.
                std::string request(
                    asio::buffers_begin(self->buffer_.data()),
                    asio::buffers_begin(self->buffer_.data()) + static_cast<std::ptrdiff_t>(size));
                self->response_ = Respond(request, self->status_());
                // The response is stored as a member because async_write needs the buffer alive
                // until completion. Write errors are not checked: the connection is closed either
                // way.
                asio::async_write(self->socket_, asio::buffer(self->response_),
                                  [self](const std::error_code&, std::size_t) {
                                      self->timer_.cancel();
                                      std::error_code ignored;
                                      self->socket_.shutdown(asio::ip::tcp::socket::shutdown_both,
                                                             ignored);
                                      self->socket_.close(ignored);
                                  });
            });
    }

    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    asio::streambuf buffer_;
    std::function<Ready_Status()> status_;
    std::string response_;
};

// Connection: close and an exact Content-Length together tell the client where the reply ends. For
// HEAD, the length of the body is still sent, but the body itself is not.
std::string Response_Text(int code, std::string_view reason, std::string_view body, bool head) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!head) {
        out.append(body);
    }
    return out;
}

}  // namespace

std::optional<asio::ip::tcp::endpoint> Parse_Listen_Address(std::string_view text) {
    // The last colon separates the port, so "[::1]:8181" splits into "[::1]" and "8181". The port
    // must be all digits and no more than 65535, so ":" or ":x1" yields nothing.
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    std::string_view port_text = text.substr(colon + 1);
    unsigned port = 0;
    auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() ||
        port > 65535) {
        return std::nullopt;
    }
    // An IPv6 address must be bracketed: "::1:8181" is rejected because its host "::1" still
    // contains a colon.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    asio::ip::address address;
    if (host.empty()) {
        address = asio::ip::address_v6::any();
    } else if (host == "localhost") {
        address = asio::ip::address_v4::loopback();
    } else {
        std::error_code bad;
        address = asio::ip::make_address(std::string(host), bad);
        if (bad) {
            return std::nullopt;
        }
    }
    return asio::ip::tcp::endpoint(address, static_cast<std::uint16_t>(port));
}

std::string Respond(std::string_view request, const Ready_Status& status) {
    // Only the request line is read. "GET /ready?verbose HTTP/1.1" gives method GET and target
    // "/ready", since the query string is dropped. A line with no space leaves the target empty
    // and gets a 404, and any method other than HEAD gets a body.
    std::string_view line = request.substr(0, request.find("\r\n"));
    std::size_t first_space = line.find(' ');
    std::string_view method = line.substr(0, first_space);
    std::string_view target;
    if (first_space != std::string_view::npos) {
        target = line.substr(first_space + 1);
        target = target.substr(0, target.find(' '));
    }
    target = target.substr(0, target.find('?'));
    bool head = method == "HEAD";
    if (target != "/ready") {
        return Response_Text(404, "Not Found", "404 page not found\n", head);
    }
    if (status.code == 200) {
        return Response_Text(200, "OK", status.body, head);
    }
    return Response_Text(503, "Service Unavailable", status.body, head);
}

// Stopping overrides everything else. For example, if the server is serving but waiting holds
// {"b","a","b"}, the body becomes "a,b" after sorting and removing duplicates. If it is not
// serving yet and waiting is empty, "dns" is reported.
Ready_Status Status_Of(const Server_State& state) {
    if (state.stopping) {
        return Ready_Status{503, "Shutting down"};
    }
    if (state.serving && state.waiting.empty()) {
        return Ready_Status{200, "OK"};
    }
    std::vector<std::string> waiting = state.waiting;
    if (waiting.empty()) {
        waiting.emplace_back("dns");
    }
    std::sort(waiting.begin(), waiting.end());
    waiting.erase(std::unique(waiting.begin(), waiting.end()), waiting.end());
    std::string body;
    for (const std::string& name : waiting) {
        body += (body.empty() ? "" : ",") + name;
    }
    return Ready_Status{503, body};
}

// Each accepted socket becomes its own session, which keeps itself alive. Both lambdas capture
// `status` by reference, so the Server_Status must outlive the accept loop and every session.
Ready_Server::Ready_Server(asio::io_context& io, const Server_Status& status, std::string address)
    : address_(std::move(address)),
      loop_(std::make_shared<Tcp_Accept_Loop>(io, [&status](asio::ip::tcp::socket socket) {
          std::make_shared<Http_Session>(std::move(socket), [&status] {
              return Status_Of(status.State());
          })->Begin();
      })) {}

std::optional<std::string> Ready_Server::Open() {
    std::optional<asio::ip::tcp::endpoint> endpoint = Parse_Listen_Address(address_);
    if (!endpoint) {
        return "invalid address: \"" + address_ + "\"";
    }
    // An empty string from the accept loop means the bind and listen succeeded.
    std::string error = loop_->Open(*endpoint, address_);
    if (!error.empty()) {
        return error;
    }
    return std::nullopt;
}

void Ready_Server::Start() {
    loop_->Start();
}

void Ready_Server::Stop() {
    loop_->Close();
}

}  // namespace velkor::server::ready
