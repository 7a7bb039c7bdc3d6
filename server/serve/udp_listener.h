// The UDP listener of one address: datagrams in, replies out.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/strand.hpp>

#include <memory>
#include <string>

#include "io/datagram_destination.h"
#include "serve/dispatcher.h"

namespace velkor::server {

// Datagrams are read in batches on the socket's strand and served there as they come: the
// replies finished at once (cache hits, hosts answers) leave together at the end of the batch.
// On Linux a batch is one system call each way (recvmmsg, sendmmsg), replies finished later
// (forwarded queries) leave through a second descriptor of the socket from whichever thread
// finishes them, and on the wildcard address replies leave from the address the query was sent
// to. Elsewhere (Windows) the same batches are read and sent one datagram a call through Asio,
// and later replies go through the strand; on the wildcard address the system tells each
// datagram's destination there too, and the reply leaves from it.
class Udp_Listener : public std::enable_shared_from_this<Udp_Listener> {
  public:
    Udp_Listener(asio::io_context& io, Dispatcher& dispatcher);
    ~Udp_Listener();
    // Binds; the error text on failure. The unspecified IPv6 address takes IPv4 too.
    std::string Open(const asio::ip::address& address, std::uint16_t port);
    void Start();
    void Close();

    // Where a reply goes (and, on Linux, the source it must leave from on the wildcard address);
    // defined by the implementation.
    struct Peer;

  private:
    struct Outgoing;

    void Wait();
    void Drain();
    bool Read_Batch();
    void Reply(std::vector<std::uint8_t> bytes, const Peer& peer);
    void Send_Batch();
    void Send(std::vector<std::uint8_t> bytes, const Peer& peer);
    bool Send_Now(const std::vector<std::uint8_t>& bytes, const Peer& peer);
    void Send_Later(std::vector<std::uint8_t> bytes, Peer peer);

    asio::io_context& io_;
    Dispatcher& dispatcher_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::ip::udp::socket socket_;
    // Room for one batch of datagrams of the largest size (pages the system never writes
    // are never touched).
    std::unique_ptr<std::uint8_t[]> buffers_;
    // Replies finished while the current batch is served, sent at its end.
    std::vector<Outgoing> batch_replies_;
    int send_fd_ = -1;
    bool wildcard_ = false;
    // The portable path's destinations on the wildcard address, when the system tells them.
    Destination_Io destination_io_;
};

}  // namespace velkor::server
