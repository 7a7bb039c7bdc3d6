// The DNS TCP listener.
#include "serve/tcp_listener.h"

#include "io/listen_error.h"
#include "serve/tcp_session.h"

namespace velkor::server {

Tcp_Listener::Tcp_Listener(asio::io_context& io, Dispatcher& dispatcher)
    : loop_(std::make_shared<Tcp_Accept_Loop>(io, [&dispatcher](asio::ip::tcp::socket socket) {
          std::make_shared<Tcp_Session>(std::move(socket), dispatcher)->Begin();
      })) {}

std::string Tcp_Listener::Open(const asio::ip::address& address, std::uint16_t port) {
    return loop_->Open(asio::ip::tcp::endpoint(address, port), Listen_Text(address, port));
}

}  // namespace velkor::server
