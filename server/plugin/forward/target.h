// The upstream addresses a forward line names: IP, IP:port, [v6]:port, dns://… and tls://….
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/ip/address.hpp>

namespace velkor::server::forward {

enum class Upstream_Protocol { Dns, Tls };

struct Upstream_Target {
    Upstream_Protocol protocol = Upstream_Protocol::Dns;
    asio::ip::address address;
    std::uint16_t port = 53;
    // From "tls://IP%NAME"; when empty the tls_servername option (or the address) is checked.
    std::string server_name;

    // "127.0.0.1:53", "[::1]:853": how logs and errors name the upstream.
    std::string Endpoint_Text() const;
};

// Reads one TO token; nothing when it is not one of the accepted forms.
std::optional<Upstream_Target> Parse_Target(std::string_view text);

}  // namespace velkor::server::forward
