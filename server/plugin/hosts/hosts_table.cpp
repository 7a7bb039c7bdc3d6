// Hosts text parsing and the differences between two versions.
#include "plugin/hosts/hosts_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "config/zone.h"
#include "text/hosts_line.h"
#include "text/ip_address_text.h"

namespace velkor::server::hosts {

namespace {

// For IPv4, only the first 4 bytes are used.
struct Parsed_Address {
    bool v4 = false;
    std::array<std::uint8_t, 16> bytes{};
};

std::optional<Parsed_Address> Parse_Address(std::string_view text) {
    std::size_t percent = text.find('%');
    if (percent != std::string_view::npos) {
        text = text.substr(0, percent);
    }
    // Longer than any address text (INET6_ADDRSTRLEN); read up to the first NUL as the C
    // library would.
    if (text.empty() || text.size() >= 46) {
        return std::nullopt;
    }
    text = text.substr(0, text.find('\0'));
    Parsed_Address out;
    if (const std::optional<Ipv4_Bytes> v4 = Parse_Ipv4_Text(text)) {
        std::copy(v4->begin(), v4->end(), out.bytes.begin());
        out.v4 = true;
        return out;
    }
    if (const std::optional<Ipv6_Bytes> v6 = Parse_Ipv6_Text(text)) {
        out.bytes = *v6;
        static constexpr std::uint8_t k_mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(out.bytes.data(), k_mapped, 12) == 0) {
            std::memmove(out.bytes.data(), out.bytes.data() + 12, 4);
            out.v4 = true;
        }
        return out;
    }
    return std::nullopt;
}

// Mapped addresses print as IPv4 because Parse_Address has already turned them into v4.
std::string Address_Text(const Parsed_Address& address) {
    if (address.v4) {
        return Ipv4_Text({address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]});
    }
    return Ipv6_Text(address.bytes);
}

// A linear scan that keeps first-seen order and drops repeats; lists stay short per name.
template <typename T>
void Add_Unique(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) {
        list.push_back(value);
    }
}

}  // namespace

std::optional<std::string> Canonical_Address(std::string_view text) {
    std::optional<Parsed_Address> address = Parse_Address(text);
    if (!address) {
        return std::nullopt;
    }
    return Address_Text(*address);
}

Hosts_Table Parse_Hosts_Text(std::string_view text, const std::vector<std::string>& origins) {
    Hosts_Table table;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::vector<std::string_view> fields = Hosts_Line_Fields(line);
        if (fields.size() < 2) {
            continue;
        }
        std::optional<Parsed_Address> address = Parse_Address(fields[0]);
        if (!address) {
            continue;
        }
        std::string address_text = Address_Text(*address);
        for (std::size_t i = 1; i < fields.size(); ++i) {
            std::string name = Normalize_Name(fields[i]);
            // A name outside every origin is dropped, but the line's other names are still kept.
            if (Match_Zone(name, origins).empty()) {
                continue;
            }
            Host_Addresses& entry = table.by_name[name];
            if (address->v4) {
                std::array<std::uint8_t, 4> v4{};
                std::copy_n(address->bytes.begin(), 4, v4.begin());
                Add_Unique(entry.v4, v4);
            } else {
                Add_Unique(entry.v6, address->bytes);
            }
            Add_Unique(table.by_address[address_text], name);
        }
    }
    return table;
}

// The name is lowercased and made fully qualified first, so case and a missing final dot do not
// matter.
std::optional<std::string> Address_From_Reverse(std::string_view name) {
    std::string lower = Normalize_Name(name);
    std::string_view rest = lower;
    constexpr std::string_view k_v4_suffix = ".in-addr.arpa.";
    constexpr std::string_view k_v6_suffix = ".ip6.arpa.";
    if (rest.ends_with(k_v4_suffix)) {
        rest.remove_suffix(k_v4_suffix.size());
        std::vector<std::string_view> labels;
        std::size_t at = 0;
        // The <= also counts an empty label after a trailing dot, so a name with a stray empty
        // label never reaches 4 by accident.
        while (at <= rest.size()) {
            std::size_t dot = rest.find('.', at);
            if (dot == std::string_view::npos) {
                dot = rest.size();
            }
            labels.push_back(rest.substr(at, dot - at));
            at = dot + 1;
        }
        if (labels.size() != 4) {
            return std::nullopt;
        }
        std::string text;
        for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
            if (!text.empty()) {
                text.push_back('.');
            }
            text.append(*it);
        }
        return Canonical_Address(text);
    }
    if (rest.ends_with(k_v6_suffix)) {
        rest.remove_suffix(k_v6_suffix.size());
        // 32 single hex digits separated by dots, least significant first.
        if (rest.size() != 63) {
            return std::nullopt;
        }
        std::string hex;
        // Walks from the end: digit i sits at 62 - 2i with a dot before it. Every four digits a
        // ':' is added, giving eight full groups such as "2001:0db8:…:0001", which
        // Canonical_Address shortens to "2001:db8::1".
        for (std::size_t i = 0; i < 32; ++i) {
            char digit = rest[62 - 2 * i];
            if (i < 31 && rest[62 - 2 * i - 1] != '.') {
                return std::nullopt;
            }
            if (!std::isxdigit(static_cast<unsigned char>(digit))) {
                return std::nullopt;
            }
            hex.push_back(digit);
            if (i % 4 == 3 && i < 31) {
                hex.push_back(':');
            }
        }
        return Canonical_Address(hex);
    }
    return std::nullopt;
}

// Returns an empty string for text that is no address. IPv4 bytes go last to first; for IPv6 each
// byte, taken from the last, yields its low nibble and then its high nibble, 32 labels in all.
std::string Reverse_Name(std::string_view address) {
    std::optional<Parsed_Address> parsed = Parse_Address(address);
    if (!parsed) {
        return {};
    }
    std::string name;
    if (parsed->v4) {
        for (int i = 3; i >= 0; --i) {
            name += std::to_string(parsed->bytes[static_cast<std::size_t>(i)]) + ".";
        }
        return name + "in-addr.arpa.";
    }
    static constexpr char k_digits[] = "0123456789abcdef";
    for (int i = 15; i >= 0; --i) {
        std::uint8_t byte = parsed->bytes[static_cast<std::size_t>(i)];
        name.push_back(k_digits[byte & 0x0F]);
        name.push_back('.');
        name.push_back(k_digits[byte >> 4]);
        name.push_back('.');
    }
    return name + "ip6.arpa.";
}

// The first two passes find names removed, changed or added, with no name listed twice. The last
// two give reverse names for addresses whose name lists differ; order counts, so the same names
// reordered also count as a change.
std::vector<std::string> Changed_Names(const Hosts_Table& before, const Hosts_Table& after) {
    std::vector<std::string> changed;
    for (const auto& [name, addresses] : before.by_name) {
        auto found = after.by_name.find(name);
        if (found == after.by_name.end() || !(found->second == addresses)) {
            changed.push_back(name);
        }
    }
    for (const auto& [name, addresses] : after.by_name) {
        if (!before.by_name.contains(name)) {
            changed.push_back(name);
        }
    }
    for (const auto& [address, names] : before.by_address) {
        auto found = after.by_address.find(address);
        if (found == after.by_address.end() || found->second != names) {
            changed.push_back(Reverse_Name(address));
        }
    }
    for (const auto& [address, names] : after.by_address) {
        if (!before.by_address.contains(address)) {
            changed.push_back(Reverse_Name(address));
        }
    }
    return changed;
}

}  // namespace velkor::server::hosts
