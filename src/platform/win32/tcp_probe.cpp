// One blocking IPv4 TCP connect through Windows Sockets.
#include "platform/tcp_probe.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace velkor {

// Starts and cleans up Windows Sockets on each call, so it needs no setup elsewhere. Returns true
// only when the blocking connect succeeds; a port outside 1 to 65535, text that isn't dotted IPv4,
// or any failure gives false.
bool Probe_Tcp_Port(const std::string& address, int port) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<u_short>(port));
    bool accepted = false;
    if (port >= 1 && port <= 65535 && inet_pton(AF_INET, address.c_str(), &target.sin_addr) == 1) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s != INVALID_SOCKET) {
            accepted = connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
            closesocket(s);
        }
    }
    // Pairs with the successful WSAStartup, also on the path where the port or address was
    // rejected.
    WSACleanup();
    return accepted;
}

}  // namespace velkor
