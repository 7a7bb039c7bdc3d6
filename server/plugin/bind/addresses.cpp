// Interface and literal addresses.
#include "plugin/bind/addresses.h"

#include <asio/ip/address.hpp>

#include "io/interface_addresses.h"
#include "util/ip_address.h"

namespace velkor::server::bind {

// Parses the text and prints the address through the library's text form after Unmapped. Two
// spellings of one address, such as "::0001" and "::1", therefore give the same string and compare
// equal later.
std::optional<std::string> Canonical_Ip(std::string_view text) {
    std::optional<asio::ip::address> parsed = Parse_Ip_Address(text);
    if (!parsed) {
        return std::nullopt;
    }
    return Unmapped(*parsed).to_string();
}

// Hands the lookup to System_Interface_Addresses, whose platform code matches the name.
std::optional<std::vector<std::string>> Interface_Addresses(std::string_view name) {
    return System_Interface_Addresses(name);
}

}  // namespace velkor::server::bind
