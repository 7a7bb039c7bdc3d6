// Timed TCP handshakes through Windows Sockets: non-blocking connects watched with WSAPoll, each
// round trip the system's own handshake time where it gives one (SIO_TCP_INFO).

// The handshake's round trip is asked of Windows 10 1703 and later; older systems refuse the
// call and the elapsed time stands.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000003
#endif

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

#include <cstring>

#include "platform/tcp_connections_system.h"
#include "platform/win32/probe_stop_system.h"

namespace velkor {

// Reads 4 address bytes as IPv4 and any other size as 16 bytes of IPv6. Returns -1 on any failure,
// closing the socket it opened. `started` is taken just before connect, so the elapsed time covers
// only the handshake.
Socket_Handle Start_Connect(std::span<const std::uint8_t> address, int port,
                            Tcp_Connections::Time& started, bool& opened) {
    if (!Windows_Sockets_Ready()) {
        return -1;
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
        return -1;
    }
    u_long non_blocking = 1;
    if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        closesocket(s);
        return -1;
    }
    started = std::chrono::steady_clock::now();
    opened = connect(s, reinterpret_cast<const sockaddr*>(&to), to_length) == 0;
    // For a non-blocking socket, WSAEWOULDBLOCK means the connect is still in progress; any other
    // error means it failed outright.
    if (!opened && WSAGetLastError() != WSAEWOULDBLOCK) {
        closesocket(s);
        return -1;
    }
    return static_cast<Socket_Handle>(s);
}

// Returns one outcome per socket, in order: 1 connected, -1 failed, 0 not reported. The stop
// socket goes after the sockets, so watched[i] matches sockets[i]; its readiness only ends the
// poll early.
std::vector<int> Wait_For_Connects(const std::vector<Socket_Handle>& sockets,
                                   const Probe_Stop* stop, int wait_ms) {
    std::vector<WSAPOLLFD> watched;
    watched.reserve(sockets.size() + 1);
    for (const Socket_Handle socket : sockets) {
        watched.push_back({static_cast<SOCKET>(socket), POLLOUT, 0});
    }
    if (stop != nullptr && stop->Waitable().socket != INVALID_SOCKET) {
        watched.push_back({stop->Waitable().socket, POLLRDNORM, 0});
    }
    std::vector<int> outcomes(sockets.size(), 0);
    // A timeout (0) or a WSAPoll error leaves every outcome at 0.
    if (WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), wait_ms) <= 0) {
        return outcomes;
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (watched[i].revents == 0) {
            continue;
        }
        int error = 0;
        int length = sizeof error;
        // A socket counts as connected only when it is writable with no error or hang-up and
        // SO_ERROR reads 0. Any other reported event gives -1.
        const bool opened = (watched[i].revents & POLLOUT) != 0 &&
                            (watched[i].revents & (POLLERR | POLLHUP)) == 0 &&
                            getsockopt(watched[i].fd, SOL_SOCKET, SO_ERROR,
                                       reinterpret_cast<char*>(&error), &length) == 0 &&
                            error == 0;
        outcomes[i] = opened ? 1 : -1;
    }
    return outcomes;
}

// Always closes the socket. Returns -1 when the socket never opened; otherwise RttUs when the
// system reports a positive value, else elapsed_us. The query must come before closesocket, while
// the connection still exists.
std::int64_t Close_Timed(Socket_Handle socket, bool opened, std::int64_t elapsed_us) {
    // The system's smoothed round trip, which right after a handshake is the handshake's.
    const auto s = static_cast<SOCKET>(socket);
    // Version 0 asks for TCP_INFO_v0; the answer counts only if `returned` covers the whole
    // structure.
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

// Closes a socket without reading any timing.
void Close_Socket(Socket_Handle socket) {
    closesocket(static_cast<SOCKET>(socket));
}

std::optional<long long> Socket_Room() {
    return std::nullopt;  // sockets are kernel objects without a per-process count limit
}

}  // namespace velkor
