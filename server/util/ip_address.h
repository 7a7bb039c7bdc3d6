// IP literals read by the same rules on every system (inet_pton's), into Asio's address type.
// Asio reads them with the system's own parser, and Windows' one takes more than an address
// ("127.0.0.1:5353" reads as 127.0.0.1 there, the port dropped).
#pragma once

#include <asio/ip/address.hpp>

#include <optional>
#include <string_view>

namespace velkor::server {

// An IPv4 or IPv6 literal; an IPv6 one may end in "%zone" (read by Asio). Nothing for any other
// text.
std::optional<asio::ip::address> Parse_Ip_Address(std::string_view text);

// An IPv4 address carried as IPv6 (::ffff:a.b.c.d, as a dual-stack socket names its IPv4 peers)
// as the IPv4 address itself; any other address as it is.
asio::ip::address Unmapped(const asio::ip::address& address);

}  // namespace velkor::server
