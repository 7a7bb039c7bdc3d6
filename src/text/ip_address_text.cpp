// IP address texts by the rules of inet_pton and inet_ntop.
#include "text/ip_address_text.h"

#include <cstdio>
#include <unordered_set>

namespace velkor {
namespace {

// Returns -1 for a character that is not a hexadecimal digit, which the caller rejects.
int Hex_Value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<Ipv4_Bytes> Parse_Ipv4_Text(std::string_view text) {
    Ipv4_Bytes bytes{};
    std::size_t part = 0;
    std::size_t at = 0;
    while (part < 4) {
        unsigned value = 0;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Rejects any digit that follows a first 0, so "0" passes but "01" and "00" fail.
            if (digits > 0 && value == 0) {
                return std::nullopt;  // a leading zero
            }
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            // Checked after each digit, so a long run such as "99999" fails at its third digit
            // before the value can grow.
            if (value > 255) {
                return std::nullopt;
            }
            ++digits;
            ++at;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        bytes[part++] = static_cast<std::uint8_t>(value);
        if (part < 4) {
            // Dots stand only between parts. Text after the fourth part is caught by the end
            // check.
            if (at >= text.size() || text[at] != '.') {
                return std::nullopt;
            }
            ++at;
        }
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<Ipv6_Bytes> Parse_Ipv6_Text(std::string_view text) {
    Ipv6_Bytes bytes{};
    std::size_t filled = 0;          // bytes written so far
    std::optional<std::size_t> gap;  // where "::" stands
    std::size_t at = 0;
    // A leading "::" puts the gap at byte 0. A lone leading ':' can't begin an address.
    if (text.starts_with("::")) {
        gap = 0;
        at = 2;
    } else if (text.starts_with(":")) {
        return std::nullopt;
    }
    // After a leading "::" the text may end there, so "::" alone parses as all zeros.
    bool group_expected = !gap.has_value();  // a group must follow a single colon
    while (at < text.size()) {
        // The group's extent: hexadecimal digits up to a colon or the end, or a dotted tail.
        std::size_t end = at;
        while (end < text.size() && text[end] != ':' && text[end] != '.') {
            ++end;
        }
        if (end < text.size() && text[end] == '.') {
            if (filled + 4 > 16) {
                return std::nullopt;
            }
            const std::optional<Ipv4_Bytes> tail = Parse_Ipv4_Text(text.substr(at));
            if (!tail) {
                return std::nullopt;
            }
            for (std::uint8_t b : *tail) {
                bytes[filled++] = b;
            }
            at = text.size();
            group_expected = false;
            break;
        }
        const std::size_t length = end - at;
        // Fails an empty group (as in ":::"), a group of more than four digits, or a ninth group.
        if (length == 0 || length > 4 || filled + 2 > 16) {
            return std::nullopt;
        }
        unsigned value = 0;
        for (std::size_t i = at; i < end; ++i) {
            const int digit = Hex_Value(text[i]);
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes[filled++] = static_cast<std::uint8_t>(value >> 8);
        bytes[filled++] = static_cast<std::uint8_t>(value & 0xFF);
        group_expected = false;
        at = end;
        if (at == text.size()) {
            break;
        }
        // A colon follows: "::" marks the gap (once), a single colon another group.
        ++at;
        if (at < text.size() && text[at] == ':') {
            // Only one "::" is allowed.
            if (gap) {
                return std::nullopt;
            }
            // The gap is a byte offset: the place where the zero run goes in.
            gap = filled;
            ++at;
        } else {
            group_expected = true;
        }
    }
    if (group_expected) {
        return std::nullopt;  // ends with a single colon, or is empty
    }
    // Moves the bytes after the gap to the end and zeroes the hole. For "1::2": filled is 4 and
    // the gap is 2, so bytes 2 and 3 move to 14 and 15, and bytes 2 to 13 become 0. The copy runs
    // from the last byte back so the overlap never overwrites an unread byte.
    if (gap) {
        if (filled == 16) {
            return std::nullopt;  // "::" must stand for at least one group
        }
        const std::size_t moved = filled - *gap;
        for (std::size_t i = 0; i < moved; ++i) {
            bytes[15 - i] = bytes[filled - 1 - i];
        }
        for (std::size_t i = *gap; i < 16 - moved; ++i) {
            bytes[i] = 0;
        }
    } else if (filled != 16) {
        return std::nullopt;
    }
    return bytes;
}

std::string Ipv4_Text(const Ipv4_Bytes& address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return text;
}

std::string Ipv6_Text(const Ipv6_Bytes& address) {
    unsigned words[8];
    for (int i = 0; i < 8; ++i) {
        words[i] = static_cast<unsigned>(address[2 * i]) << 8 | address[2 * i + 1];
    }
    // Finds the longest run of zero words; the strict ">" keeps the first of equal runs.
    int best_base = -1, best_length = 0;
    for (int i = 0; i < 8;) {
        if (words[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && words[j] == 0) {
            ++j;
        }
        if (j - i > best_length) {
            best_base = i;
            best_length = j - i;
        }
        i = j;
    }
    // A single zero group is written as "0", not as "::".
    if (best_length < 2) {
        best_base = -1;
    }
    std::string text;
    for (int i = 0; i < 8; ++i) {
        // The run becomes one ':' at its start, and the next group adds its own ':', giving "::".
        // Words 1,0,0,0,0,0,0,2 give "1" then ":" then ":2", i.e. "1::2".
        if (best_base >= 0 && i >= best_base && i < best_base + best_length) {
            if (i == best_base) {
                text += ':';
            }
            continue;
        }
        if (i != 0) {
            text += ':';
        }
        // The IPv4-compatible and IPv4-mapped forms end in dotted decimal.
        if (i == 6 && best_base == 0 &&
            (best_length == 6 || (best_length == 5 && words[5] == 0xFFFF))) {
            // Returns at once, since the dotted tail covers words 6 and 7; for example,
            // ::ffff:c000:201 is written ::ffff:192.0.2.1.
            text += Ipv4_Text({address[12], address[13], address[14], address[15]});
            return text;
        }
        char group[8];
        // 8 bytes hold at most four hexadecimal digits and the terminator.
        std::snprintf(group, sizeof group, "%x", words[i]);
        text += group;
    }
    // A run that reaches the end has no group after it, so it needs its second ':' here, as in
    // "1::".
    if (best_base >= 0 && best_base + best_length == 8) {
        text += ':';
    }
    return text;
}

std::string Canonical_Address(std::string_view text) {
    // Any colon sends the text to IPv6 parsing. Text that fails to parse comes back unchanged, so
    // equal invalid spellings still match each other.
    if (text.find(':') != std::string_view::npos) {
        const auto bytes = Parse_Ipv6_Text(text);
        return bytes ? Ipv6_Text(*bytes) : std::string(text);
    }
    const auto bytes = Parse_Ipv4_Text(text);
    return bytes ? Ipv4_Text(*bytes) : std::string(text);
}

std::vector<std::string> Distinct_Addresses(const std::vector<std::string>& addresses) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> distinct;
    for (const std::string& address : addresses) {
        // Keeps the first spelling as it was written, not its canonical form; a later "::1" after
        // "0:0::1" is left out.
        if (seen.insert(Canonical_Address(address)).second) {
            distinct.push_back(address);
        }
    }
    return distinct;
}

}  // namespace velkor
