// The accept loop and per-connection threads of the loopback test servers (POSIX sockets, or
// Windows Sockets for the tests of the Windows build).
#include "delay_network/connection_threads.h"

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velkor::delay_network {

namespace {

#ifdef _WIN32
// Windows Sockets under the POSIX names used below. Socket handles fit in an int.
using socklen_t = int;
constexpr int SOCK_CLOEXEC = 0;
constexpr int SHUT_RDWR = SD_BOTH;
int poll(pollfd* fds, unsigned long count, int timeout) {
    return WSAPoll(fds, count, timeout);
}
void close(int socket) {
    closesocket(static_cast<SOCKET>(socket));
}
// WSAStartup runs once, in the static initialiser, the first time this is called. If it failed,
// every call returns -1. INVALID_SOCKET becomes -1 to match the POSIX convention.
int Open_Socket(int family) {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const SOCKET s = started ? ::socket(family, SOCK_STREAM, 0) : INVALID_SOCKET;
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
int Accept(int listener) {
    const SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
// The stop is a loopback datagram socket that receives one datagram (no eventfd here).
int Open_Wake() {
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        return -1;
    }
    return static_cast<int>(s);
}
void Signal_Wake(int wake) {
    sockaddr_in self{};
    int length = sizeof self;
    // Looks up the port this socket was given, so the datagram can be sent to the socket itself.
    getsockname(static_cast<SOCKET>(wake), reinterpret_cast<sockaddr*>(&self), &length);
    sendto(static_cast<SOCKET>(wake), "x", 1, 0, reinterpret_cast<sockaddr*>(&self), length);
}
std::string Last_Error() {
    return "error " + std::to_string(WSAGetLastError());
}
#else
int Open_Socket(int family) {
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
int Accept(int listener) {
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
int Open_Wake() {
    return eventfd(0, EFD_CLOEXEC);
}
// Adds 1 to the eventfd counter. Nothing reads it back, so the descriptor stays readable for every
// later poll.
void Signal_Wake(int wake) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake, &one, sizeof one);
}
std::string Last_Error() {
    return std::strerror(errno);
}
#endif

}  // namespace

// The timeout is in whole seconds: Windows wants milliseconds as a DWORD, POSIX a timeval. A
// failed setsockopt is ignored.
void Set_Receive_Timeout(int socket, int seconds) {
#ifdef _WIN32
    const DWORD limit = static_cast<DWORD>(seconds) * 1000;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVTIMEO,
               reinterpret_cast<const char*>(&limit), sizeof limit);
#else
    timeval limit{seconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
#endif
}

Wake Wait_Readable_Or_Stop(int fd, int stop_fd) {
    // Polls with no timeout. The stop descriptor is checked first, so a waiting connection cannot
    // hold off a stop. Any revents on it, error or hang-up included, counts as a stop.
    pollfd watched[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0 && errno != EINTR) {
        return Wake::Stopped;
    }
    if (watched[1].revents != 0) {
        return Wake::Stopped;
    }
    return (watched[0].revents & POLLIN) != 0 ? Wake::Readable : Wake::Neither;
}

std::string Connection_Threads::Start(const std::string& address, std::uint16_t port, int backlog,
                                      Serve serve) {
    serve_ = std::move(serve);
    // `local` starts zeroed, so only the family, port and address set below are non-zero.
    // `local_length` tells bind which of the two address structures is in use.
    sockaddr_storage local{};
    socklen_t local_length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        local_length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        local_length = sizeof(sockaddr_in6);
    } else {
        return "not an address: " + address;
    }
    // If the socket cannot be opened, setsockopt on -1 just fails, and the check below reports the
    // error. SO_REUSEADDR lets a test bind again to a port still in TIME_WAIT.
    listener_ = Open_Socket(local.ss_family);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
               sizeof one);
    // getsockname overwrites `local` with the bound address, so asking for port 0 yields the port
    // that was actually given, read out on the next line.
    socklen_t bound_length = sizeof local;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&local), local_length) != 0 ||
        listen(listener_, backlog) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &bound_length) != 0) {
        return "cannot listen on " + address + ":" + std::to_string(port) + ": " + Last_Error();
    }
    port_ = ntohs(local.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    wake_ = Open_Wake();
    // The accept thread starts last, after listener_ and wake_ are set, because it reads them
    // without the lock.
    acceptor_ = std::thread([this] { Accept_Loop(); });
    return {};
}

// stopped_ makes a second call (the destructor's) return at once. Under the lock, each open
// connection is shut down so a serve blocked reading it returns. stopping_ makes the accept loop
// close any connection it accepts after this point instead of starting a thread for it.
void Connection_Threads::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        stopping_ = true;
        for (int open : open_sockets_) {
            shutdown(open, SHUT_RDWR);
        }
    }
    if (wake_ >= 0) {
        Signal_Wake(wake_);
    }
    // The acceptor is joined before threads_ is walked, so no thread can be added while the loop
    // below joins them. The lock is not held here, because each Run needs it to finish.
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
    // The listener and the wake descriptor are closed only after every thread that polls or
    // accepts on them has ended.
    if (listener_ >= 0) {
        close(listener_);
    }
    if (wake_ >= 0) {
        close(wake_);
    }
}

void Connection_Threads::Accept_Loop() {
    for (;;) {
        const Wake wake = Wait_Readable_Or_Stop(listener_, wake_);
        if (wake == Wake::Stopped) {
            return;
        }
        // A poll that woke for neither reason goes round again. So does an accept that failed, for
        // example on a connection reset before it was accepted.
        if (wake == Wake::Neither) {
            continue;
        }
        const int connection = Accept(listener_);
        if (connection < 0) {
            continue;
        }
        // Registering under the lock means Stop's shutdown pass either sees this socket or has
        // already set stopping_, which makes this code close it.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            close(connection);
            return;
        }
        open_sockets_.push_back(connection);
        threads_.emplace_back([this, connection] { Run(connection); });
    }
}

// The socket is removed from the list and closed under the lock, so Stop never shuts down a
// descriptor that is already closed and whose number may have been reused. Accept_Loop adds the
// socket before starting this thread, so find locates it.
void Connection_Threads::Run(int connection) {
    serve_(connection);
    std::lock_guard lock(mutex_);
    open_sockets_.erase(std::find(open_sockets_.begin(), open_sockets_.end(), connection));
    close(connection);
}

}  // namespace velkor::delay_network
