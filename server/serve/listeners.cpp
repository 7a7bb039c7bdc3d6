// UDP datagrams and TCP streams in, replies out.
#include "server/serve/listeners.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

namespace velkor::server {

namespace {

// How long a TCP session may go without a complete query; on expiry an idle session closes, while
// one that still owes replies waits another full period.
constexpr std::chrono::seconds tcp_idle_timeout{10};

bool Is_Wildcard(const asio::ip::address& address) {
    return address.is_unspecified();
}

// How a failed listen names the endpoint: ":53" for the wildcard address.
std::string Listen_Text(const asio::ip::address& address, std::uint16_t port) {
    if (!Is_Wildcard(address)) {
        return Endpoint_Text(address, port);
    }
    std::string text = ":";
    text += std::to_string(port);
    return text;
}

// Only the first character changes, and only if it is ASCII A to Z, so "Address already in use"
// becomes "address already in use".
std::string Lower_First(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

// Gives the path of the running binary for the setcap hint. readlink writes no terminator, so the
// string is built from the returned length n. If readlink fails, a fixed name is returned instead.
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
    // The accept loop gives each socket its own strand, and the timer shares that executor. Reads,
    // timer callbacks and Queue therefore never run at the same time for one session.
    Tcp_Session(asio::ip::tcp::socket socket, Dispatcher& dispatcher)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), dispatcher_(dispatcher) {}

    // Starts serving on the session's own strand.
    void Begin() {
        // shared_from_this needs an owning shared_ptr, so Begin must be called after make_shared.
        // Every pending handler holds `self`, which keeps the session alive until its last
        // operation completes.
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Start(); });
    }

  private:
    void Start() {
        std::error_code ignored;
        // If the peer is already gone, the error is ignored and a default address with port 0 is
        // recorded.
        auto remote = socket_.remote_endpoint(ignored);
        client_address_ = remote.address();
        client_port_ = remote.port();
        Arm_Timer();
        Read_Length();
    }

    void Arm_Timer() {
        // expires_after cancels any wait still pending. That handler then gets operation_aborted
        // and does nothing, so only one live wait drives the idle check.
        timer_.expires_after(tcp_idle_timeout);
        timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
            // Expiry with pending_ at zero closes the session. Otherwise replies are still due, so
            // the wait is rearmed.
            if (!error && self->pending_ == 0) {
                self->Close();
            } else if (!error) {
                self->Arm_Timer();
            }
        });
    }

    // Closing the socket aborts the outstanding read, whose handler clears reading_. Cancelling
    // the timer releases the idle wait's hold on the session.
    void Close() {
        std::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        timer_.cancel();
    }

    void Read_Length() {
        // Reads exactly the two-byte length prefix. On EOF or an error, reading stops for good,
        // and the socket closes only once every owed reply has been written.
        asio::async_read(socket_, asio::buffer(length_),
                         [self = shared_from_this()](const std::error_code& error, std::size_t) {
                             if (error) {
                                 self->reading_ = false;
                                 self->Close_When_Done();
                                 return;
                             }
                             // The prefix is big-endian: bytes 0x01 0x2C give 1 * 256 + 44 = 300
                             // body bytes.
                             std::size_t size = (self->length_[0] << 8) | self->length_[1];
                             self->Read_Body(size);
                         });
    }

    void Read_Body(std::size_t size) {
        // body_ was moved into the dispatcher by the previous query, so assign gives it a definite
        // size and contents again.
        body_.assign(size, 0);
        asio::async_read(socket_, asio::buffer(body_),
                         [self = shared_from_this()](const std::error_code& error, std::size_t) {
                             if (error) {
                                 self->reading_ = false;
                                 self->Close_When_Done();
                                 return;
                             }
                             // A complete query restarts the idle clock. pending_ counts queries
                             // handed to the dispatcher but not yet answered; while it is
                             // non-zero, neither the timer nor Close_When_Done closes the
                             // connection.
                             self->Arm_Timer();
                             ++self->pending_;
                             // The dispatcher may call `send` from any thread, so the reply is
                             // posted back to the session's strand before outbox_ or pending_ is
                             // touched.
                             auto send = [self](std::vector<std::uint8_t> bytes) {
                                 asio::post(self->socket_.get_executor(),
                                            [self, bytes = std::move(bytes)]() mutable {
                                                self->Queue(std::move(bytes));
                                            });
                             };
                             self->dispatcher_.Handle(std::move(self->body_), self->client_address_,
                                                      self->client_port_, Transport::tcp,
                                                      std::move(send));
                             // The next length is read straight away, without waiting for the
                             // reply. One connection can therefore have many queries in flight,
                             // and replies go out in the order they finish.
                             self->Read_Length();
                         });
    }

    // On the session's strand.
    void Queue(std::vector<std::uint8_t> bytes) {
        // Each call settles one query. A reply is framed and queued only if it is non-empty, fits
        // the 16-bit prefix and the socket is still open. Otherwise nothing is sent, and the
        // connection closes if nothing else remains.
        --pending_;
        if (!bytes.empty() && bytes.size() <= 65535 && socket_.is_open()) {
            std::vector<std::uint8_t> framed;
            framed.reserve(bytes.size() + 2);
            // A 300-byte reply gets the prefix 0x01 0x2C.
            framed.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
            framed.push_back(static_cast<std::uint8_t>(bytes.size() & 0xFF));
            framed.insert(framed.end(), bytes.begin(), bytes.end());
            outbox_.push_back(std::move(framed));
            // Only one async_write may be outstanding on a socket. If a write is running, its
            // completion handler takes this entry next.
            if (!writing_) {
                Write_Next();
            }
            return;
        }
        Close_When_Done();
    }

    // The front entry stays in the deque until its write completes. push_back on a deque keeps
    // references to existing elements valid, so the buffer being written is not moved.
    void Write_Next() {
        writing_ = true;
        asio::async_write(socket_, asio::buffer(outbox_.front()),
                          [self = shared_from_this()](const std::error_code& error, std::size_t) {
                              self->outbox_.pop_front();
                              // One failed write drops every queued reply and closes the
                              // connection at once.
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
                              // The outbox is drained. If the client has also stopped sending and
                              // no reply is pending, the connection closes now.
                              self->writing_ = false;
                              self->Close_When_Done();
                          });
    }

    // The client stopped sending: close once every reply has gone out.
    void Close_When_Done() {
        // Closes only when all three hold: the read side has ended, no query awaits its reply, and
        // no write is running. Each place that clears one of these calls this method.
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
    // Incremented per query handed to the dispatcher; decremented in Queue when its reply arrives,
    // whether or not the reply is sent.
    std::size_t pending_ = 0;
    // Starts true and becomes false after the first failed read; it never returns to true.
    bool reading_ = true;
    bool writing_ = false;
};

}  // namespace

