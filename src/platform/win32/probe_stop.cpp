// The stop signal as a manual-reset event and a loopback datagram socket that receives one
// datagram when it is raised (WSAPoll waits on sockets only).
#include <ws2tcpip.h>

#include "platform/win32/probe_stop_system.h"

namespace velkor {

// The function-local static runs WSAStartup once, even when several threads call this at the same
// time. Later calls return the first outcome.
bool Windows_Sockets_Ready() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The event is made before sockets are tried, so Wait_Ms and the event waiters still work when
// Windows Sockets or the socket cannot be set up.
Probe_Stop::Probe_Stop() : system_(std::make_unique<System>()) {
    system_->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!Windows_Sockets_Ready()) {
        return;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // Port 0 lets the system choose a free loopback port; Raise reads it back later with
    // getsockname.
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s != INVALID_SOCKET &&
        bind(s, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        closesocket(s);
        return;
    }
    system_->socket = s;
}

Probe_Stop::~Probe_Stop() {
    if (system_->socket != INVALID_SOCKET) {
        closesocket(system_->socket);
    }
    if (system_->event != nullptr) {
        CloseHandle(system_->event);
    }
}

void Probe_Stop::Raise() {
    // Only the first Raise signals anything; later calls see the flag already set and return at
    // once.
    if (raised_.exchange(true)) {
        return;
    }
    if (system_->event != nullptr) {
        SetEvent(system_->event);
    }
    if (system_->socket != INVALID_SOCKET) {
        sockaddr_in self{};
        int length = sizeof self;
        // Sends one byte to the socket's own address, so the socket turns readable for anyone
        // polling it.
        if (getsockname(system_->socket, reinterpret_cast<sockaddr*>(&self), &length) == 0) {
            sendto(system_->socket, "x", 1, 0, reinterpret_cast<const sockaddr*>(&self), length);
        }
    }
}

// Returns whether the stop has been raised, either before the wait or by its end. Without an event
// it can only sleep the full time.
bool Probe_Stop::Wait_Ms(int wait_ms) const {
    if (Raised()) {
        return true;
    }
    if (system_->event == nullptr) {
        Sleep(static_cast<DWORD>(wait_ms));
    } else {
        WaitForSingleObject(system_->event, static_cast<DWORD>(wait_ms));
    }
    return Raised();
}

}  // namespace velkor
