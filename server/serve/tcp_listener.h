// The DNS TCP listener of one address: one Tcp_Session per accepted connection, as many as
// the server's Tcp_Client_Limit lets in.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "io/tcp_accept_loop.h"
#include "serve/dispatcher.h"
#include "serve/tcp_client_limit.h"

namespace velkor::server {

class Tcp_Listener {
  public:
    // `limit` (shared by every listener of the server) caps the connections.
    Tcp_Listener(asio::io_context& io, Dispatcher& dispatcher, Tcp_Client_Limit& limit);
    // Binds and listens; the error text on failure.
    std::string Open(const asio::ip::address& address, std::uint16_t port);
    void Start() { loop_->Start(); }
    void Close() { loop_->Close(); }

  private:
    std::shared_ptr<Tcp_Accept_Loop> loop_;
};

}  // namespace velkor::server
