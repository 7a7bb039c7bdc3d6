// Zones and server block keys: normalising names and matching a query name to a zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::server {

// Lowercased and fully qualified: "Example.ORG" -> "example.org.", "" -> ".".
std::string Normalize_Name(std::string_view name);

// Whether `name` is `zone` or below it (both normalised).
bool In_Zone(std::string_view name, std::string_view zone);

// The longest of `zones` that `name` is in; empty when none.
std::string_view Match_Zone(std::string_view name, const std::vector<std::string>& zones);

struct Server_Key {
    std::string zone;  // normalised
    std::uint16_t port = 53;
};

// Reads a server block key: "[dns://]ZONE[:PORT]" (".:53", "example.org", "dns://.:1053").
// Nothing for other transports, a bad port (0 included), an empty zone or one with a colon.
std::optional<Server_Key> Parse_Server_Key(std::string_view key);

}  // namespace velkor::server
