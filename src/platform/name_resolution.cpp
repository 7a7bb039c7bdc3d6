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

#include <cstring>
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

// The first address of `family` the resolver gives for `name`, `Size` bytes in network order.
template <std::size_t Size>
std::optional<std::array<std::uint8_t, Size>> Resolve_First(std::string_view name, int family) {
    if (name.empty() || name.find('\0') != std::string_view::npos || !Resolver_Ready()) {
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    const std::string host(name);
    if (getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr) {
        return std::nullopt;
    }
    std::optional<std::array<std::uint8_t, Size>> result;
    if (answer->ai_family == family && answer->ai_addr != nullptr) {
        const void* raw =
            family == AF_INET
                ? static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in6*>(answer->ai_addr)->sin6_addr);
        result.emplace();
        std::memcpy(result->data(), raw, Size);
    }
    freeaddrinfo(answer);
    return result;
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> Resolve_First_Ipv4(std::string_view name) {
    return Resolve_First<4>(name, AF_INET);
}

std::optional<std::array<std::uint8_t, 16>> Resolve_First_Ipv6(std::string_view name) {
    return Resolve_First<16>(name, AF_INET6);
}

}  // namespace velkor
