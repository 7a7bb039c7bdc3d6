// UDP datagrams in, replies out.
#include "serve/udp_listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

#include <cerrno>
#include <cstring>

#include "io/listen_error.h"

namespace velkor::server {

namespace {

// Most datagrams read in one go before the strand lets others run.
constexpr int k_batch_size = 32;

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

Udp_Listener::Udp_Listener(asio::io_context& io, Dispatcher& dispatcher)
    : io_(io),
      dispatcher_(dispatcher),
      strand_(asio::make_strand(io)),
      socket_(strand_),
      buffer_(65535) {}

Udp_Listener::~Udp_Listener() {
    if (send_fd_ >= 0) {
        ::close(send_fd_);
    }
}

std::string Udp_Listener::Open(const asio::ip::address& address, std::uint16_t port) {
    asio::ip::udp::endpoint endpoint(address, port);
    std::string text = Listen_Text(address, port);
    std::error_code error;
    socket_.open(endpoint.protocol(), error);
    if (error) {
        return Listen_Error_Text("udp", text, "socket", error);
    }
    wildcard_ = address.is_unspecified();
    if (address.is_v6() && wildcard_) {
        socket_.set_option(asio::ip::v6_only(false), error);
    }
    socket_.bind(endpoint, error);
    if (error) {
        std::error_code ignored;
        socket_.close(ignored);
        return Listen_Error_Text("udp", text, "bind", error);
    }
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
    send_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return {};
}

void Udp_Listener::Start() {
    asio::post(strand_, [self = shared_from_this()] { self->Wait(); });
}

void Udp_Listener::Close() {
    asio::post(strand_, [self = shared_from_this()] {
        std::error_code ignored;
        self->socket_.close(ignored);
    });
}

void Udp_Listener::Wait() {
    socket_.async_wait(asio::socket_base::wait_read,
                       [self = shared_from_this()](const std::error_code& error) {
                           if (error || !self->socket_.is_open()) {
                               return;
                           }
                           self->Read_Batch();
                           self->Wait();
                       });
}

void Udp_Listener::Read_Batch() {
    int fd = socket_.native_handle();
    for (int i = 0; i < k_batch_size; ++i) {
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
            if (errno == EINTR) {
                continue;
            }
            return;  // drained (or an error the next wait reports)
        }
        peer.address_size = message.msg_namelen;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); wildcard_ && c != nullptr;
             c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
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
        std::vector<std::uint8_t> wire(buffer_.begin(),
                                       buffer_.begin() + static_cast<std::ptrdiff_t>(size));
        // Served off the strand so that reading goes on in parallel.
        asio::post(io_, [self = shared_from_this(), wire = std::move(wire), peer]() mutable {
            std::uint16_t port = 0;
            asio::ip::address client = Address_Of(peer.address, port);
            self->dispatcher_.Handle(std::move(wire), client, port, Transport::udp,
                                     [self, peer](std::vector<std::uint8_t> bytes) {
                                         if (!bytes.empty()) {
                                             self->Send(bytes, peer);
                                         }
                                     });
        });
    }
}

bool Udp_Listener::Send_Now(const std::vector<std::uint8_t>& bytes, const Peer& peer) {
    iovec io_vector{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_storage*>(&peer.address);
    message.msg_namelen = peer.address_size;
    message.msg_iov = &io_vector;
    message.msg_iovlen = 1;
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
    if (send_fd_ >= 0 && !Send_Now(bytes, peer)) {
        Send_Later(bytes, peer);
    }
}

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

}  // namespace velkor::server
