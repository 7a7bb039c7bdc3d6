// What the tool and its DNS server program agree on beside the configuration file: the lifeline
// that ends the server with the tool, and the remedy the server names when a listen is refused
// for lack of privilege. Both programs include this header; a CoreDNS binary put in the
// server's place knows neither and still works with the tool.
#pragma once

#include <string>
#include <string_view>

namespace velkor {

// The lifeline: with this variable set to k_lifeline_on_stdin in its environment, the server
// ends as soon as its standard input reaches its end or hangs up. The tool holds the other end
// of that pipe, so the server ends with the tool however the tool ends.
inline constexpr const char* k_lifeline_variable = "VELKOR_DNS_LIFELINE";
inline constexpr const char* k_lifeline_on_stdin = "stdin";

// The way to port 53 without root where a file system cannot hold capabilities.
inline constexpr const char* k_unprivileged_port_command =
    "sudo sysctl -w net.ipv4.ip_unprivileged_port_start=53";

// How the server's remedy for a listen refused for lack of privilege begins; the remedy ends
// its error line.
inline constexpr std::string_view k_bind_remedy_opening =
    " (ports below 1024 need root or the CAP_NET_BIND_SERVICE capability: ";

// The server's remedy for a listen refused for lack of privilege, naming its own `program`
// file: " (ports below 1024 need root ...: sudo setcap 'cap_net_bind_service=+ep' PROGRAM;
// where its file system cannot hold capabilities: sudo sysctl -w ...)". The tool words its own
// remedy in the interface language and leaves this one out of what it shows.
inline std::string Bind_Privilege_Remedy(std::string_view program) {
    return std::string(k_bind_remedy_opening) + "sudo setcap 'cap_net_bind_service=+ep' " +
           std::string(program) +
           "; where its file system cannot hold capabilities: " + k_unprivileged_port_command + ")";
}

}  // namespace velkor
