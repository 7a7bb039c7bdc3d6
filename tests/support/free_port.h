// A loopback port free for both UDP and TCP, for a DNS server started by a test or benchmark.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace velkor::testing {

// A port free for both UDP and TCP on `address`; 0 when none was found in `attempts` tries.
inline std::uint16_t Free_Dns_Port(const std::string& address, int attempts = 20) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        socklen_t length = sizeof where;
        if (bind(udp, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            getsockname(udp, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
            close(udp);
            continue;
        }
        const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool both = bind(tcp, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
        close(tcp);
        close(udp);
        if (both) {
            return ntohs(where.sin_port);
        }
    }
    return 0;
}

}  // namespace velkor::testing
