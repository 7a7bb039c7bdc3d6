// UDP datagrams and TCP streams in, replies out.
#include "server/serve/listeners.h"

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

namespace velkor::server {

namespace {

constexpr std::chrono::seconds tcp_idle_timeout{10};

bool Is_Wildcard(const asio::ip::address& address) { return address.is_unspecified(); }

// How a failed listen names the endpoint: ":53" for the wildcard address.
std::string Listen_Text(const asio::ip::address& address, std::uint16_t port) {
    if (!Is_Wildcard(address)) {
        return Endpoint_Text(address, port);
    }
    std::string text = ":";
    text += std::to_string(port);
    return text;
}

std::string Lower_First(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

std::string Program_Path() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "Velkor_Consoles_DNS.coredns";
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

// One client connection: length-prefixed queries in, replies out in the order they finish.
class Tcp_Session : public std::enable_shared_from_this<Tcp_Session> {
public:
    Tcp_Session(asio::ip::tcp::socket socket, Dispatcher& dispatcher)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), dispatcher_(dispatcher) {}

    // Starts serving on the session's own strand.
    void Begin() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Start(); });
    }

private:
    void Start() {
        std::error_code ignored;
        auto remote = socket_.remote_endpoint(ignored);
        client_address_ = remote.address();
        client_port_ = remote.port();
        Arm_Timer();
        Read_Length();
    }

    void Arm_Timer() {
        timer_.expires_after(tcp_idle_timeout);
        timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
            if (!error && self->pending_ == 0) {
                self->Close();
            } else if (!error) {
                self->Arm_Timer();
            }
        });
    }

    void Close() {
        std::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        timer_.cancel();
    }

    void Read_Length() {
        asio::async_read(socket_, asio::buffer(length_),
                         [self = shared_from_this()](const std::error_code& error, std::size_t) {
                             if (error) {
                                 self->reading_ = false;
                                 self->Close_When_Done();
                                 return;
                             }
                             std::size_t size = (self->length_[0] << 8) | self->length_[1];
                             self->Read_Body(size);
                         });
    }

    void Read_Body(std::size_t size) {
        body_.assign(size, 0);
        asio::async_read(socket_, asio::buffer(body_),
                         [self = shared_from_this()](const std::error_code& error, std::size_t) {
                             if (error) {
                                 self->reading_ = false;
                                 self->Close_When_Done();
                                 return;
                             }
                             self->Arm_Timer();
                             ++self->pending_;
                             auto send = [self](std::vector<std::uint8_t> bytes) {
                                 asio::post(self->socket_.get_executor(),
                                            [self, bytes = std::move(bytes)]() mutable {
                                                self->Queue(std::move(bytes));
                                            });
                             };
                             self->dispatcher_.Handle(std::move(self->body_),
                                                      self->client_address_, self->client_port_,
                                                      Transport::tcp, std::move(send));
                             self->Read_Length();
                         });
    }

    // On the session's strand.
    void Queue(std::vector<std::uint8_t> bytes) {
        --pending_;
        if (!bytes.empty() && bytes.size() <= 65535 && socket_.is_open()) {
            std::vector<std::uint8_t> framed;
            framed.reserve(bytes.size() + 2);
            framed.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
            framed.push_back(static_cast<std::uint8_t>(bytes.size() & 0xFF));
            framed.insert(framed.end(), bytes.begin(), bytes.end());
            outbox_.push_back(std::move(framed));
            if (!writing_) {
                Write_Next();
            }
            return;
        }
        Close_When_Done();
    }

    void Write_Next() {
        writing_ = true;
        asio::async_write(socket_, asio::buffer(outbox_.front()),
                          [self = shared_from_this()](const std::error_code& error, std::size_t) {
                              self->outbox_.pop_front();
                              if (error) {
                                  self->outbox_.clear();
                                  self->writing_ = false;
                                  self->Close();
                                  return;
                              }
                              if (!self->outbox_.empty()) {
                                  self->Write_Next();
                                  return;
                              }
                              self->writing_ = false;
                              self->Close_When_Done();
                          });
    }

    // The client stopped sending: close once every reply has gone out.
    void Close_When_Done() {
        if (!reading_ && pending_ == 0 && !writing_) {
            Close();
        }
    }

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

}  // namespace

std::string Endpoint_Text(const asio::ip::address& address, std::uint16_t port) {
    std::string text;
    if (address.is_v6()) {
        text += '[';
        text += address.to_string();
        text += ']';
    } else {
        text += address.to_string();
    }
    text += ':';
    text += std::to_string(port);
    return text;
}

std::string Listen_Error_Text(const char* proto, const std::string& endpoint, const char* step,
                              const std::error_code& error) {
    std::string text = std::string("listen ") + proto + " " + endpoint + ": " + step + ": " +
                       Lower_First(std::strerror(error.value()));
    if (error.value() == EACCES || error.value() == EPERM) {
        text += " (ports below 1024 need root or the CAP_NET_BIND_SERVICE capability: "
                "sudo setcap 'cap_net_bind_service=+ep' " +
                Program_Path() + ")";
    }
    return text;
}

// ---- UDP

Udp_Listener::Udp_Listener(asio::io_context& io, Dispatcher& dispatcher)
    : io_(io),
      dispatcher_(dispatcher),
      strand_(asio::make_strand(io)),
      socket_(strand_),
      buffer_(65535) {}

