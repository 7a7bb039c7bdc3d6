// The accept loop and per-connection threads of the loopback test servers.
#include "delay_network/connection_threads.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velkor::delay_network {

Wake Wait_Readable_Or_Stop(int fd, int stop_fd) {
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
    listener_ = socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t bound_length = sizeof local;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&local), local_length) != 0 ||
        listen(listener_, backlog) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &bound_length) != 0) {
        return "cannot listen on " + address + ":" + std::to_string(port) + ": " +
               std::strerror(errno);
    }
    port_ = ntohs(local.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    wake_ = eventfd(0, EFD_CLOEXEC);
    acceptor_ = std::thread([this] { Accept_Loop(); });
    return {};
}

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
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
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
        if (wake == Wake::Neither) {
            continue;
        }
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) {
            close(connection);
            return;
        }
        open_sockets_.push_back(connection);
        threads_.emplace_back([this, connection] { Run(connection); });
    }
}

void Connection_Threads::Run(int connection) {
    serve_(connection);
    std::lock_guard lock(mutex_);
    open_sockets_.erase(std::find(open_sockets_.begin(), open_sockets_.end(), connection));
    close(connection);
}

}  // namespace velkor::delay_network
