// Address texts to the 32-bit numbers the IP location database is searched by.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "measure/ip_database.h"

namespace velkor {
namespace {

// Pieces between dots; an empty piece inside counts, a trailing empty piece is dropped.
std::vector<std::string_view> Split_At_Dots(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const std::size_t dot = text.find('.');
        pieces.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return pieces;
}

// The low 8 bits of the leading decimal number of `text` (blanks, then an optional sign, then
// digits); 0 when there is none. Reducing as we go keeps any number of digits exact.
std::uint32_t Low_Byte_Of_Leading_Number(std::string_view text) {
    constexpr std::string_view full_width_space = "\xE3\x80\x80";
    for (;;) {
        if (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        } else if (text.substr(0, full_width_space.size()) == full_width_space) {
            text.remove_prefix(full_width_space.size());
        } else {
            break;
        }
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = (value * 10 + static_cast<std::uint32_t>(c - '0')) & 0xFF;
    }
    return negative ? (0x100 - value) & 0xFF : value;
}

// The first IPv4 address of a host name, or none.
std::optional<std::array<std::uint8_t, 4>> Resolve_Ipv4(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) {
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
        std::array<std::uint8_t, 4> octets{};
        static_assert(sizeof address->sin_addr.s_addr == 4);
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&address->sin_addr.s_addr);
        for (std::size_t i = 0; i < 4; ++i) {
            octets[i] = raw[i];  // network order: leftmost part first
        }
        result = octets;
    }
    freeaddrinfo(answer);
    return result;
}

}  // namespace

std::uint32_t Ip_Text_To_Number(std::string_view address) {
    const std::vector<std::string_view> parts = Split_At_Dots(address);
    if (parts.size() == 4) {
        std::uint32_t number = 0;
        for (std::string_view part : parts) {
            number = (number << 8) | Low_Byte_Of_Leading_Number(part);
        }
        return number;
    }
    std::optional<std::array<std::uint8_t, 4>> resolved = Resolve_Ipv4(address);
    if (!resolved) {
        return 0;
    }
    return (std::uint32_t{(*resolved)[0]} << 24) | (std::uint32_t{(*resolved)[1]} << 16) |
           (std::uint32_t{(*resolved)[2]} << 8) | std::uint32_t{(*resolved)[3]};
}

}  // namespace velkor
