// IP literals by inet_pton's rules.
#include "util/ip_address.h"

#include <string>

#include "text/ip_address_text.h"

namespace velkor::server {

std::optional<asio::ip::address> Parse_Ip_Address(std::string_view text) {
    if (const std::optional<Ipv4_Bytes> v4 = Parse_Ipv4_Text(text)) {
        return asio::ip::address_v4(*v4);
    }
    // Only the text before '%' must be an IPv6 literal (all of the text when there is no '%').
    // Asio then reads the whole text, zone included.
    const std::size_t percent = text.find('%');
    if (!Parse_Ipv6_Text(text.substr(0, percent))) {
        return std::nullopt;
    }
    asio::error_code error;
    asio::ip::address address = asio::ip::make_address_v6(std::string(text), error);
    if (error) {
        return std::nullopt;
    }
    return address;
}

asio::ip::address Unmapped(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

}  // namespace velkor::server
