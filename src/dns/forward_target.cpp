// Checking and reformatting forward targets from the catalogue.
#include "dns/forward_target.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "text/ip_address_text.h"
#include "text/text_rules.h"

namespace velkor {

// Labels are checked in turn and the first bad one ends the check with false; a name such as
// "ns1.example_zone.org" passes every label and then must not end in a dot.
bool Is_Host_Name(std::string_view name) {
    // An empty name and anything over 253 characters fail before any splitting.
    if (name.empty() || name.size() > 253) {
        return false;
    }
    // The added dot puts a separator after the last label too, so the last label is split like the
    // others.
    const std::string dotted = std::string(name) + ".";
    for (std::string_view label : Split_Views(dotted, ".")) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        // Besides letters, digits and '-', an underscore is let through; any other byte, such as a
        // space or '*', fails the whole name.
        for (char c : label) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
            if (!ok) {
                return false;
            }
        }
    }
    // "a.b." splits into a trailing empty label that Split_Views drops once; refuse it too.
    return name.back() != '.';
}

namespace {

// As the C library reads them, up to the first NUL.
bool Is_Ipv4(std::string_view text) {
    return Parse_Ipv4_Text(text.substr(0, text.find('\0'))).has_value();
}

bool Is_Ipv6(std::string_view text) {
    return Parse_Ipv6_Text(text.substr(0, text.find('\0'))).has_value();
}

// Only a run of decimal digits that fills the whole text and lies in 1..65535 passes: "53" passes,
// while "0", "65536", "53x" and "" fail; a value too large for unsigned makes from_chars report an
// error instead of wrapping.
bool Is_Port(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && text.front() != '+' && error == std::errc() &&
           end == text.data() + text.size() && value >= 1 && value <= 65535;
}

// IP, IPv4:port or [IPv6]:port.
bool Is_Address_With_Optional_Port(std::string_view text) {
    if (Is_Ipv4(text) || Is_Ipv6(text)) {
        return true;
    }
    // Bracket form, e.g. "[::1]:53": close is 4, "::1" must be IPv6, text[5] must be ':' and "53"
    // must be a port; "[::1]" alone fails because nothing follows the ']'.
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        return close != std::string_view::npos && Is_Ipv6(text.substr(1, close - 1)) &&
               close + 1 < text.size() && text[close + 1] == ':' && Is_Port(text.substr(close + 2));
    }
    std::size_t colon = text.rfind(':');
    return colon != std::string_view::npos && Is_Ipv4(text.substr(0, colon)) &&
           Is_Port(text.substr(colon + 1));
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Returns "" when the token is fine, otherwise one sentence naming the token; the scheme prefix is
// matched in any letter case and removed before the address is checked.
std::string Upstream_Address_Problem(std::string_view token) {
    std::string_view address = token;
    if (Starts_With_No_Case(address, "dns://")) {
        address.remove_prefix(6);
    } else if (Starts_With_No_Case(address, "tls://")) {
        address.remove_prefix(6);
        if (std::size_t percent = address.find('%'); percent != std::string_view::npos) {
            if (!Is_Host_Name(address.substr(percent + 1))) {
                return "the TLS server name in " + Quoted(token) + " is not a host name";
            }
            address = address.substr(0, percent);
        }
    }
    if (!Is_Address_With_Optional_Port(address)) {
        return Quoted(token) + " is not an IP address with an optional port";
    }
    return "";
}

// Splits on runs of spaces and tabs and never yields an empty word: "  a\tb " gives "a" and "b",
// and blank or empty text gives no words.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = text.find_first_of(" \t", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

// A duration as the server reads it ("500ms", "1m30s", "0.5s", "0"), not negative.
bool Is_Duration(std::string_view text) {
    // Bare "0" is the only number allowed without a unit; "10" alone fails further down.
    if (text == "0") {
        return true;
    }
    // Two-letter units before the one-letter units they begin with ("ms" before "m").
    static constexpr std::array<std::string_view, 7> units = {"ns", "us", "\xC2\xB5s", "ms",
                                                              "h",  "m",  "s"};
    std::size_t at = 0;
    if (text.empty()) {
        return false;
    }
    // Each pass reads one number with an optional fraction, then one unit, so "1m30s" is read as 1
    // with "m", then 30 with "s".
    while (at < text.size()) {
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
            ++digits;
        }
        // Digits on either side of the point count, so ".5s" and "5.s" pass, while ".s" has no
        // digits and fails.
        if (at < text.size() && text[at] == '.') {
            ++at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                ++at;
                ++digits;
            }
        }
        // A sign, or a unit with no number before it, ends the check: "-1s" and "ms" fail here.
        if (digits == 0) {
            return false;
        }
        bool unit_found = false;
        for (std::string_view unit : units) {
            // The first unit in list order that the rest of the text starts with is taken; "500ms"
            // takes "ms" rather than "m", which would leave "s" with no number before it.
            if (text.substr(at).starts_with(unit)) {
                at += unit.size();
                unit_found = true;
                break;
            }
        }
        if (!unit_found) {
            return false;
        }
    }
    return true;
}