std::string Endpoint_Text(const asio::ip::address& address, std::uint16_t port) {
    std::string text;
    // IPv6 addresses are bracketed so the port's colon cannot be confused with the address: ::1
    // and 53 give "[::1]:53".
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
    // For example, "tcp", ":53", "bind" and EADDRINUSE give "listen tcp :53: bind: address already
    // in use".
    std::string text = std::string("listen ") + proto + " " + endpoint + ": " + step + ": " +
                       Lower_First(std::strerror(error.value()));
    // On EACCES or EPERM, the text adds the setcap command naming this binary's path.
    if (error.value() == EACCES || error.value() == EPERM) {
        text +=
            " (ports below 1024 need root or the CAP_NET_BIND_SERVICE capability: "
            "sudo setcap 'cap_net_bind_service=+ep' " +
            Program_Path() + ")";
    }
    return text;
}

// ---- UDP

namespace {

// Most datagrams read in one go before the strand lets others run.
constexpr int batch_size = 32;

// Turns the sender address filled in by recvmsg into an asio address, storing the port in host
// byte order in `port`. Any family other than AF_INET is read as IPv6.
asio::ip::address Address_Of(const sockaddr_storage& storage, std::uint16_t& port) {
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        port = ntohs(in.sin_port);
        asio::ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), &in.sin_addr, 4);
        return asio::ip::address_v4(bytes);
    }
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    port = ntohs(in6.sin6_port);
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &in6.sin6_addr, 16);
    asio::ip::address_v6 v6(bytes, in6.sin6_scope_id);
    // IPv4 clients of the dual-stack wildcard socket show as themselves.
    if (v6.is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
    }
    return v6;
}

}  // namespace

// The socket runs on the listener's strand. buffer_ holds 65535 bytes, enough for any UDP payload,
// so no datagram is truncated.
Udp_Listener::Udp_Listener(asio::io_context& io, Dispatcher& dispatcher)
    : io_(io),
      dispatcher_(dispatcher),
      strand_(asio::make_strand(io)),
      socket_(strand_),
      buffer_(65535) {}

Udp_Listener::~Udp_Listener() {
    // Only the duplicate descriptor is closed here; socket_ closes its own descriptor.
    if (send_fd_ >= 0) {
        ::close(send_fd_);
    }
}

