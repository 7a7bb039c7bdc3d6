// UDP datagrams in, replies out, through Asio (the Windows path): the batches of the Linux path
// read and sent one datagram a call. On the wildcard address each reply leaves from the address
// its query came to (Destination_Io), where the system tells it.
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

#include "io/listen_error.h"
#include "serve/udp_listener.h"
#include "util/ip_address.h"

namespace velkor::server {

struct Udp_Listener::Peer {
    asio::ip::udp::endpoint address;
    Datagram_Destination to;  // known on the wildcard address only
};

struct Udp_Listener::Outgoing {
    std::vector<std::uint8_t> bytes;
    Peer peer;
};

namespace {

// Most datagrams read in a row before their replies leave.
constexpr unsigned k_batch_size = 32;
// Room for one datagram: the largest UDP payload.
constexpr std::size_t k_slot_size = 65536;
// Batches read in a row before the strand lets others run.
constexpr int k_batches_per_turn = 4;

thread_local const Udp_Listener* t_batch_owner = nullptr;

}  // namespace

Udp_Listener::Udp_Listener(asio::io_context& io, Dispatcher& dispatcher)
    : io_(io),
      dispatcher_(dispatcher),
      strand_(asio::make_strand(io)),
      socket_(strand_),
      buffers_(new std::uint8_t[k_slot_size]) {
    batch_replies_.reserve(k_batch_size);
}

Udp_Listener::~Udp_Listener() = default;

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
    if (wildcard_) {
        destination_io_.Start(socket_);
    }
    // Room for bursts of queries and replies; the system may grant less.
    std::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(1 << 20), ignored);
    socket_.set_option(asio::socket_base::send_buffer_size(1 << 20), ignored);
    socket_.non_blocking(true, ignored);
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
            Wait();
            return;
        }
    }
    asio::post(strand_, [self = shared_from_this()] {
        if (self->socket_.is_open()) {
            self->Drain();
        }
    });
}

bool Udp_Listener::Read_Batch() {
    unsigned count = 0;
    t_batch_owner = this;
    for (; count < k_batch_size; ++count) {
        Peer peer;
        std::error_code error;
        const std::size_t size =
            destination_io_.Started()
                ? destination_io_.Receive(buffers_.get(), k_slot_size, peer.address, peer.to, error)
                : socket_.receive_from(asio::buffer(buffers_.get(), k_slot_size), peer.address, 0,
                                       error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
            break;  // drained
        }
        if (error) {
            // Windows reports an ICMP "port unreachable" for an earlier reply as a failed
            // receive (connection reset) on this socket: the next datagram is still there.
            if (error == asio::error::connection_reset || error == asio::error::message_size) {
                continue;
            }
            break;
        }
        std::vector<std::uint8_t> wire(buffers_.get(), buffers_.get() + size);
        dispatcher_.Handle(std::move(wire), Unmapped(peer.address.address()), peer.address.port(),
                           Transport::udp,
                           [self = shared_from_this(), peer](std::vector<std::uint8_t> bytes) {
                               if (!bytes.empty()) {
                                   self->Reply(std::move(bytes), peer);
                               }
                           });
    }
    t_batch_owner = nullptr;
    Send_Batch();
    return count == k_batch_size;
}

void Udp_Listener::Reply(std::vector<std::uint8_t> bytes, const Peer& peer) {
    if (t_batch_owner == this) {
        batch_replies_.push_back({std::move(bytes), peer});
    } else {
        Send(std::move(bytes), peer);
    }
}

void Udp_Listener::Send_Batch() {
    for (Outgoing& reply : batch_replies_) {
        if (!Send_Now(reply.bytes, reply.peer)) {
            Send_Later(std::move(reply.bytes), reply.peer);
        }
    }
    batch_replies_.clear();
}

bool Udp_Listener::Send_Now(const std::vector<std::uint8_t>& bytes, const Peer& peer) {
    std::error_code error;
    if (destination_io_.Started()) {
        destination_io_.Send(bytes.data(), bytes.size(), peer.address, peer.to, error);
    } else {
        socket_.send_to(asio::buffer(bytes), peer.address, 0, error);
    }
    // Full send buffer: try again when writable. Anything else: the reply is lost, as UDP
    // replies may be.
    return error != asio::error::would_block && error != asio::error::try_again;
}

// Replies finished off the strand go through it: an Asio socket is not for several threads.
void Udp_Listener::Send(std::vector<std::uint8_t> bytes, const Peer& peer) {
    asio::post(strand_, [self = shared_from_this(), bytes = std::move(bytes), peer]() mutable {
        if (self->socket_.is_open() && !self->Send_Now(bytes, peer)) {
            self->Send_Later(std::move(bytes), peer);
        }
    });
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
