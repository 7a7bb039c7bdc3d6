// Reading forward targets. Ports are decimal 1-65535; tls:// defaults to port 853.
#include "plugin/forward/target.h"

#include <charconv>

#include "util/ascii.h"
#include "util/ip_address.h"

namespace velkor::server::forward {
namespace {

// Only the first prefix.size() characters of the text pass through To_Lower_Ascii. The prefixes
// passed here are lowercase literals.
bool Starts_With_Ignoring_Case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && To_Lower_Ascii(text.substr(0, prefix.size())) == prefix;
}

std::optional<asio::ip::address> Read_Address(std::string_view text, bool v6_only) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::optional<asio::ip::address> address = Parse_Ip_Address(text);
    if (!address || (v6_only && !address->is_v6())) {
        return std::nullopt;
    }
    return address;
}

std::optional<std::uint16_t> Read_Port(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "53" gives 53, while "0", "65536", "+53" and "53 " are all
    // refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string Upstream_Target::Endpoint_Text() const {
    std::string host = address.to_string();
    if (address.is_v6()) {
        host = "[" + host + "]";
    }
    return host + ":" + std::to_string(port);
}

std::optional<Upstream_Target> Parse_Target(std::string_view text) {
    Upstream_Target target;
    if (Starts_With_Ignoring_Case(text, "dns://")) {
        text.remove_prefix(6);
    } else if (Starts_With_Ignoring_Case(text, "tls://")) {
        text.remove_prefix(6);
        target.protocol = Upstream_Protocol::Tls;
        target.port = 853;
        // "tls://IP%NAME": the name the certificate must carry.
        if (std::size_t percent = text.find('%'); percent != std::string_view::npos) {
            target.server_name = std::string(text.substr(percent + 1));
            text = text.substr(0, percent);
            if (target.server_name.empty()) {
                return std::nullopt;
            }
        }
    }

    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        auto address = Read_Address(text.substr(1, close - 1), true);
        // The address is read only from between the brackets; whatever follows ']' must be empty,
        // or ':' and a port.
        std::string_view rest = text.substr(close + 1);
        if (!address) {
            return std::nullopt;
        }
        target.address = *address;
        if (rest.empty()) {
            return target;
        }
        if (rest.front() != ':') {
            return std::nullopt;
        }
        auto port = Read_Port(rest.substr(1));
        if (!port) {
            return std::nullopt;
        }
        target.port = *port;
        return target;
    }

    // A bare IPv6 address has several colons and no port; IPv4 has at most one colon.
    if (auto address = Read_Address(text, false)) {
        target.address = *address;
        return target;
    }
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || text.find(':') != colon) {
        return std::nullopt;
    }
    auto address = Read_Address(text.substr(0, colon), false);
    auto port = Read_Port(text.substr(colon + 1));
    if (!address || !address->is_v4() || !port) {
        return std::nullopt;
    }
    target.address = *address;
    target.port = *port;
    return target;
}

}  // namespace velkor::server::forward
