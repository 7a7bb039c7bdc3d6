// Reading echo replies as ICMP sockets deliver them.
#include "platform/icmp_echo.h"

namespace velkor {

namespace {

constexpr std::uint8_t k_echo_reply_v4 = 0;
constexpr std::uint8_t k_echo_reply_v6 = 129;
constexpr std::size_t k_ipv4_header_minimum = 20;

}  // namespace

std::optional<Echo_Reply> Parse_Echo_Reply(std::span<const std::uint8_t> message, bool ipv6,
                                           bool with_ip_header) {
    if (with_ip_header) {
        // Raw IPv4 sockets hand over the whole datagram, so the reply is only looked for after an
        // IPv4 header whose version nibble is 4.
        if (message.size() < k_ipv4_header_minimum || message[0] >> 4 != 4) {
            return std::nullopt;
        }
        // The low nibble counts 32-bit words: 0x45 gives a 20-byte header and 0x46 a 24-byte one
        // with options; a nibble below 5 is rejected below.
        const std::size_t header = (message[0] & 0x0F) * 4U;
        if (header < k_ipv4_header_minimum || message.size() < header) {
            return std::nullopt;
        }
        message = message.subspan(header);
    }
    const std::uint8_t reply_type = ipv6 ? k_echo_reply_v6 : k_echo_reply_v4;
    // The echo header is 8 bytes: type, code (must be 0), a checksum that is not checked, then
    // identifier and sequence.
    if (message.size() < 8 || message[0] != reply_type || message[1] != 0) {
        return std::nullopt;
    }
    // Both fields are big-endian: bytes 0x12 0x34 give 0x1234.
    return Echo_Reply{static_cast<std::uint16_t>(message[4] << 8 | message[5]),
                      static_cast<std::uint16_t>(message[6] << 8 | message[7])};
}

}  // namespace velkor
