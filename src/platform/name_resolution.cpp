// Host name resolution with getaddrinfo(), from the C library or from Windows Sockets.
#include "platform/name_resolution.h"

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <string>

namespace velkor {

namespace {

// Windows Sockets must be started once in the process before the resolver answers.
bool Resolver_Ready() {
#ifdef _WIN32
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
#else
    return true;
#endif
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> Resolve_First_Ipv4(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos || !Resolver_Ready()) {
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    const std::string host(name);
    if (getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr) {
        return std::nullopt;
    }
    std::optional<std::array<std::uint8_t, 4>> result;
    if (answer->ai_family == AF_INET && answer->ai_addr != nullptr) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&address->sin_addr);
        result = std::array<std::uint8_t, 4>{raw[0], raw[1], raw[2], raw[3]};  // network order
    }
    freeaddrinfo(answer);
    return result;
}

}  // namespace velkor
