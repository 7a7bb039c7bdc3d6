// The DNS TCP listener.
#include "serve/tcp_listener.h"

#include "io/listen_error.h"
#include "serve/tcp_session.h"

namespace velkor::server {

Tcp_Listener::Tcp_Listener(asio::io_context& io, Dispatcher& dispatcher, Tcp_Client_Limit& limit)
    : loop_(std::make_shared<Tcp_Accept_Loop>(
          io, [&dispatcher, &limit](asio::ip::tcp::socket socket) {
              // The session is built before the cap is checked, so a refused connection is closed
              // through its own Close_Soon on the socket's executor.
              auto session = std::make_shared<Tcp_Session>(std::move(socket), dispatcher);
              // One Tcp_Client_Limit is shared by every listener, and Admit takes its own lock, so
              // accepts on several threads may call it at once.
              if (limit.Admit(session)) {
                  session->Begin();
              } else {
                  session->Close_Soon();
              }
          })) {}

std::string Tcp_Listener::Open(const asio::ip::address& address, std::uint16_t port) {
    return loop_->Open(asio::ip::tcp::endpoint(address, port), Listen_Text(address, port));
}

}  // namespace velkor::server
