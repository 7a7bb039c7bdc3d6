// Timed TCP handshakes on Linux: non-blocking connects watched with poll(), each round trip the
// kernel's own handshake time.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/probe_stop_system.h"
#include "platform/tcp_connections_system.h"

namespace velkor {

namespace {

// File descriptors kept free for the rest of the program while a TCP run holds many sockets.
constexpr rlim_t k_spare_descriptors = 128;

}  // namespace

Socket_Handle Start_Connect(std::span<const std::uint8_t> address, int port,
                            Tcp_Connections::Time& started, bool& opened) {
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
        return -1;
    }
    started = std::chrono::steady_clock::now();
    opened = connect(fd, reinterpret_cast<const sockaddr*>(&to), to_length) == 0;
    if (!opened && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<int> Wait_For_Connects(const std::vector<Socket_Handle>& sockets,
                                   const Probe_Stop* stop, int wait_ms) {
    std::vector<pollfd> watched;
    watched.reserve(sockets.size() + 1);
    for (const Socket_Handle socket : sockets) {
        watched.push_back({static_cast<int>(socket), POLLOUT, 0});
    }
    if (stop != nullptr) {
        watched.push_back({stop->Waitable().event_fd, POLLIN, 0});
    }
    std::vector<int> outcomes(sockets.size(), 0);
    // poll, not select: a run holds more than FD_SETSIZE descriptors at once.
    if (poll(watched.data(), watched.size(), wait_ms) <= 0) {
        return outcomes;
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (watched[i].revents == 0) {
            continue;
        }
        // Linux marks a refused connection writable too; only a clear socket error means it
        // opened.
        int error = 0;
        socklen_t length = sizeof error;
        const bool opened = (watched[i].revents & POLLOUT) != 0 &&
                            getsockopt(watched[i].fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                            error == 0;
        outcomes[i] = opened ? 1 : -1;
    }
    return outcomes;
}

std::int64_t Close_Timed(Socket_Handle socket, bool opened, std::int64_t elapsed_us) {
    // The kernel times the handshake itself (SYN sent to SYN-ACK received, on its own clock):
    // with a thousand connections on a busy machine, the moment a thread gets to run again after
    // poll says little about the network.
    const int fd = static_cast<int>(socket);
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

void Close_Socket(Socket_Handle socket) {
    close(static_cast<int>(socket));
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
