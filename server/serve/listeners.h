// UDP and TCP listeners that feed the dispatcher.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <functional>
#include <memory>
#include <string>

#include "server/serve/dispatcher.h"

namespace velkor::server {

// "127.0.0.1:53", "[::1]:53" (zone kept: "[fe80::1%eth0]:53").
std::string Endpoint_Text(const asio::ip::address& address, std::uint16_t port);

// The text of a failed listen, as the operating system words it in lower case:
// "listen tcp 127.0.0.1:53: bind: address already in use". A refused bind for lack of
// privilege names the remedy.
// `endpoint` is Endpoint_Text, or ":53" for the wildcard address.
std::string Listen_Error_Text(const char* proto, const std::string& endpoint, const char* step,
                              const std::error_code& error);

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

// Datagrams are read in batches on the socket's strand and served off it, in parallel.
// Replies leave through a second descriptor of the socket from whichever thread finishes them;
// on the wildcard address they leave from the address the query was sent to.
class Udp_Listener : public std::enable_shared_from_this<Udp_Listener> {
  public:
    Udp_Listener(asio::io_context& io, Dispatcher& dispatcher);
    ~Udp_Listener();
    // Binds; the error text on failure. The unspecified IPv6 address takes IPv4 too.
    std::string Open(const asio::ip::address& address, std::uint16_t port);
    void Start();
    void Close();

    // Where a reply goes and, on the wildcard address, the source it must leave from.
    struct Peer {
        sockaddr_storage address{};
        socklen_t address_size = 0;
        bool has_local = false;
        bool local_v4 = false;
        std::uint8_t local[16] = {};
        int interface = 0;
    };

  private:
    void Wait();
    void Read_Batch();
    void Send(const std::vector<std::uint8_t>& bytes, const Peer& peer);
    bool Send_Now(const std::vector<std::uint8_t>& bytes, const Peer& peer);
    void Send_Later(std::vector<std::uint8_t> bytes, Peer peer);

    asio::io_context& io_;
    Dispatcher& dispatcher_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::ip::udp::socket socket_;
    std::vector<std::uint8_t> buffer_;
    int send_fd_ = -1;
    bool wildcard_ = false;
};

// One TCP session per accepted connection, each feeding the dispatcher.
class Tcp_Listener {
  public:
    Tcp_Listener(asio::io_context& io, Dispatcher& dispatcher);
    std::string Open(const asio::ip::address& address, std::uint16_t port);
    void Start() { loop_->Start(); }
    void Close() { loop_->Close(); }

  private:
    std::shared_ptr<Tcp_Accept_Loop> loop_;
};

}  // namespace velkor::server