std::string Udp_Listener::Open(const asio::ip::address& address, std::uint16_t port) {
    asio::ip::udp::endpoint endpoint(address, port);
    std::string text = Listen_Text(address, port);
    std::error_code error;
    socket_.open(endpoint.protocol(), error);
    if (error) {
        return Listen_Error_Text("udp", text, "socket", error);
    }
    if (address.is_v6() && Is_Wildcard(address)) {
        socket_.set_option(asio::ip::v6_only(false), error);
    }
    socket_.bind(endpoint, error);
    if (error) {
        std::error_code ignored;
        socket_.close(ignored);
        return Listen_Error_Text("udp", text, "bind", error);
    }
    // Room for bursts of queries and replies; the system may grant less.
    std::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(1 << 20), ignored);
    socket_.set_option(asio::socket_base::send_buffer_size(1 << 20), ignored);
    // Replies leave through a second descriptor of the same socket, from any thread, without
    // touching the socket object the strand owns.
    send_fd_ = ::fcntl(socket_.native_handle(), F_DUPFD_CLOEXEC, 0);
    return {};
}

Udp_Listener::~Udp_Listener() {
    if (send_fd_ >= 0) {
        ::close(send_fd_);
    }
}

void Udp_Listener::Start() {
    asio::post(strand_, [self = shared_from_this()] { self->Receive(); });
}

void Udp_Listener::Close() {
    asio::post(strand_, [self = shared_from_this()] {
        std::error_code ignored;
        self->socket_.close(ignored);
    });
}

void Udp_Listener::Receive() {
    socket_.async_receive_from(
        asio::buffer(buffer_), sender_,
        [self = shared_from_this()](const std::error_code& error, std::size_t size) {
            if (error == asio::error::operation_aborted || !self->socket_.is_open()) {
                return;
            }
            if (!error) {
                std::vector<std::uint8_t> wire(self->buffer_.begin(),
                                               self->buffer_.begin() +
                                                   static_cast<std::ptrdiff_t>(size));
                asio::ip::udp::endpoint from = self->sender_;
                // Serve it off the strand so that receiving goes on in parallel.
                asio::post(self->io_, [self, wire = std::move(wire), from]() mutable {
                    self->dispatcher_.Handle(
                        std::move(wire), from.address(), from.port(), Transport::udp,
                        [self, from](std::vector<std::uint8_t> bytes) {
                            if (!bytes.empty()) {
                                self->Send(std::move(bytes), from);
                            }
                        });
                });
            }
            self->Receive();
        });
}

void Udp_Listener::Send(std::vector<std::uint8_t> bytes, asio::ip::udp::endpoint to) {
    // Straight out through the second descriptor when the socket takes it at once; the queue
    // on the strand only when the send buffer is full.
    if (send_fd_ >= 0) {
        ssize_t sent = ::sendto(send_fd_, bytes.data(), bytes.size(), MSG_DONTWAIT,
                                to.data(), static_cast<socklen_t>(to.size()));
        if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return;
        }
    }
    asio::post(strand_, [self = shared_from_this(), bytes = std::move(bytes), to]() mutable {
        if (!self->socket_.is_open()) {
            return;
        }
        auto data = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
        self->socket_.async_send_to(asio::buffer(*data), to,
                                    [data](const std::error_code&, std::size_t) {});
    });
}

// ---- TCP

Tcp_Listener::Tcp_Listener(asio::io_context& io, Dispatcher& dispatcher)
    : io_(io),
      dispatcher_(dispatcher),
      strand_(asio::make_strand(io)),
      acceptor_(strand_),
      retry_(strand_) {}

std::string Tcp_Listener::Open(const asio::ip::address& address, std::uint16_t port) {
    asio::ip::tcp::endpoint endpoint(address, port);
    std::string text = Listen_Text(address, port);
    std::error_code error;
    acceptor_.open(endpoint.protocol(), error);
    if (error) {
        return Listen_Error_Text("tcp", text, "socket", error);
    }
    // Lets a restarted server bind while old connections linger in TIME_WAIT; a second
    // listener on the same address still fails (no SO_REUSEPORT).
    acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    if (address.is_v6() && Is_Wildcard(address)) {
        acceptor_.set_option(asio::ip::v6_only(false), error);
    }
    acceptor_.bind(endpoint, error);
    if (error) {
        std::error_code ignored;
        acceptor_.close(ignored);
        return Listen_Error_Text("tcp", text, "bind", error);
    }
    acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        std::error_code ignored;
        acceptor_.close(ignored);
        return Listen_Error_Text("tcp", text, "listen", error);
    }
    return {};
}

void Tcp_Listener::Start() {
    asio::post(strand_, [self = shared_from_this()] { self->Accept(); });
}

void Tcp_Listener::Close() {
    asio::post(strand_, [self = shared_from_this()] {
        std::error_code ignored;
        self->acceptor_.close(ignored);
        self->retry_.cancel();
    });
}

void Tcp_Listener::Accept() {
    acceptor_.async_accept(
        asio::make_strand(io_),
        [self = shared_from_this()](const std::error_code& error, asio::ip::tcp::socket socket) {
            if (error == asio::error::operation_aborted || !self->acceptor_.is_open()) {
                return;
            }
            if (!error) {
                std::make_shared<Tcp_Session>(std::move(socket), self->dispatcher_)->Begin();
                self->Accept();
                return;
            }
            // Out of descriptors or similar: pause instead of spinning.
            self->retry_.expires_after(std::chrono::milliseconds(50));
            self->retry_.async_wait([self](const std::error_code& wait_error) {
                if (!wait_error) {
                    self->Accept();
                }
            });
        });
}

}  // namespace velkor::server
