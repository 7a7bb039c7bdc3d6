// Endpoint and listen error texts.
#include "io/listen_error.h"

#include "io/listen_remedy.h"

namespace velkor::server {

std::string Endpoint_Text(const asio::ip::address& address, std::uint16_t port) {
    std::string text;
    // IPv6 addresses are bracketed so that the port's colon is not read as part of the address:
    // ::1 with port 53 gives "[::1]:53".
    if (address.is_v6()) {
        text += '[';
        text += address.to_string();
        text += ']';
    } else {
        text += address.to_string();
    }
    text += ':';
    text += std::to_string(port);
    return text;
}

std::string Listen_Text(const asio::ip::address& address, std::uint16_t port) {
    if (!address.is_unspecified()) {
        return Endpoint_Text(address, port);
    }
    return ":" + std::to_string(port);
}

std::string Listen_Error_Text(const char* proto, const std::string& endpoint, const char* step,
                              const std::error_code& error) {
    std::string text = std::string("listen ") + proto + " " + endpoint + ": " + step + ": " +
                       Socket_Error_Text(error);
    // The remedy text goes after the system's wording, so any remedy comes last.
    text += Listen_Remedy(error);
    return text;
}

}  // namespace velkor::server
