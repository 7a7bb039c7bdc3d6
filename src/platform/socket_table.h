// The machine's TCP and UDP sockets, IPv4 and IPv6, with their owners.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkor {

// TCP endpoint states numbered as the classic TCP table numbers them.
enum Tcp_State : int {
    k_tcp_closed = 1,
    k_tcp_listen = 2,
    k_tcp_syn_sent = 3,
    k_tcp_syn_received = 4,
    k_tcp_established = 5,
    k_tcp_fin_wait_1 = 6,
    k_tcp_fin_wait_2 = 7,
    k_tcp_close_wait = 8,
    k_tcp_closing = 9,
    k_tcp_last_ack = 10,
    k_tcp_time_wait = 11,
};

enum class Socket_Protocol { Tcp, Udp };

struct Socket_Row {
    Socket_Protocol protocol = Socket_Protocol::Tcp;
    // 4 or 6; an IPv6 socket on an IPv4-mapped address counts as IPv4 with that address.
    int family = 4;
    std::string local_address;  // "127.0.0.1", "::", "fe80::1"
    std::uint16_t local_port = 0;
    std::string remote_address;
    std::uint16_t remote_port = 0;
    // Tcp_State; a UDP socket is k_tcp_closed while unconnected and k_tcp_established once
    // connected, as the kernel shows it.
    int state = 0;
    // The owning process, or -1 when it cannot be seen (another user's process, one whose
    // descriptors its own user may not read, or the socket closed meanwhile).
    int owner_pid = -1;
    long owner_uid = -1;        // from the kernel's table, always known for a live socket
    std::string owner_user;     // the name of owner_uid; "" when it has none
    std::string owner_program;  // the command name of owner_pid; "" when unknown
    // The system services the owning process hosts, separated by commas (Windows names a
    // shared service host's services here: "SharedAccess"); "" for any other process.
    std::string owner_service;
};

// Whether the socket takes its port for itself: a TCP listener, or an unconnected UDP socket.
inline bool Holds_Port(const Socket_Row& row) {
    return row.protocol == Socket_Protocol::Tcp ? row.state == k_tcp_listen : row.remote_port == 0;
}

class Socket_Table {
  public:
    virtual ~Socket_Table() = default;
    // Every row, in the order the system lists them (not sorted); empty when the table cannot
    // be read.
    virtual std::vector<Socket_Row> Rows() = 0;
};

}  // namespace velkor

namespace velkor {

// The system's tables with their owners: on Linux /proc/net/tcp, tcp6, udp and udp6 with owners
// found through the processes' descriptors and the user database; on Windows the extended TCP
// and UDP tables with owning process IDs, named through a process snapshot, the owners' tokens
// and the service manager.
class System_Socket_Table final : public Socket_Table {
  public:
    std::vector<Socket_Row> Rows() override;
};

}  // namespace velkor
