// Each datagram's destination read with it, and replies sent from that address, on a UDP socket
// bound to the wildcard address: a host with several addresses must answer a query from the
// address it was asked at, or the client drops the answer as coming from a stranger.
//
// The batched Linux listener does this within its own system calls (IP_PKTINFO with recvmmsg
// and sendmmsg); this is the portable listener's, implemented for Windows (WSARecvMsg and
// WSASendMsg).
#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include <cstddef>
#include <system_error>

namespace velkor::server {

// Where a datagram arrived: the address it was sent to and the interface it came in on.
struct Datagram_Destination {
    asio::ip::address address;
    unsigned interface_index = 0;
    bool known = false;
};

class Destination_Io {
  public:
    // Asks the system to tell each datagram's destination on `socket` (open and bound);
    // false when it cannot, and nothing here may be used then.
    bool Start(asio::ip::udp::socket& socket);
    bool Started() const { return socket_ != nullptr; }
    // One datagram into `buffer`: its size, with its sender and destination. `error` is
    // would_block when none is waiting, message_size when the datagram was cut.
    std::size_t Receive(void* buffer, std::size_t size, asio::ip::udp::endpoint& sender,
                        Datagram_Destination& destination, std::error_code& error);
    // `size` bytes to `peer`, leaving from `source` when it is known. A system that refuses
    // the chosen source gets the datagram without it.
    void Send(const void* bytes, std::size_t size, const asio::ip::udp::endpoint& peer,
              const Datagram_Destination& source, std::error_code& error);

  private:
    asio::ip::udp::socket* socket_ = nullptr;
    void* receive_message_ = nullptr;  // the system's receive call that reads control data
};

}  // namespace velkor::server
