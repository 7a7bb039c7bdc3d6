// The addresses of one network interface, named as the system names it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::server {

// Every address of interface `name` (IPv6 link-local ones with a "%" zone the system reads
// back); nothing when no interface has that name. On Windows the name is the adapter's
// friendly name ("Ethernet") or its GUID name.
std::optional<std::vector<std::string>> System_Interface_Addresses(std::string_view name);

}  // namespace velkor::server
