// UDP datagrams in, replies out: the batched Linux path (recvmmsg, sendmmsg, IP_PKTINFO).
#include "serve/udp_listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/listen_error.h"
#include "util/ip_address.h"

namespace velkor::server {

struct Udp_Listener::Peer {
    sockaddr_storage address{};
    socklen_t address_size = 0;
    bool has_local = false;
    bool local_v4 = false;
    std::uint8_t local[16] = {};
    int interface = 0;
};

struct Udp_Listener::Outgoing {
    std::vector<std::uint8_t> bytes;
    Peer peer;
};

namespace {

// Most datagrams read (and replies sent) in one system call.
constexpr unsigned k_batch_size = 32;
// Room per datagram: the largest UDP payload.
constexpr std::size_t k_slot_size = 65536;
// Batches read in a row before the strand lets others run.
constexpr int k_batches_per_turn = 4;
// Room for the control message of a reply's source address.
constexpr std::size_t k_control_size = CMSG_SPACE(sizeof(in6_pktinfo));
// Room for the control messages of a received datagram's destination on the wildcard socket:
// an IPv4 client of the dual-stack socket may bring both forms.
constexpr std::size_t k_received_control_size =
    CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(in6_pktinfo));

// The listener whose batch this thread is serving, if any: replies finished during it wait
// for the batch's end.
thread_local const Udp_Listener* t_batch_owner = nullptr;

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
    // IPv4 clients of the dual-stack wildcard socket show as themselves.
    return Unmapped(asio::ip::address_v6(bytes, in6.sin6_scope_id));
}

// Points `message` at the reply `bytes` for `peer` (`io_vector` and `control` are its storage).
void Prepare_Reply(msghdr& message, iovec& io_vector, char* control,
                   const std::vector<std::uint8_t>& bytes, const Udp_Listener::Peer& peer) {
    io_vector = {const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    message = {};
    message.msg_name = const_cast<sockaddr_storage*>(&peer.address);
    message.msg_namelen = peer.address_size;
    message.msg_iov = &io_vector;
    message.msg_iovlen = 1;
    if (!peer.has_local) {
        return;
    }
    std::memset(control, 0, k_control_size);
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

}  // namespace

Udp_Listener::Udp_Listener(asio::io_context& io, Dispatcher& dispatcher)
    : io_(io),
      dispatcher_(dispatcher),
      strand_(asio::make_strand(io)),
      socket_(strand_),
      buffers_(new std::uint8_t[k_batch_size * k_slot_size]) {
    batch_replies_.reserve(k_batch_size);
}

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
                           self->Drain();
                       });
}

void Udp_Listener::Drain() {
    for (int i = 0; i < k_batches_per_turn; ++i) {
        if (!Read_Batch()) {
            Wait();  // drained: wait for the next datagram
            return;
        }
    }
    // Still more: go on after whatever else waits for the strand.
    asio::post(strand_, [self = shared_from_this()] {
        if (self->socket_.is_open()) {
            self->Drain();
        }
    });
}

bool Udp_Listener::Read_Batch() {
    int fd = socket_.native_handle();
    mmsghdr messages[k_batch_size];
    iovec io_vectors[k_batch_size];
    Peer peers[k_batch_size];
    alignas(cmsghdr) char control[k_batch_size][k_received_control_size];
    for (unsigned i = 0; i < k_batch_size; ++i) {
        io_vectors[i] = {buffers_.get() + i * k_slot_size, k_slot_size};
        msghdr& message = messages[i].msg_hdr;
        message = {};
        message.msg_name = &peers[i].address;
        message.msg_namelen = sizeof peers[i].address;
        message.msg_iov = &io_vectors[i];
        message.msg_iovlen = 1;
        if (wildcard_) {
            message.msg_control = control[i];
            message.msg_controllen = sizeof control[i];
        }
        messages[i].msg_len = 0;
    }
    int count = 0;
    do {
        count = ::recvmmsg(fd, messages, k_batch_size, MSG_DONTWAIT, nullptr);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        return false;  // drained (or an error the next wait reports)
    }

    t_batch_owner = this;
    for (int i = 0; i < count; ++i) {
        msghdr& message = messages[i].msg_hdr;
        Peer& peer = peers[i];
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
        const std::uint8_t* data = buffers_.get() + static_cast<std::size_t>(i) * k_slot_size;
        std::vector<std::uint8_t> wire(data, data + messages[i].msg_len);
        std::uint16_t port = 0;
        asio::ip::address client = Address_Of(peer.address, port);
        dispatcher_.Handle(std::move(wire), client, port, Transport::udp,
                           [self = shared_from_this(), peer](std::vector<std::uint8_t> bytes) {
                               if (!bytes.empty()) {
                                   self->Reply(std::move(bytes), peer);
                               }
                           });
    }
    t_batch_owner = nullptr;
    Send_Batch();
    return count == static_cast<int>(k_batch_size);
}

void Udp_Listener::Reply(std::vector<std::uint8_t> bytes, const Peer& peer) {
    if (t_batch_owner == this) {
        batch_replies_.push_back({std::move(bytes), peer});
    } else {
        Send(std::move(bytes), peer);
    }
}

void Udp_Listener::Send_Batch() {
    std::size_t total = batch_replies_.size();
    std::size_t done = 0;
    while (done < total && send_fd_ >= 0) {
        std::size_t count = std::min<std::size_t>(total - done, k_batch_size);
        mmsghdr messages[k_batch_size];
        iovec io_vectors[k_batch_size];
        alignas(cmsghdr) char control[k_batch_size][k_control_size];
        for (std::size_t i = 0; i < count; ++i) {
            const Outgoing& reply = batch_replies_[done + i];
            Prepare_Reply(messages[i].msg_hdr, io_vectors[i], control[i], reply.bytes, reply.peer);
            messages[i].msg_len = 0;
        }
        int sent = ::sendmmsg(send_fd_, messages, static_cast<unsigned>(count),
                              MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
        } else if (sent == 0) {
            // Nothing went and errno was not set: this reply is lost, as UDP replies may be.
            ++done;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Full send buffer: the rest leave when the socket is writable.
            for (; done < total; ++done) {
                Send_Later(std::move(batch_replies_[done].bytes), batch_replies_[done].peer);
            }
        } else {
            ++done;  // this reply is lost, as UDP replies may be
        }
    }
    batch_replies_.clear();
}

bool Udp_Listener::Send_Now(const std::vector<std::uint8_t>& bytes, const Peer& peer) {
    msghdr message;
    iovec io_vector;
    alignas(cmsghdr) char control[k_control_size];
    Prepare_Reply(message, io_vector, control, bytes, peer);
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

void Udp_Listener::Send(std::vector<std::uint8_t> bytes, const Peer& peer) {
    if (send_fd_ >= 0 && !Send_Now(bytes, peer)) {
        Send_Later(std::move(bytes), peer);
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