// Returns an empty string on success. The steps run in order: open, dual-stack option, bind,
// packet-info options, buffer sizes, non-blocking mode and the duplicate send descriptor.
std::string Udp_Listener::Open(const asio::ip::address& address, std::uint16_t port) {
    asio::ip::udp::endpoint endpoint(address, port);
    std::string text = Listen_Text(address, port);
    std::error_code error;
    socket_.open(endpoint.protocol(), error);
    if (error) {
        return Listen_Error_Text("udp", text, "socket", error);
    }
    wildcard_ = Is_Wildcard(address);
    if (address.is_v6() && wildcard_) {
        socket_.set_option(asio::ip::v6_only(false), error);
    }
    socket_.bind(endpoint, error);
    if (error) {
        std::error_code ignored;
        socket_.close(ignored);
        return Listen_Error_Text("udp", text, "bind", error);
    }
    // Packet info is asked for only on the wildcard address. A socket bound to one address already
    // sends from that address.
    int fd = socket_.native_handle();
    if (wildcard_) {
        // Learn which address each query was sent to, so that the reply leaves from it.
        int on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        if (address.is_v6()) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
        }
    }
    // Room for bursts of queries and replies; the system may grant less.
    std::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(1 << 20), ignored);
    socket_.set_option(asio::socket_base::send_buffer_size(1 << 20), ignored);
    socket_.non_blocking(true, ignored);
    // Duplicates the descriptor as the lowest free one, marked close-on-exec, so sends can run on
    // any thread without using socket_. If the duplicate fails, send_fd_ stays -1 and Send drops
    // every reply.
    send_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return {};
}

void Udp_Listener::Start() {
    // The first wait is posted onto the strand, so it runs there like every later wait.
    asio::post(strand_, [self = shared_from_this()] { self->Wait(); });
}

void Udp_Listener::Close() {
    // Closing on the strand keeps it from overlapping Read_Batch or Wait. The pending wait then
    // completes with an error, and the loop stops.
    asio::post(strand_, [self = shared_from_this()] {
        std::error_code ignored;
        self->socket_.close(ignored);
    });
}

void Udp_Listener::Wait() {
    // The loop runs Wait, then Read_Batch, then Wait again. Each readable signal drains at most
    // batch_size datagrams, and then the strand waits again, giving other work a turn.
    socket_.async_wait(asio::socket_base::wait_read,
                       [self = shared_from_this()](const std::error_code& error) {
                           if (error || !self->socket_.is_open()) {
                               return;
                           }
                           self->Read_Batch();
                           self->Wait();
                       });
}

// Every datagram is read into the shared buffer_, copied out with its peer, and posted to io_. So
// buffer_ is only ever touched on the strand.
void Udp_Listener::Read_Batch() {
    int fd = socket_.native_handle();
    for (int i = 0; i < batch_size; ++i) {
        Peer peer;
        alignas(cmsghdr) char control[256];
        iovec io_vector{buffer_.data(), buffer_.size()};
        msghdr message{};
        message.msg_name = &peer.address;
        message.msg_namelen = sizeof peer.address;
        message.msg_iov = &io_vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t size = ::recvmsg(fd, &message, MSG_DONTWAIT);
        if (size < 0) {
            // An interrupted call is retried, but `continue` also uses up one of the batch's 32
            // tries.
            if (errno == EINTR) {
                continue;
            }
            return;  // drained (or an error the next wait reports)
        }
        // recvmsg shrinks msg_namelen to the real address size, and the reply reuses that size.
        peer.address_size = message.msg_namelen;
        // Control messages are read only on the wildcard socket. Elsewhere has_local stays false,
        // and replies leave from the bound address.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); wildcard_ && c != nullptr;
             c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                // ipi_addr is the address the query was sent to; it becomes the reply's source.
                // The receiving interface index is stored too.
                std::memcpy(peer.local, &info.ipi_addr, 4);
                peer.local_v4 = true;
                peer.interface = info.ipi_ifindex;
                peer.has_local = true;
            } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
                in6_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                std::memcpy(peer.local, &info.ipi6_addr, 16);
                peer.local_v4 = false;
                peer.interface = static_cast<int>(info.ipi6_ifindex);
                peer.has_local = true;
            }
        }
        // The next recvmsg overwrites buffer_, so exactly `size` bytes are copied into a vector
        // that the posted task owns.
        std::vector<std::uint8_t> wire(buffer_.begin(),
                                       buffer_.begin() + static_cast<std::ptrdiff_t>(size));
        // Served off the strand so that reading goes on in parallel.
        asio::post(io_, [self = shared_from_this(), wire = std::move(wire), peer]() mutable {
            std::uint16_t port = 0;
            asio::ip::address client = Address_Of(peer.address, port);
            self->dispatcher_.Handle(std::move(wire), client, port, Transport::udp,
                                     [self, peer](std::vector<std::uint8_t> bytes) {
                                         // An empty reply means the dispatcher chose to send
                                         // nothing.
                                         if (!bytes.empty()) {
                                             self->Send(bytes, peer);
                                         }
                                     });
        });
    }
}

