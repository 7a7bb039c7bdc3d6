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

#include "chain/service.h"
#include "io/tcp_accept_loop.h"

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

// What the page says about the server: "Shutting down"; "OK" once it serves and every plugin
// is ready; else the names of the plugins not ready, sorted and comma separated ("dns" while
// the listeners are not open yet).
Ready_Status Status_Of(const Server_State& state);

// The page at `address` as a service of the server.
class Ready_Server final : public Service {
  public:
    Ready_Server(asio::io_context& io, const Server_Status& status, std::string address);
    // Binds and listens; the error text on failure ("listen tcp 127.0.0.1:8181: bind: ...").
    std::optional<std::string> Open() override;
    void Start() override;
    void Stop() override;

  private:
    std::string address_;
    std::shared_ptr<Tcp_Accept_Loop> loop_;
};

}  // namespace velkor::server::ready
