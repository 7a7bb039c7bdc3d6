// Turning bind arguments into listen addresses: IP literals as they are, interface names into
// every address of the interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::server::bind {

// The addresses of network interface `name` (IPv6 link-local ones with "%name"); nothing when
// no interface has that name.
std::optional<std::vector<std::string>> Interface_Addresses(std::string_view name);

// An IP literal in its canonical text ("::1", "127.0.0.1", "fe80::1%eth0"); nothing when
// `text` is no IP address.
std::optional<std::string> Canonical_Ip(std::string_view text);

}  // namespace velkor::server::bind
