// A TCP accept loop shared by the DNS TCP listeners and the readiness page.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <functional>
#include <memory>
#include <string>

namespace velkor::server {

// Accepts TCP connections on its own strand and hands each, on a strand of its own, to
// `on_connection`. After a failed accept (out of descriptors or similar) it pauses 50 ms
// instead of spinning.
class Tcp_Accept_Loop : public std::enable_shared_from_this<Tcp_Accept_Loop> {
  public:
    using Connection_Handler = std::function<void(asio::ip::tcp::socket)>;
    Tcp_Accept_Loop(asio::io_context& io, Connection_Handler on_connection);
    // Opens, binds and listens; the error text on failure, naming the endpoint as `text`. The
    // unspecified IPv6 address takes IPv4 too. SO_REUSEADDR lets a restarted server bind while
    // old connections linger in TIME_WAIT; a second listener on the same address still fails
    // (no SO_REUSEPORT).
    std::string Open(const asio::ip::tcp::endpoint& endpoint, const std::string& text);
    void Start();
    void Close();

  private:
    void Accept();

    asio::io_context& io_;
    Connection_Handler on_connection_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retry_;
};

}  // namespace velkor::server
