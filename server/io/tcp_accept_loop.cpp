// The TCP accept loop.
#include "io/tcp_accept_loop.h"

#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

#include <chrono>

#include "io/listen_error.h"

namespace velkor::server {

// The acceptor and the retry timer share strand_, so Open's results, Close and every accept
// handler are serialized.
Tcp_Accept_Loop::Tcp_Accept_Loop(asio::io_context& io, Connection_Handler on_connection)
    : io_(io),
      on_connection_(std::move(on_connection)),
      strand_(asio::make_strand(io)),
      acceptor_(strand_),
      retry_(strand_) {}

// Option failures are not reported, because bind writes over error. step names the call that
// failed: "bind", or "listen" once bind has succeeded. On failure the acceptor is closed.
std::string Tcp_Accept_Loop::Open(const asio::ip::tcp::endpoint& endpoint,
                                  const std::string& text) {
    std::error_code error;
    acceptor_.open(endpoint.protocol(), error);
    if (error) {
        return Listen_Error_Text("tcp", text, "socket", error);
    }
    acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    if (endpoint.address().is_v6() && endpoint.address().is_unspecified()) {
        acceptor_.set_option(asio::ip::v6_only(false), error);
    }
    acceptor_.bind(endpoint, error);
    const char* step = "bind";
    if (!error) {
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
        step = "listen";
    }
    if (error) {
        std::error_code ignored;
        acceptor_.close(ignored);
        return Listen_Error_Text("tcp", text, step, error);
    }
    return {};
}

void Tcp_Accept_Loop::Start() {
    asio::post(strand_, [self = shared_from_this()] { self->Accept(); });
}

// Posted to the strand: closing the acceptor ends the accept loop, and cancelling retry_ drops a
// pending pause.
void Tcp_Accept_Loop::Close() {
    asio::post(strand_, [self = shared_from_this()] {
        std::error_code ignored;
        self->acceptor_.close(ignored);
        self->retry_.cancel();
    });
}

// Each accepted socket gets a fresh strand from io_. An abort or a closed acceptor ends the loop.
// A success hands the socket on and accepts again. Any other error waits 50 ms and then retries,
// unless the wait is cancelled.
void Tcp_Accept_Loop::Accept() {
    acceptor_.async_accept(
        asio::make_strand(io_),
        [self = shared_from_this()](const std::error_code& error, asio::ip::tcp::socket socket) {
            if (error == asio::error::operation_aborted || !self->acceptor_.is_open()) {
                return;
            }
            if (!error) {
                self->on_connection_(std::move(socket));
                self->Accept();
                return;
            }
            self->retry_.expires_after(std::chrono::milliseconds(50));
            self->retry_.async_wait([self](const std::error_code& wait_error) {
                if (!wait_error) {
                    self->Accept();
                }
            });
        });
}

}  // namespace velkor::server
