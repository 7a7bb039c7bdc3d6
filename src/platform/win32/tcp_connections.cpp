// Timed TCP handshakes through Windows Sockets: non-blocking connects watched with WSAPoll, each
// round trip the system's own handshake time where it gives one (SIO_TCP_INFO).
#include "platform/tcp_connections_system.h"

// The handshake's round trip (SIO_TCP_INFO) is asked of Windows 10 1703 and later; older systems
// refuse the call and the elapsed time stands.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000003
#endif

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

#include <algorithm>
#include <cstring>

#include "platform/win32/stop_signal_system.h"

namespace velkor {

namespace {

std::int64_t Elapsed_Us(Tcp_Connections::Time from, Tcp_Connections::Time to) {
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

// Closes `s`; the round trip of its handshake when it opened: the system's smoothed round trip
// (which after a handshake is the handshake's), else `elapsed_us`.
std::int64_t Close_Timed(SOCKET s, bool opened, std::int64_t elapsed_us) {
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    const bool system_timed = opened &&
                              WSAIoctl(s, SIO_TCP_INFO, &version, sizeof version, &info,
                                       sizeof info, &returned, nullptr, nullptr) == 0 &&
                              returned >= sizeof info && info.RttUs > 0;
    closesocket(s);
    if (!opened) {
        return -1;
    }
    return system_timed ? static_cast<std::int64_t>(info.RttUs) : elapsed_us;
}

bool Opened(SOCKET s, short revents) {
    int error = 0;
    int length = sizeof error;
    return (revents & POLLOUT) != 0 && (revents & (POLLERR | POLLHUP)) == 0 &&
           getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
           error == 0;
}

}  // namespace

void Close_Socket(Socket_Handle socket) {
    closesocket(static_cast<SOCKET>(socket));
}

bool Tcp_Connections::Start(std::span<const std::uint8_t> address, int port, std::size_t id) {
    if (port < 0 || port > 65535 || (address.size() != 4 && address.size() != 16) ||
        !Windows_Sockets_Ready()) {
        return false;
    }
    sockaddr_storage to{};
    int to_length = 0;
    if (address.size() == 4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
        v4->sin_family = AF_INET;
        std::memcpy(&v4->sin_addr, address.data(), 4);
        v4->sin_port = htons(static_cast<u_short>(port));
        to_length = sizeof(sockaddr_in);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
        v6->sin6_family = AF_INET6;
        std::memcpy(&v6->sin6_addr, address.data(), 16);
        v6->sin6_port = htons(static_cast<u_short>(port));
        to_length = sizeof(sockaddr_in6);
    }
    const SOCKET s = ::socket(to.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return false;
    }
    u_long non_blocking = 1;
    if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        closesocket(s);
        return false;
    }
    // Timed from the connect itself: making the socket can take a while under load.
    const Time started = std::chrono::steady_clock::now();
    if (connect(s, reinterpret_cast<const sockaddr*>(&to), to_length) == 0) {
        system_->ready.push_back(
            {id, Close_Timed(s, true, Elapsed_Us(started, std::chrono::steady_clock::now()))});
        return true;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
        closesocket(s);
        return false;
    }
    system_->open.push_back({static_cast<Socket_Handle>(s), id, started});
    return true;
}

std::vector<Tcp_Connections::Settled> Tcp_Connections::Wait_Until(Time until) {
    std::vector<Settled> settled;
    settled.swap(system_->ready);
    if (!settled.empty() || system_->open.empty()) {
        return settled;
    }
    std::vector<WSAPOLLFD> watched;
    watched.reserve(system_->open.size() + 1);
    for (const System::Open& connection : system_->open) {
        watched.push_back({static_cast<SOCKET>(connection.socket), POLLOUT, 0});
    }
    if (stop_ != nullptr) {
        if (stop_->Raised()) {
            return settled;
        }
        if (stop_->Waitable().socket != INVALID_SOCKET) {
            watched.push_back({stop_->Waitable().socket, POLLRDNORM, 0});
        }
    }
    const auto wait_ms =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count();
    const int ready = WSAPoll(watched.data(), static_cast<ULONG>(watched.size()),
                              static_cast<INT>(std::clamp<std::int64_t>(wait_ms, 0, 1 << 30)));
    if (ready <= 0) {
        return settled;
    }
    const Time polled = std::chrono::steady_clock::now();
    for (std::size_t i = system_->open.size(); i-- > 0;) {
        if (watched[i].revents == 0) {
            continue;
        }
        const System::Open connection = system_->open[i];
        const auto s = static_cast<SOCKET>(connection.socket);
        const bool opened = Opened(s, watched[i].revents);
        settled.push_back(
            {connection.id, Close_Timed(s, opened, Elapsed_Us(connection.started, polled))});
        system_->open.erase(system_->open.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return settled;
}

std::optional<long long> Socket_Room() {
    return std::nullopt;  // sockets are kernel objects without a per-process count limit
}

}  // namespace velkor
