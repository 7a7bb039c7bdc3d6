// How the server words endpoints and failed listens in its messages.
#pragma once

#include <asio/ip/address.hpp>

#include <cstdint>
#include <string>
#include <system_error>

namespace velkor::server {

// "127.0.0.1:53", "[::1]:53" (zone kept: "[fe80::1%eth0]:53").
std::string Endpoint_Text(const asio::ip::address& address, std::uint16_t port);

// How a failed listen names the endpoint: Endpoint_Text, or ":53" for the wildcard address.
std::string Listen_Text(const asio::ip::address& address, std::uint16_t port);

// The text of a failed listen, as the operating system words it in lower case:
// "listen tcp 127.0.0.1:53: bind: address already in use". A refused bind for lack of
// privilege ends with the remedy of the contract (Bind_Privilege_Remedy).
// `endpoint` is Listen_Text (or any address text the user wrote).
std::string Listen_Error_Text(const char* proto, const std::string& endpoint, const char* step,
                              const std::error_code& error);

}  // namespace velkor::server
