// Hosts-format text parsed into name -> addresses and address -> names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkor::server::hosts {

struct Host_Addresses {
    std::vector<std::array<std::uint8_t, 4>> v4;   // file order, no repeats
    std::vector<std::array<std::uint8_t, 16>> v6;  // file order, no repeats
    bool operator==(const Host_Addresses&) const = default;
};

struct Hosts_Table {
    // Lowercased, fully qualified name -> its addresses.
    std::unordered_map<std::string, Host_Addresses> by_name;
    // Canonical address text ("192.0.2.1", "2001:db8::1") -> names in file order.
    std::unordered_map<std::string, std::vector<std::string>> by_address;
};

// Parses hosts text: each line is cut at its first '#' and split on white space; a line of
// fewer than two fields, or whose first field is no IP address, is skipped; the other fields
// are names (lowercased, made fully qualified) kept when they fall in one of `origins`
// ("." keeps all). "::ffff:a.b.c.d" counts as IPv4; a "%zone" suffix on the address is ignored.
Hosts_Table Parse_Hosts_Text(std::string_view text, const std::vector<std::string>& origins);

// The canonical text of an IP literal, IPv4-mapped IPv6 addresses as IPv4; nothing when
// `text` is not one (a "%zone" suffix is ignored).
std::optional<std::string> Canonical_Address(std::string_view text);

// The address a reverse name stands for ("1.2.0.192.in-addr.arpa." -> "192.0.2.1",
// 32 nibbles under "ip6.arpa." -> an IPv6 address), canonical; nothing for other names.
std::optional<std::string> Address_From_Reverse(std::string_view name);

// The reverse name of a canonical address text ("192.0.2.1" -> "1.2.0.192.in-addr.arpa.").
std::string Reverse_Name(std::string_view address);

// Names whose answers differ between two tables: names added, removed or with other
// addresses, and the reverse names of addresses whose names changed.
std::vector<std::string> Changed_Names(const Hosts_Table& before, const Hosts_Table& after);

}  // namespace velkor::server::hosts
