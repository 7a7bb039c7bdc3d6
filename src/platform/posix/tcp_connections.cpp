// Timed TCP handshakes on Linux: non-blocking connects watched with poll(), each round trip the
// kernel's own handshake time where it has one.
#include "platform/tcp_connections_system.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/stop_signal_system.h"

namespace velkor {

namespace {

// File descriptors kept free for the rest of the program while a TCP run holds many sockets.
constexpr rlim_t k_spare_descriptors = 128;

std::int64_t Elapsed_Us(Tcp_Connections::Time from, Tcp_Connections::Time to) {
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

// Closes `fd`; the round trip of its handshake when it opened: the kernel's (SYN sent to
// SYN-ACK received, on its own clock), else `elapsed_us`. With a thousand connections on a busy
// machine, the moment a thread gets to run again after poll says little about the network.
std::int64_t Close_Timed(int fd, bool opened, std::int64_t elapsed_us) {
    tcp_info info{};
    socklen_t length = sizeof info;
    const bool kernel_timed =
        opened && getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_rtt > 0;
    close(fd);
    if (!opened) {
        return -1;
    }
    return kernel_timed ? static_cast<std::int64_t>(info.tcpi_rtt) : elapsed_us;
}

// Whether a connection whose socket poll reported with `revents` has opened. Linux marks a
// refused connection writable too; only a clear socket error means it opened.
bool Opened(int fd, short revents) {
    int error = 0;
    socklen_t length = sizeof error;
    return (revents & POLLOUT) != 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
           error == 0;
}

}  // namespace

void Close_Socket(Socket_Handle socket) {
    close(static_cast<int>(socket));
}

bool Tcp_Connections::Start(std::span<const std::uint8_t> address, int port, std::size_t id) {
    if (port < 0 || port > 65535 || (address.size() != 4 && address.size() != 16)) {
        return false;
    }
    sockaddr_storage to{};
    socklen_t to_length = 0;
    if (address.size() == 4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
        v4->sin_family = AF_INET;
        std::memcpy(&v4->sin_addr, address.data(), 4);
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        to_length = sizeof(sockaddr_in);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
        v6->sin6_family = AF_INET6;
        std::memcpy(&v6->sin6_addr, address.data(), 16);
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        to_length = sizeof(sockaddr_in6);
    }
    const int fd = socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Timed from the connect itself: making the socket can take a while under load.
    const Time started = std::chrono::steady_clock::now();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), to_length) == 0) {
        system_->ready.push_back(
            {id, Close_Timed(fd, true, Elapsed_Us(started, std::chrono::steady_clock::now()))});
        return true;
    }
    if (errno != EINPROGRESS) {
        close(fd);
        return false;
    }
    system_->open.push_back({fd, id, started});
    return true;
}

std::vector<Tcp_Connections::Settled> Tcp_Connections::Wait_Until(Time until) {
    std::vector<Settled> settled;
    settled.swap(system_->ready);
    if (!settled.empty() || system_->open.empty()) {
        return settled;
    }
    std::vector<pollfd> watched;
    watched.reserve(system_->open.size() + 1);
    for (const System::Open& connection : system_->open) {
        watched.push_back({static_cast<int>(connection.socket), POLLOUT, 0});
    }
    if (stop_ != nullptr) {
        if (stop_->Raised()) {
            return settled;
        }
        watched.push_back({stop_->Waitable().event_fd, POLLIN, 0});
    }
    const auto wait_ms =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count();
    // poll, not select: a run holds more than FD_SETSIZE descriptors at once.
    const int ready = poll(watched.data(), system_->open.size() + (stop_ != nullptr ? 1 : 0),
                           static_cast<int>(std::clamp<std::int64_t>(wait_ms, 0, 1 << 30)));
    if (ready <= 0) {
        return settled;
    }
    const Time polled = std::chrono::steady_clock::now();
    for (std::size_t i = system_->open.size(); i-- > 0;) {
        if (watched[i].revents == 0) {
            continue;
        }
        const System::Open connection = system_->open[i];
        const int fd = static_cast<int>(connection.socket);
        const bool opened = Opened(fd, watched[i].revents);
        settled.push_back(
            {connection.id, Close_Timed(fd, opened, Elapsed_Us(connection.started, polled))});
        system_->open.erase(system_->open.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return settled;
}

std::optional<long long> Socket_Room() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::nullopt;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    const rlim_t room = limit.rlim_cur > 2 * k_spare_descriptors
                            ? limit.rlim_cur - k_spare_descriptors
                            : limit.rlim_cur / 2;
    return static_cast<long long>(room);
}

}  // namespace velkor
