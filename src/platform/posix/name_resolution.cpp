// Host name resolution with getaddrinfo().
#include "platform/name_resolution.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

namespace velkor {

std::optional<std::array<std::uint8_t, 4>> Resolve_First_Ipv4(std::string_view name) {
    // A NUL inside the name would cut c_str short and resolve a different name, so such names are
    // rejected.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Fixing the socket type keeps getaddrinfo from listing each address once per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    const std::string host(name);
    if (getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr) {
        return std::nullopt;
    }
    std::optional<std::array<std::uint8_t, 4>> result;
    // Only the first answer is used, and only when it really is IPv4.
    if (answer->ai_family == AF_INET && answer->ai_addr != nullptr) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
        std::array<std::uint8_t, 4> octets{};
        static_assert(sizeof address->sin_addr.s_addr == 4);
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&address->sin_addr.s_addr);
        for (std::size_t i = 0; i < 4; ++i) {
            octets[i] = raw[i];  // network order: leftmost part first
        }
        result = octets;
    }
    // The list is freed on both paths, after the octets have been copied out.
    freeaddrinfo(answer);
    return result;
}

}  // namespace velkor
