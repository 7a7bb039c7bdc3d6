// IP address texts read and written by the rules of inet_pton and inet_ntop, in plain code, so
// that the tool and the server read and show addresses alike on every system.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

using Ipv4_Bytes = std::array<std::uint8_t, 4>;
using Ipv6_Bytes = std::array<std::uint8_t, 16>;

// Dotted decimal: exactly four decimal parts of 0 to 255, none with a leading zero.
std::optional<Ipv4_Bytes> Parse_Ipv4_Text(std::string_view text);

// Eight groups of one to four hexadecimal digits separated by colons, one "::" standing for one
// or more zero groups, the last two groups optionally written as dotted decimal.
std::optional<Ipv6_Bytes> Parse_Ipv6_Text(std::string_view text);

std::string Ipv4_Text(const Ipv4_Bytes& address);

// Lower-case groups without leading zeros, the longest run of two or more zero groups (the
// first of equals) as "::", and the IPv4-mapped and IPv4-compatible forms with a dotted tail.
std::string Ipv6_Text(const Ipv6_Bytes& address);

// The one spelling of an address literal: IPv4 dotted, IPv6 in lower case and shortest form
// ("2001:DB8:0::1" gives "2001:db8::1"). Any other text comes back as it stands.
std::string Canonical_Address(std::string_view text);

// `addresses` with every address that repeats an earlier one in any spelling left out, in order.
std::vector<std::string> Distinct_Addresses(const std::vector<std::string>& addresses);

}  // namespace velkor
