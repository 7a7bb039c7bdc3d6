// One blocking TCP connect, to tell whether a local port already has a listener.
#pragma once

#include <string>

namespace velkor {

// Connects once to `address` (IPv4 dotted decimal) and `port`; true when the connection was
// accepted.
bool Probe_Tcp_Port(const std::string& address, int port);

}  // namespace velkor
