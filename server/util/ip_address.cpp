// IP literals by inet_pton's rules.
#include "util/ip_address.h"

#include <string>

#include "text/ip_address_text.h"

namespace velkor::server {

std::optional<asio::ip::address> Parse_Ip_Address(std::string_view text) {
    if (const std::optional<Ipv4_Bytes> v4 = Parse_Ipv4_Text(text)) {
        return asio::ip::address_v4(*v4);
    }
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

}  // namespace velkor::server
