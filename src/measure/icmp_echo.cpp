// ICMP echo over one raw or datagram socket per family, with a receiver thread that hands each
// reply to the request waiting for it.
#include "measure/icmp_echo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "measure/latency_check.h"
#include "platform/name_resolution.h"
#include "text/interface_language.h"

namespace velkor {

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::uint8_t k_echo_request_v4 = 8;
constexpr std::uint8_t k_echo_reply_v4 = 0;
constexpr std::uint8_t k_echo_request_v6 = 128;
constexpr std::uint8_t k_echo_reply_v6 = 129;
// A thousand candidates' samples can be answered within a few milliseconds of each other.
constexpr int k_receive_buffer_bytes = 4 << 20;

std::uint16_t Internet_Checksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    }
    while (sum >> 16 != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// When a received message arrived, on the steady clock: now, less how long ago the kernel's
// (wall-clock) arrival stamp was; now when there is no usable stamp.
Steady::time_point Arrival_Time(msghdr& message) {
    const Steady::time_point now = Steady::now();
    const auto wall_now = std::chrono::system_clock::now();
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS) {
            continue;
        }
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
        const auto arrived = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
        const auto lateness = wall_now - arrived;
        // A wall clock set meanwhile would give a wild figure: keep "now" then.
        if (lateness >= std::chrono::seconds(0) && lateness < std::chrono::seconds(1)) {
            return now - std::chrono::duration_cast<Steady::duration>(lateness);
        }
    }
    return now;
}

int Open_Icmp_Socket(int family, bool& raw) {
    const int protocol =
        family == AF_INET ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6);
    int fd = socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    raw = fd >= 0;
    if (fd < 0) {
        fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    }
    return fd;
}

}  // namespace

// One request in flight: its sender waits on `wake` until the receiver sets `answered`.
struct Icmp_Echo_Session::Pending {
    std::uint8_t destination[16] = {};
    std::uint16_t sequence = 0;
    Steady::time_point sent;
    Steady::time_point received;
    bool registered = false;
    bool answered = false;
    // One per sender: a condition shared by every sender would wake them all on each reply.
    std::condition_variable* wake = nullptr;
};

struct Icmp_Echo_Session::Family {
    int family = AF_INET;
    bool tried = false;
    bool raw = false;
    int fd = -1;
    std::thread receiver;
    std::mutex mutex;
    std::uint16_t next_sequence = 0;
    std::unordered_map<std::uint16_t, Pending*> pending;
};

std::optional<Echo_Reply> Parse_Echo_Reply(std::span<const std::uint8_t> message, bool ipv6,
                                           bool with_ip_header) {
    if (with_ip_header) {
        if (message.size() < sizeof(iphdr) || message[0] >> 4 != 4) {
            return std::nullopt;
        }
        const std::size_t header = (message[0] & 0x0F) * 4U;
        if (header < sizeof(iphdr) || message.size() < header) {
            return std::nullopt;
        }
        message = message.subspan(header);
    }
    const std::uint8_t reply_type = ipv6 ? k_echo_reply_v6 : k_echo_reply_v4;
    if (message.size() < 8 || message[0] != reply_type || message[1] != 0) {
        return std::nullopt;
    }
    return Echo_Reply{static_cast<std::uint16_t>(message[4] << 8 | message[5]),
                      static_cast<std::uint16_t>(message[6] << 8 | message[7])};
}

Icmp_Echo_Session::Icmp_Echo_Session()
    : v4_(std::make_unique<Family>()), v6_(std::make_unique<Family>()) {
    v4_->family = AF_INET;
    v6_->family = AF_INET6;
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::random_device seed;
    identifier_ = static_cast<std::uint16_t>(seed());
    // Sequence numbers start at a random point too, so that echoes of two sessions in one
    // process (each on a raw socket that sees every reply) are told apart by both fields.
    v4_->next_sequence = static_cast<std::uint16_t>(seed());
    v6_->next_sequence = static_cast<std::uint16_t>(seed());
}

Icmp_Echo_Session::~Icmp_Echo_Session() {
    if (stop_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(stop_, &one, sizeof one);
    }
    for (Family* family : {v4_.get(), v6_.get()}) {
        if (family->receiver.joinable()) {
            family->receiver.join();
        }
        if (family->fd >= 0) {
            close(family->fd);
        }
    }
    if (stop_ >= 0) {
        close(stop_);
    }
}

