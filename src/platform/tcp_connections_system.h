// What both systems' Tcp_Connections share: the book of connections under way, and the few
// socket calls each system makes its own way.
#pragma once

#include <cstdint>

#include "platform/tcp_connections.h"

namespace velkor {

// A socket as the system names it (a file descriptor, or a Windows Sockets handle); -1 for none.
using Socket_Handle = std::intptr_t;

struct Tcp_Connections::System {
    struct Open {
        Socket_Handle socket;
        std::size_t id;
        Time started;
    };
    std::vector<Open> open;
    std::vector<Settled> ready;  // opened at once, given by the next wait
};

// Starts a non-blocking connection to `address` at `port` (both checked by the caller); its
// socket with `started` set to the moment of the connect call, -1 when it failed at once.
// `opened` when it opened at once.
Socket_Handle Start_Connect(std::span<const std::uint8_t> address, int port,
                            Tcp_Connections::Time& started, bool& opened);

// Waits up to `wait_ms` for any of `sockets` to settle, or for `stop`; one outcome per socket:
// 0 still under way, 1 opened, -1 refused or failed.
std::vector<int> Wait_For_Connects(const std::vector<Socket_Handle>& sockets,
                                   const Probe_Stop* stop, int wait_ms);

// Closes `socket`; the round trip of its handshake when it opened (the system's own figure
// where it keeps one, else `elapsed_us`), -1 when it did not.
std::int64_t Close_Timed(Socket_Handle socket, bool opened, std::int64_t elapsed_us);

void Close_Socket(Socket_Handle socket);

}  // namespace velkor
