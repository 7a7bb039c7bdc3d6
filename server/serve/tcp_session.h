// One DNS client connection over TCP: length-prefixed queries in, replies out in the order
// they finish; closed after 10 s without a query.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "serve/dispatcher.h"

namespace velkor::server {

class Tcp_Session : public std::enable_shared_from_this<Tcp_Session> {
  public:
    Tcp_Session(asio::ip::tcp::socket socket, Dispatcher& dispatcher);

    // Starts serving on the session's own strand (the socket's executor).
    void Begin();

  private:
    void Start();
    void Arm_Timer();
    void Close();
    void Read_Length();
    void Read_Body(std::size_t size);
    void Queue(std::vector<std::uint8_t> bytes);
    void Write_Next();
    void Close_When_Done();

    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    Dispatcher& dispatcher_;
    asio::ip::address client_address_;
    std::uint16_t client_port_ = 0;
    std::uint8_t length_[2] = {0, 0};
    std::vector<std::uint8_t> body_;
    std::deque<std::vector<std::uint8_t>> outbox_;
    std::size_t pending_ = 0;
    bool reading_ = true;
    bool writing_ = false;
};

}  // namespace velkor::server