bool Icmp_Echo_Session::Open(Family& family) {
    // Called with family.mutex held.
    if (family.tried) {
        return family.fd >= 0;
    }
    family.tried = true;
    if (stop_ < 0) {
        return false;
    }
    family.fd = Open_Icmp_Socket(family.family, family.raw);
    if (family.fd < 0) {
        return false;
    }
    // A burst of a thousand replies must not overflow the socket's queue.
    if (setsockopt(family.fd, SOL_SOCKET, SO_RCVBUFFORCE, &k_receive_buffer_bytes,
                   sizeof k_receive_buffer_bytes) != 0) {
        setsockopt(family.fd, SOL_SOCKET, SO_RCVBUF, &k_receive_buffer_bytes,
                   sizeof k_receive_buffer_bytes);
    }
    // The kernel's arrival stamp of each reply, so that a receiver thread that runs late
    // (a thousand workers on a busy machine) does not add its lateness to the round trip.
    const int on = 1;
    setsockopt(family.fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (family.raw && family.family == AF_INET) {
        // A raw socket sees every ICMP message of the host; keep only echo replies.
        icmp_filter filter{};
        filter.data = ~(1U << k_echo_reply_v4);
        setsockopt(family.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    } else if (family.raw) {
        icmp6_filter filter{};
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(k_echo_reply_v6, &filter);
        setsockopt(family.fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    }
    try {
        family.receiver = std::thread([this, &family] { Receive_Loop(family); });
    } catch (const std::system_error&) {
        close(family.fd);
        family.fd = -1;
        return false;
    }
    return true;
}

void Icmp_Echo_Session::Receive_Loop(Family& family) {
    std::uint8_t packet[2048];
    for (;;) {
        pollfd watched[2] = {{family.fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (watched[1].revents != 0) {
            return;
        }
        for (;;) {
            sockaddr_storage source{};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            iovec data{packet, sizeof packet};
            msghdr message{};
            message.msg_name = &source;
            message.msg_namelen = sizeof source;
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t length = recvmsg(family.fd, &message, MSG_DONTWAIT);
            if (length < 0) {
                break;
            }
            const Steady::time_point received = Arrival_Time(message);
            const auto reply =
                Parse_Echo_Reply({packet, static_cast<std::size_t>(length)},
                                 family.family == AF_INET6, family.raw && family.family == AF_INET);
            // A datagram socket's identifier is chosen and checked by the kernel.
            if (!reply || (family.raw && reply->identifier != identifier_)) {
                continue;
            }
            const std::uint16_t sequence = reply->sequence;
            const std::uint8_t* from =
                family.family == AF_INET
                    ? reinterpret_cast<const std::uint8_t*>(
                          &reinterpret_cast<const sockaddr_in*>(&source)->sin_addr)
                    : reinterpret_cast<const std::uint8_t*>(
                          &reinterpret_cast<const sockaddr_in6*>(&source)->sin6_addr);
            const std::size_t from_length = family.family == AF_INET ? 4 : 16;
            std::lock_guard lock(family.mutex);
            auto found = family.pending.find(sequence);
            if (found == family.pending.end() || found->second->answered ||
                std::memcmp(found->second->destination, from, from_length) != 0) {
                continue;
            }
            found->second->received = received;
            found->second->answered = true;
            found->second->wake->notify_one();
        }
    }
}

std::vector<std::int64_t> Icmp_Echo_Session::Echo_Series(
    Family& family, const void* destination, const std::vector<Steady::time_point>& send_at,
    int timeout_ms, const std::atomic<bool>* stop) {
    const std::size_t count = send_at.size();
    std::vector<std::int64_t> results(count, -1);
    std::vector<Pending> requests(count);
    std::condition_variable wake;
    const std::size_t address_length = family.family == AF_INET ? 4 : 16;
    sockaddr_storage to{};
    socklen_t to_length = 0;
    if (family.family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
        v4->sin_family = AF_INET;
        std::memcpy(&v4->sin_addr, destination, 4);
        to_length = sizeof(sockaddr_in);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
        v6->sin6_family = AF_INET6;
        std::memcpy(&v6->sin6_addr, destination, 16);
        to_length = sizeof(sockaddr_in6);
    }
    const auto limit = std::chrono::milliseconds(timeout_ms);

    std::unique_lock lock(family.mutex);
    if (!Open(family)) {
        return results;
    }
    std::size_t next = 0;
    for (;;) {
        const bool stopping = stop != nullptr && stop->load();
        Steady::time_point now = Steady::now();
        while (!stopping && next < count && now >= send_at[next]) {
            Pending& request = requests[next++];
            do {
                request.sequence = family.next_sequence++;
            } while (family.pending.count(request.sequence) != 0);
            std::memcpy(request.destination, destination, address_length);
            request.wake = &wake;
            const std::uint8_t type =
                family.family == AF_INET ? k_echo_request_v4 : k_echo_request_v6;
            std::uint8_t message[8] = {type,
                                       0,
                                       0,
                                       0,
                                       static_cast<std::uint8_t>(identifier_ >> 8),
                                       static_cast<std::uint8_t>(identifier_),
                                       static_cast<std::uint8_t>(request.sequence >> 8),
                                       static_cast<std::uint8_t>(request.sequence)};
            if (family.family == AF_INET) {
                // ICMPv6 checksums are the kernel's; for IPv4 a raw socket sends what it is
                // given.
                const std::uint16_t checksum = Internet_Checksum(message, sizeof message);
                message[2] = static_cast<std::uint8_t>(checksum >> 8);
                message[3] = static_cast<std::uint8_t>(checksum);
            }
            family.pending[request.sequence] = &request;
            request.registered = true;
            request.sent = Steady::now();
            if (sendto(family.fd, message, sizeof message, 0,
                       reinterpret_cast<const sockaddr*>(&to),
                       to_length) != static_cast<ssize_t>(sizeof message)) {
                family.pending.erase(request.sequence);
                request.registered = false;
            }
            now = Steady::now();
        }
        // The next moment something is due: a send, or the end of a request's wait.
        Steady::time_point due = Steady::time_point::max();
        if (!stopping && next < count) {
            due = send_at[next];
        }
        for (std::size_t i = 0; i < next; ++i) {
            Pending& request = requests[i];
            if (request.registered && !request.answered) {
                if (stopping || now >= request.sent + limit) {
                    family.pending.erase(request.sequence);
                    request.registered = false;
                } else {
                    due = std::min(due, request.sent + limit);
                }
            }
        }
        if (due == Steady::time_point::max()) {
            break;
        }
        wake.wait_until(lock, due);
    }
    for (std::size_t i = 0; i < count; ++i) {
        Pending& request = requests[i];
        if (request.registered) {
            family.pending.erase(request.sequence);
        }
        if (request.answered) {
            results[i] = std::chrono::duration_cast<std::chrono::microseconds>(request.received -
                                                                               request.sent)
                             .count();
        }
    }
    return results;
}

int Icmp_Echo_Session::Echo(Family& family, const void* destination, int timeout_ms) {
    const std::int64_t us =
        Echo_Series(family, destination, {Steady::now()}, timeout_ms, nullptr).front();
    return us < 0 ? -1 : Measured_Ms(std::chrono::microseconds(us));
}

void Icmp_Echo_Session::Wake_All() {
    for (Family* family : {v4_.get(), v6_.get()}) {
        std::lock_guard lock(family->mutex);
        for (const auto& [sequence, request] : family->pending) {
            request->wake->notify_one();
        }
    }
}

void Icmp_Echo_Session::Prepare() {
    for (Family* family : {v4_.get(), v6_.get()}) {
        std::lock_guard lock(family->mutex);
        Open(*family);
    }
}

int Icmp_Echo_Session::Echo_Ms(const in_addr& destination, int timeout_ms) {
    return Echo(*v4_, &destination, timeout_ms);
}

int Icmp_Echo_Session::Echo_Ms(const in6_addr& destination, int timeout_ms) {
    return Echo(*v6_, &destination, timeout_ms);
}

std::vector<std::int64_t> Icmp_Echo_Session::Echo_Series_Us(
    const in_addr& destination, const std::vector<std::chrono::steady_clock::time_point>& send_at,
    int timeout_ms, const std::atomic<bool>& stop) {
    return Echo_Series(*v4_, &destination, send_at, timeout_ms, &stop);
}

std::vector<std::int64_t> Icmp_Echo_Session::Echo_Series_Us(
    const in6_addr& destination, const std::vector<std::chrono::steady_clock::time_point>& send_at,
    int timeout_ms, const std::atomic<bool>& stop) {
    return Echo_Series(*v6_, &destination, send_at, timeout_ms, &stop);
}

int Icmp_Echo_Ms(std::string_view address, Icmp_Echo_Session& session) {
    const auto resolved = Resolve_First_Ipv4(address);
    if (!resolved) {
        return -1;
    }
    in_addr destination{};
    std::memcpy(&destination.s_addr, resolved->data(), resolved->size());
    return session.Echo_Ms(destination, k_icmp_echo_timeout_ms);
}

int Icmp_Echo_Ms(std::string_view address) {
    Icmp_Echo_Session session;
    return Icmp_Echo_Ms(address, session);
}

int Icmp6_Echo_Ms(std::string_view address, Icmp_Echo_Session& session) {
    std::uint8_t bytes[16] = {};
    // An address that does not resolve would otherwise be echoed to "::", which Linux
    // delivers to this machine itself.
    if (!Resolve_Ipv6(address, bytes)) {
        return -1;
    }
    in6_addr destination{};
    std::memcpy(&destination, bytes, sizeof bytes);
    return session.Echo_Ms(destination, k_icmp_echo_timeout_ms);
}

int Icmp6_Echo_Ms(std::string_view address) {
    Icmp_Echo_Session session;
    return Icmp6_Echo_Ms(address, session);
}

bool Icmp_Sockets_Available() {
    bool raw = false;
    const int fd = Open_Icmp_Socket(AF_INET, raw);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

std::string Icmp_Permission_Note::Take(std::string_view new_mode, const std::string& language_code,
                                       const std::string& program, bool icmp_available) {
    if (new_mode != "ICMP" || icmp_available || shown_) {
        return {};
    }
    shown_ = true;
    const std::string setcap =
        "sudo setcap cap_net_raw+ep " + (program.empty() ? std::string("<program>") : program);
    const std::string sysctl = "sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"";
    if (Is_Chinese(language_code)) {
        return "\r\n\r\n本程序无权发送 ICMP 回显(ping), 每个 IP 都会显示超时。\r\n"
               "允许的方法(任选其一):\r\n" +
               setcap + "\r\n" + sysctl;
    }
    return "\r\n\r\nThis program may not send ICMP echo (ping), so every IP will show a "
           "time-out.\r\nAllow it with either command:\r\n" +
           setcap + "\r\n" + sysctl;
}

}  // namespace velkor
