// Host names to addresses through the system's resolver.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velkor {

// The first IPv4 address the system's resolver gives for `name` (the resolver also reads
// numeric shorthands such as "1.2.3"), leftmost part first; none when it gives none, and for an
// empty name or one holding a NUL.
std::optional<std::array<std::uint8_t, 4>> Resolve_First_Ipv4(std::string_view name);

// The first IPv6 address the resolver gives for `name` (an IPv6 literal or a host name); none
// as above.
std::optional<std::array<std::uint8_t, 16>> Resolve_First_Ipv6(std::string_view name);

}  // namespace velkor
