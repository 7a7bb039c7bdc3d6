// The IPv4 TCP endpoints of the machine with their owning processes.
#pragma once

#include <cstdint>
#include <vector>

namespace velkor {

// Endpoint states numbered as the classic TCP table numbers them.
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

struct Tcp_Row {
    int state = 0;
    std::uint8_t local_address[4] = {0, 0, 0, 0};  // in network order
    std::uint16_t local_port = 0;
    std::uint8_t remote_address[4] = {0, 0, 0, 0};
    std::uint16_t remote_port = 0;
    // The owning process, or -1 when it cannot be seen (another user's process, or the socket
    // closed meanwhile).
    int owner_pid = -1;
};

class Tcp_Table {
  public:
    virtual ~Tcp_Table() = default;
    // Every row, in the order the system lists them (not sorted); empty when the table cannot
    // be read.
    virtual std::vector<Tcp_Row> Rows() = 0;
};

}  // namespace velkor

namespace velkor {

// The kernel's table (/proc/net/tcp) with owners found through the processes' descriptors.
class System_Tcp_Table final : public Tcp_Table {
  public:
    std::vector<Tcp_Row> Rows() override;
};

}  // namespace velkor