// Returns true when the datagram was sent or is lost for good, and false only when the send buffer
// is full and a retry makes sense. With a local address, one control message sets the source
// address, plus the interface for IPv6.
bool Udp_Listener::Send_Now(const std::vector<std::uint8_t>& bytes, const Peer& peer) {
    iovec io_vector{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_storage*>(&peer.address);
    message.msg_namelen = peer.address_size;
    message.msg_iov = &io_vector;
    message.msg_iovlen = 1;
    // Sized for in6_pktinfo so it fits either family. Without a local address, msg_control and
    // msg_controllen stay null and zero.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    if (peer.has_local) {
        message.msg_control = control;
        cmsghdr* c = reinterpret_cast<cmsghdr*>(control);
        if (peer.local_v4) {
            in_pktinfo info{};
            std::memcpy(&info.ipi_spec_dst, peer.local, 4);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof info);
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
            message.msg_controllen = CMSG_SPACE(sizeof info);
        } else {
            in6_pktinfo info{};
            std::memcpy(&info.ipi6_addr, peer.local, 16);
            info.ipi6_ifindex = static_cast<unsigned>(peer.interface);
            c->cmsg_level = IPPROTO_IPV6;
            c->cmsg_type = IPV6_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof info);
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
            message.msg_controllen = CMSG_SPACE(sizeof info);
        }
    }
    for (;;) {
        if (::sendmsg(send_fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        // Full send buffer: try again when writable. Anything else: the reply is lost, as
        // UDP replies may be.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

void Udp_Listener::Send(const std::vector<std::uint8_t>& bytes, const Peer& peer) {
    // With no duplicate descriptor, the reply is dropped.
    if (send_fd_ >= 0 && !Send_Now(bytes, peer)) {
        Send_Later(bytes, peer);
    }
}

// The bytes are held by value while waiting. async_wait on socket_ must run on its strand, so the
// retry is posted there. If the buffer is still full, the retry re-queues itself. It stops once
// the socket is closed or the wait fails.
void Udp_Listener::Send_Later(std::vector<std::uint8_t> bytes, Peer peer) {
    asio::post(strand_, [self = shared_from_this(), bytes = std::move(bytes), peer]() mutable {
        if (!self->socket_.is_open()) {
            return;
        }
        self->socket_.async_wait(
            asio::socket_base::wait_write,
            [self, bytes = std::move(bytes), peer](const std::error_code& error) mutable {
                if (!error && !self->Send_Now(bytes, peer)) {
                    self->Send_Later(std::move(bytes), peer);
                }
            });
    });
}

// ---- TCP

Tcp_Accept_Loop::Tcp_Accept_Loop(asio::io_context& io, Connection_Handler on_connection)
    : io_(io),
      on_connection_(std::move(on_connection)),
      strand_(asio::make_strand(io)),
      acceptor_(strand_),
      retry_(strand_) {}

// Returns an empty string on success. `step` records which call failed, so a failure after a
// successful bind reads "listen".
std::string Tcp_Accept_Loop::Open(const asio::ip::tcp::endpoint& endpoint,
                                  const std::string& text) {
    std::error_code error;
    acceptor_.open(endpoint.protocol(), error);
    if (error) {
        return Listen_Error_Text("tcp", text, "socket", error);
    }
    acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    // Only "::" is made dual-stack, which also takes IPv4 connections.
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
    // Accept is posted onto the acceptor's strand, so it never overlaps Close.
    asio::post(strand_, [self = shared_from_this()] { self->Accept(); });
}

void Tcp_Accept_Loop::Close() {
    // Closing on the strand aborts the pending accept, and cancelling retry_ stops a pending 50 ms
    // retry from starting a new accept.
    asio::post(strand_, [self = shared_from_this()] {
        std::error_code ignored;
        self->acceptor_.close(ignored);
        self->retry_.cancel();
    });
}

void Tcp_Accept_Loop::Accept() {
    // Each accepted socket gets a fresh strand of its own. An abort or a closed acceptor ends the
    // loop. A success hands the socket on and accepts again. Any other error waits 50 ms on retry_
    // and then tries again.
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

Tcp_Listener::Tcp_Listener(asio::io_context& io, Dispatcher& dispatcher)
    : loop_(std::make_shared<Tcp_Accept_Loop>(io, [&dispatcher](asio::ip::tcp::socket socket) {
          std::make_shared<Tcp_Session>(std::move(socket), dispatcher)->Begin();
      })) {}

std::string Tcp_Listener::Open(const asio::ip::address& address, std::uint16_t port) {
    // The endpoint text follows Listen_Text, so a wildcard failure names ":53" rather than
    // "[::]:53".
    return loop_->Open(asio::ip::tcp::endpoint(address, port), Listen_Text(address, port));
}

}  // namespace velkor::server
