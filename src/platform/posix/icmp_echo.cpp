// ICMP echo over one raw or datagram socket per family, with a receiver thread that hands each
// reply to the request waiting for it.
#include "platform/icmp_echo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace velkor {

namespace {

using Steady = std::chrono::steady_clock;

// ICMP type numbers for echo request and reply, in IPv4 and ICMPv6. The request types go into the
// first byte of each sent message, the reply types into the raw sockets' filters.
constexpr std::uint8_t k_echo_request_v4 = 8;
constexpr std::uint8_t k_echo_reply_v4 = 0;
constexpr std::uint8_t k_echo_request_v6 = 128;
constexpr std::uint8_t k_echo_reply_v6 = 129;
// A thousand candidates' samples can be answered within a few milliseconds of each other.
constexpr int k_receive_buffer_bytes = 4 << 20;

// Sums the data as big-endian 16-bit words, an odd last byte taken as the high byte of a word with
// a zero low byte, and returns the complement. Example: words 0x0800 and 0x1234 sum to 0x1A34,
// giving 0xE5CB.
std::uint16_t Internet_Checksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    }
    // Folds carries back into the low 16 bits; a fold can itself carry, hence the loop. Example:
    // 0x2FFFF becomes 0xFFFF + 2 = 0x10001, then 0x0001 + 1 = 0x0002.
    while (sum >> 16 != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// When a received message arrived, on the steady clock: now, less how long ago the kernel's
// (wall-clock) arrival stamp was; now when there is no usable stamp.
Steady::time_point Arrival_Time(msghdr& message) {
    // Both clocks are read together so the lateness measured on the wall clock is taken off the
    // same instant on the steady clock.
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
            // Example: a stamp 3 ms behind wall_now gives the steady "now" less 3 ms.
            return now - std::chrono::duration_cast<Steady::duration>(lateness);
        }
    }
    return now;
}

// A raw socket is tried first and an ICMP datagram socket only when that fails. raw tells the
// caller which one it got, since they differ in filtering, in who checks the identifier and in
// whether IPv4 replies arrive with the IP header in front.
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

// One request in flight: its sender waits on `wake` until the receiver sets `answered`.
struct Pending {
    // The address the request went to, compared with each reply's source so a matching sequence
    // from another host is ignored.
    std::uint8_t destination[16] = {};
    std::uint16_t sequence = 0;
    Steady::time_point sent;
    Steady::time_point received;
    // Whether the request is in its family's pending map right now; answered is set only by the
    // receiver, under the family's mutex.
    bool registered = false;
    bool answered = false;
    // One per sender: a condition shared by every sender would wake them all on each reply.
    std::condition_variable* wake = nullptr;
};

// Per-family state, opened at most once. The mutex guards pending, next_sequence, tried and the
// opening of fd. pending maps a sequence number to a request that lives in a running Echo_Series
// call, which takes its entries out before it returns.
struct Family {
    int family = AF_INET;
    bool tried = false;
    bool raw = false;
    int fd = -1;
    std::thread receiver;
    std::mutex mutex;
    std::uint16_t next_sequence = 0;
    std::unordered_map<std::uint16_t, Pending*> pending;
};

}  // namespace

// v4 and v6 are opened lazily and independently. Both receivers watch the one stop eventfd, and
// identifier is written into every request the session sends.
struct Icmp_Echo_Session::System {
    Family v4;
    Family v6;
    int stop = -1;  // eventfd that ends the receivers
    std::uint16_t identifier = 0;

    bool Open(Family& family);
    void Receive_Loop(Family& family);
    std::vector<std::int64_t> Echo_Series(Family& family, const void* destination,
                                          const std::vector<Steady::time_point>& send_at,
                                          int timeout_ms, const Probe_Stop* stop);
};

Icmp_Echo_Session::Icmp_Echo_Session() : system_(std::make_unique<System>()) {
    System& system = *system_;
    system.v4.family = AF_INET;
    system.v6.family = AF_INET6;
    // Non-blocking and never read, so once written it stays readable. If it cannot be created,
    // stop stays negative and Open refuses every socket, so no receiver thread starts without a
    // way to end it.
    system.stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::random_device seed;
    // A raw socket sees replies to every program's pings; a random identifier lets Receive_Loop
    // keep only this session's.
    system.identifier = static_cast<std::uint16_t>(seed());
    // Sequence numbers start at a random point too, so that echoes of two sessions in one
    // process (each on a raw socket that sees every reply) are told apart by both fields.
    system.v4.next_sequence = static_cast<std::uint16_t>(seed());
    system.v6.next_sequence = static_cast<std::uint16_t>(seed());
}

