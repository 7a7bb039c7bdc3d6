// The Windows side of Probe_Stop: an event for WaitForMultipleObjects and a loopback datagram
// socket that turns readable, for WSAPoll.
#pragma once

// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include "platform/probe_stop.h"

namespace velkor {

struct Probe_Stop::System {
    HANDLE event = nullptr;
    SOCKET socket = INVALID_SOCKET;
};

// Starts Windows Sockets once for the process; false when it cannot.
bool Windows_Sockets_Ready();

}  // namespace velkor