// from_chars accepts a leading '-' for long, so the explicit check turns away "-0" and "-3";
// values run from 0 to 1000000000, and "3x" or a number too large for long fails.
bool Is_Count(std::string_view text) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && text.front() != '-' && error == std::errc() &&
           end == text.data() + text.size() && value <= 1'000'000'000;
}

// One option the forward block may hold, with how many words must follow its name.
struct Known_Option {
    std::string_view name;
    // An exact count, not a maximum: 0 for the flags, 1 for each option that takes a value.
    std::size_t arguments;
};

constexpr std::array<Known_Option, 8> k_forward_options = {{
    {"tls_servername", 1},
    {"policy", 1},
    {"max_fails", 1},
    {"health_check", 1},
    {"expire", 1},
    {"force_tcp", 0},
    {"prefer_udp", 0},
    {"max_concurrent", 1},
}};

// `option` holds the block's words, option name first; the only caller passes a non-empty list, so
// front() is always valid.
std::string Option_Problem(const std::vector<std::string_view>& option) {
    const Known_Option* known = nullptr;
    for (const Known_Option& candidate : k_forward_options) {
        if (candidate.name == option.front()) {
            known = &candidate;
        }
    }
    if (known == nullptr) {
        return "unknown forward option " + Quoted(option.front());
    }
    // Any extra word counts as a second option: "{ policy random force_tcp }" has 2 words after
    // "policy" where 1 is expected, and gets the one-option message.
    if (option.size() - 1 != known->arguments) {
        return "the option block holds one option: " + Quoted(option.front()) + " takes " +
               std::to_string(known->arguments) + " argument" + (known->arguments == 1 ? "" : "s");
    }
    std::string_view name = known->name;
    // Each value check below runs only for the option it names; force_tcp and prefer_udp have no
    // value to check.
    if (name == "policy" && option[1] != "random" && option[1] != "round_robin" &&
        option[1] != "sequential") {
        return "policy " + Quoted(option[1]) + " is not random, round_robin or sequential";
    }
    if (name == "tls_servername" && !Is_Host_Name(option[1])) {
        return "tls_servername " + Quoted(option[1]) + " is not a host name";
    }
    if ((name == "health_check" || name == "expire") && !Is_Duration(option[1])) {
        return std::string(name) + " " + Quoted(option[1]) +
               " is not a duration such as 500ms or 10s";
    }
    if ((name == "max_fails" || name == "max_concurrent") && !Is_Count(option[1])) {
        return std::string(name) + " " + Quoted(option[1]) + " is not a whole number";
    }
    return "";
}

}  // namespace

// Characters are checked over the whole text first, so a bad byte anywhere, even inside the block,
// is reported before any structure.
std::string Forward_Target_Problem(std::string_view target) {
    for (char c : target) {
        auto byte = static_cast<unsigned char>(c);
        // Line breaks are tested before the general control-character rule so they get their own
        // message; tab stays allowed as a separator.
        if (c == '\r' || c == '\n') {
            return "it holds a line break";
        }
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            return "it holds a control character";
        }
        if (byte >= 0x80) {
            return "it holds a character other than ASCII";
        }
        if (c == '"' || c == '#' || c == ';' || c == '\\') {
            return std::string("it holds the character ") + c;
        }
    }
    // Without a block, open is npos and substr(0, npos) keeps the whole text as the address part.
    std::size_t open = target.find('{');
    if (target.substr(0, open).find('}') != std::string_view::npos) {
        return "\"}\" without \"{\"";
    }
    std::vector<std::string_view> addresses = Words(target.substr(0, open));
    if (addresses.empty()) {
        return "no resolver address";
    }
    if (addresses.size() > k_max_forward_addresses) {
        return "more than " + std::to_string(k_max_forward_addresses) + " resolver addresses";
    }
    // Only the first bad address is reported.
    for (std::string_view token : addresses) {
        if (std::string problem = Upstream_Address_Problem(token); !problem.empty()) {
            return problem;
        }
    }
    if (open == std::string_view::npos) {
        return "";
    }
    if (open == 0 || (target[open - 1] != ' ' && target[open - 1] != '\t')) {
        return "the option block's \"{\" must follow a space";
    }
    std::string_view block = target.substr(open + 1);
    std::size_t close = block.find('}');
    if (close == std::string_view::npos) {
        return "the option block has no \"}\"";
    }
    if (block.find_first_of("{}", close + 1) != std::string_view::npos ||
        !Words(block.substr(close + 1)).empty()) {
        return "the option block must be one \"{...}\" at the end";
    }
    if (block.substr(0, close).find('{') != std::string_view::npos) {
        return "the option block must be one \"{...}\" at the end";
    }
    std::vector<std::string_view> option = Words(block.substr(0, close));
    return option.empty() ? "" : Option_Problem(option);
}

// An accepted target has at most one '{' and one '}', so the result is at most 6 characters longer
// and the extra 8 reserved avoid regrowth.
std::string Reformat_Forward_Target(std::string_view target) {
    std::string out;
    out.reserve(target.size() + 8);
    for (char c : target) {
        if (c == '{') {
            out += "{\r\n";
        } else if (c == '}') {
            out += "\r\n}\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace velkor
