// What both systems' Tcp_Connections keep: the connections under way with their sockets.
#pragma once

#include <cstdint>

#include "platform/tcp_connections.h"

namespace velkor {

// A socket as the system names it (a file descriptor, or a Windows Sockets handle).
using Socket_Handle = std::intptr_t;

// The system's close of a socket.
void Close_Socket(Socket_Handle socket);

struct Tcp_Connections::System {
    struct Open {
        Socket_Handle socket;
        std::size_t id;
        Time started;
    };
    std::vector<Open> open;
    std::vector<Settled> ready;  // opened at once, given by the next wait
};

}  // namespace velkor
