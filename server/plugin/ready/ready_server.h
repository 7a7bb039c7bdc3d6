// A tiny HTTP server for the readiness page: "/ready" answers with the server's state, any
// other path 404. One request per connection.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/serve/listeners.h"

namespace velkor::server::ready {

struct Ready_Status {
    int code = 200;    // 200 or 503
    std::string body;  // "OK", the names of plugins not ready, or "Shutting down"
};

// "ADDRESS:PORT" into host and port: ":8181" (every address), "127.0.0.1:8181",
// "[::1]:8181", "localhost:8181". Nothing when it is not of that form.
std::optional<asio::ip::tcp::endpoint> Parse_Listen_Address(std::string_view text);

// The HTTP response to one request text (request line and headers).
std::string Respond(std::string_view request, const Ready_Status& status);

class Ready_Server {
  public:
    Ready_Server(asio::io_context& io, std::function<Ready_Status()> status);
    // Binds and listens; the error text on failure ("listen tcp 127.0.0.1:8181: bind: ...").
    std::string Open(const std::string& address);
    void Start();
    void Close();

  private:
    std::shared_ptr<Tcp_Accept_Loop> loop_;
};

}  // namespace velkor::server::ready
