// Zone names and server block keys.
#include "config/zone.h"

#include <charconv>

#include "util/ascii.h"

namespace velkor::server {

std::string Normalize_Name(std::string_view name) {
    std::string out = To_Lower_Ascii(name);
    // A name that already ends in a dot is left as it is, so normalising twice gives the same
    // string.
    if (out.empty() || out.back() != '.') {
        out.push_back('.');
    }
    return out;
}

bool In_Zone(std::string_view name, std::string_view zone) {
    if (zone == ".") {
        return true;
    }
    if (name.size() < zone.size() || !name.ends_with(zone)) {
        return false;
    }
    if (name.size() == zone.size()) {
        return true;
    }
    // The zone must start at a label boundary (an unescaped dot before it).
    std::size_t boundary = name.size() - zone.size();
    // "notexample.org." ends with "example.org.", but the byte before the zone is 't', so it is
    // refused.
    if (name[boundary - 1] != '.') {
        return false;
    }
    std::size_t backslashes = 0;
    // An odd run of backslashes escapes the dot, so the dot is part of a label: "a\.example.org."
    // is refused and "a\\.example.org." is accepted.
    for (std::size_t i = boundary - 1; i > 0 && name[i - 1] == '\\'; --i) {
        ++backslashes;
    }
    return backslashes % 2 == 0;
}

std::string_view Match_Zone(std::string_view name, const std::vector<std::string>& zones) {
    std::string_view best;
    bool found = false;
    for (const std::string& zone : zones) {
        // Only a strictly longer match replaces the best, so among equal zones the first listed
        // wins. The view returned points into a string of `zones`.
        if (In_Zone(name, zone) && (!found || zone.size() > best.size())) {
            best = zone;
            found = true;
        }
    }
    return best;
}

std::optional<Server_Key> Parse_Server_Key(std::string_view key) {
    if (key.starts_with("dns://")) {
        key.remove_prefix(6);
    } else if (key.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    Server_Key result;
    std::string_view zone = key;
    // The last colon splits off the port: ".:53" gives zone "." and port 53, and "a:b:53" leaves
    // zone "a:b", which is refused below. Without a colon the port stays 53.
    std::size_t colon = key.rfind(':');
    if (colon != std::string_view::npos) {
        zone = key.substr(0, colon);
        std::string_view port = key.substr(colon + 1);
        unsigned value = 0;
        // from_chars refuses signs and overflow, and the end check refuses trailing text such as
        // "53x".
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // Port 0 would give UDP and TCP different random ports.
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 ||
            value > 65535) {
            return std::nullopt;
        }
        result.port = static_cast<std::uint16_t>(value);
    }
    // ".:53:54" is no zone with a port.
    if (zone.empty() || zone.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    result.zone = Normalize_Name(zone);
    return result;
}

}  // namespace velkor::server
