// The UDP listener of one address: datagrams in, replies out.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/strand.hpp>

#include <memory>
#include <string>

#include "serve/dispatcher.h"

namespace velkor::server {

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

}  // namespace velkor::server
