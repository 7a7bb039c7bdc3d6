// Endpoint and listen error texts.
#include "io/listen_error.h"

#include <unistd.h>

#include <cerrno>

#include "contract/server_contract.h"
#include "util/error_text.h"

namespace velkor::server {

namespace {

std::string Program_Path() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "Velkor_Consoles_DNS.coredns";
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::string Endpoint_Text(const asio::ip::address& address, std::uint16_t port) {
    std::string text;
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
                       Error_Text(error.value());
    if (error.value() == EACCES || error.value() == EPERM) {
        text += Bind_Privilege_Remedy(Program_Path());
    }
    return text;
}

}  // namespace velkor::server