// Writing to the eventfd makes it readable for good, so both receivers' poll calls return. Each
// thread is joined before its socket is closed, so no receiver polls a closed descriptor.
Icmp_Echo_Session::~Icmp_Echo_Session() {
    System& system = *system_;
    if (system.stop >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(system.stop, &one, sizeof one);
    }
    for (Family* family : {&system.v4, &system.v6}) {
        if (family->receiver.joinable()) {
            family->receiver.join();
        }
        if (family->fd >= 0) {
            close(family->fd);
        }
    }
    if (system.stop >= 0) {
        close(system.stop);
    }
}

// tried makes the first outcome stick: a failed open is not retried, and later calls just report
// whether fd is valid.
bool Icmp_Echo_Session::System::Open(Family& family) {
    // Called with family.mutex held.
    if (family.tried) {
        return family.fd >= 0;
    }
    family.tried = true;
    if (stop < 0) {
        return false;
    }
    family.fd = Open_Icmp_Socket(family.family, family.raw);
    if (family.fd < 0) {
        return false;
    }
    // A burst of a thousand replies must not overflow the socket's queue.
    if (setsockopt(family.fd, SOL_SOCKET, SO_RCVBUFFORCE, &k_receive_buffer_bytes,
                   sizeof k_receive_buffer_bytes) != 0) {
        // SO_RCVBUFFORCE may exceed the system's buffer limit but needs privilege; on its failure
        // the ordinary SO_RCVBUF is tried, which the kernel caps. Failure of both is ignored and
        // only leaves a smaller queue.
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
        // A set bit in ICMP_FILTER drops that type: every bit is set but the echo reply's bit 0.
        filter.data = ~(1U << k_echo_reply_v4);
        setsockopt(family.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    } else if (family.raw) {
        // The ICMPv6 filter blocks every type, then lets type 129 through.
        icmp6_filter filter{};
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(k_echo_reply_v6, &filter);
        setsockopt(family.fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    }
    try {
        // The thread holds a reference to the Family, which lives in System as long as the
        // session. std::thread throws system_error when it cannot start; then the socket is closed
        // and the family stays failed.
        family.receiver = std::thread([this, &family] { Receive_Loop(family); });
    } catch (const std::system_error&) {
        close(family.fd);
        family.fd = -1;
        return false;
    }
    return true;
}

// poll blocks on the socket and the stop eventfd together; once stop is readable the thread
// returns, even with replies still queued. After each wake-up, non-blocking recvmsg drains the
// queue until it reports an error, so one wake-up handles a whole burst.
void Icmp_Echo_Session::System::Receive_Loop(Family& family) {
    std::uint8_t packet[2048];
    for (;;) {
        pollfd watched[2] = {{family.fd, POLLIN, 0}, {stop, POLLIN, 0}};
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
            // Room for one control message with the arrival stamp, aligned as cmsghdr needs.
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
            // The third argument is true only for raw IPv4 sockets, whose messages carry the IP
            // header before the ICMP message.
            const auto reply =
                Parse_Echo_Reply({packet, static_cast<std::size_t>(length)},
                                 family.family == AF_INET6, family.raw && family.family == AF_INET);
            // A datagram socket's identifier is chosen and checked by the kernel.
            if (!reply || (family.raw && reply->identifier != identifier)) {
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
            // The lock is taken only after parsing, to keep the time senders are blocked short.
            // Already answered entries are skipped, so duplicate replies never change a result.
            // notify_one wakes only the sender that owns this request.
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

// Sends one echo at each time in send_at, waits up to timeout_ms after each send, and returns
// round trips in microseconds, one per entry, -1 where no send, reply or time remained. The mutex
// is held except inside wait_until, so the receiver can record a reply only while this thread
// waits.
std::vector<std::int64_t> Icmp_Echo_Session::System::Echo_Series(
    Family& family, const void* destination, const std::vector<Steady::time_point>& send_at,
    int timeout_ms, const Probe_Stop* stop) {
    const std::size_t count = send_at.size();
    std::vector<std::int64_t> results(count, -1);
    // Sized once and never resized, so the pointers into it stored in family.pending stay valid.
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

    // Held from here on; Open needs the lock.
    std::unique_lock lock(family.mutex);
    if (!Open(family)) {
        return results;
    }
    std::size_t next = 0;
    for (;;) {
        const bool stopping = stop != nullptr && stop->Raised();
        Steady::time_point now = Steady::now();
        // Sends every request already due, so a late wake-up sends several together: with send_at
        // at 0, 10 and 20 ms and a wake-up at 25 ms, all three go out in one pass.
        while (!stopping && next < count && now >= send_at[next]) {
            Pending& request = requests[next++];
            // Skips sequence numbers still held by another series on the same family; the 16-bit
            // counter wraps from 65535 to 0.
            do {
                request.sequence = family.next_sequence++;
            } while (family.pending.count(request.sequence) != 0);
            std::memcpy(request.destination, destination, address_length);
            request.wake = &wake;
            const std::uint8_t type =
                family.family == AF_INET ? k_echo_request_v4 : k_echo_request_v6;
            // Type, code 0, checksum, identifier and sequence, big-endian, with no payload.
            std::uint8_t message[8] = {type,
                                       0,
                                       0,
                                       0,
                                       static_cast<std::uint8_t>(identifier >> 8),
                                       static_cast<std::uint8_t>(identifier),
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
            // Set before sendto and under the lock, so the receiver cannot match a reply before
            // its send time exists.
            request.sent = Steady::now();
            // A failed send is taken out of the map; its entry stays -1 and never sets a deadline.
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
                // A request expires timeout_ms after its send: with a timeout of 1000 ms, one sent
                // at t is erased unanswered at t + 1000 ms. Once stopping, every unanswered
                // request is erased at once.
                if (stopping || now >= request.sent + limit) {
                    family.pending.erase(request.sequence);
                    request.registered = false;
                } else {
                    due = std::min(due, request.sent + limit);
                }
            }
        }
        // Nothing is due when every request has been sent (or stopping holds) and each one is
        // answered, failed or expired.
        if (due == Steady::time_point::max()) {
            break;
        }
        // Releases the mutex while waiting. A reply, Wake_All or the deadline ends the wait; any
        // wake-up just runs the checks again.
        wake.wait_until(lock, due);
    }
    // Answered requests are still in the map until here. Example: sent at 10.000 ms and received
    // at 10.850 ms gives 850.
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

// Wakes each sender once per request it has in flight, so one waiting on a stop request notices
// stop->Raised() without waiting for a deadline.
void Icmp_Echo_Session::Wake_All() {
    for (Family* family : {&system_->v4, &system_->v6}) {
        std::lock_guard lock(family->mutex);
        for (const auto& [sequence, request] : family->pending) {
            request->wake->notify_one();
        }
    }
}

// Opens both families ahead of time so the first series does not pay for socket and thread set-up;
// a failure here is kept for later calls too.
void Icmp_Echo_Session::Prepare() {
    for (Family* family : {&system_->v4, &system_->v6}) {
        std::lock_guard lock(family->mutex);
        system_->Open(*family);
    }
}

std::vector<std::int64_t> Icmp_Echo_Session::Echo_Series_Us(
    std::span<const std::uint8_t> destination, const std::vector<Time>& send_at, int timeout_ms,
    const Probe_Stop* stop) {
    // Only 4-byte (IPv4) and 16-byte (IPv6) addresses are used; anything else gives -1 for every
    // entry without opening a socket.
    if (destination.size() != 4 && destination.size() != 16) {
        return std::vector<std::int64_t>(send_at.size(), -1);
    }
    return system_->Echo_Series(destination.size() == 4 ? system_->v4 : system_->v6,
                                destination.data(), send_at, timeout_ms, stop);
}

namespace {

// True when either a raw or a datagram ICMP socket can be opened; it is closed again at once.
bool Can_Open_Icmp_Socket(int family) {
    bool raw = false;
    const int fd = Open_Icmp_Socket(family, raw);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

bool Icmp_Sockets_Available() {
    return Can_Open_Icmp_Socket(AF_INET);
}

bool Icmpv6_Echo_Available() {
    return Can_Open_Icmp_Socket(AF_INET6);
}

}  // namespace velkor
