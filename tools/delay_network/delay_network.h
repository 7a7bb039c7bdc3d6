// A network of hosts with set delays, in user space (the kernel here has no netem): a TUN
// device whose peer addresses answer ICMP/ICMPv6 echoes and TCP handshakes after each host's
// delay. Run it in a private network namespace (network_namespace.h).
//
//   std::string why = Enter_Private_Namespace();        // "" or the reason to skip
//   Delay_Network network;                               // TUN vm12d0: 10.12.0.1/16, fd12::1/64
//   network.Add_Host("10.12.0.5", 40, {80});             // echo and port 80 answer after 40 ms
//   network.Add_Host("10.12.0.6", 0, {}, true);          // silent: nothing ever answers
//   ... Tcp_Connect_Ms("10.12.0.5", 80) is about 40 ...
//
// A SYN to an open port gets a SYN-ACK after the delay, so connect() succeeds; a SYN to any
// other port gets a RST after the delay (refused). Segments after the handshake that carry
// data or a FIN are answered with a RST at once, so closed connections leave nothing behind.
// Addresses not added are silent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velkor::delay_network {

inline constexpr char k_device_name[] = "vm12d0";
inline constexpr char k_own_address_v4[] = "10.12.0.1";
inline constexpr char k_own_address_v6[] = "fd12::1";

class Delay_Network {
  public:
    // Makes and configures the TUN device in the calling thread's network namespace.
    Delay_Network();
    ~Delay_Network();
    Delay_Network(const Delay_Network&) = delete;
    Delay_Network& operator=(const Delay_Network&) = delete;

    // "" when the device is up and answering.
    const std::string& error() const { return error_; }

    // `address`: IPv4 in 10.12.0.0/16 or IPv6 in fd12::/64 (not the device's own).
    void Add_Host(const std::string& address, int delay_ms, std::set<int> open_ports,
                  bool silent = false);

    // Packets answered so far (echo replies, SYN-ACKs and refusals).
    std::uint64_t Answered() const;

  private:
    struct Host {
        std::chrono::microseconds delay{0};
        std::set<int> open_ports;
        bool silent = false;
    };
    struct Due {
        std::chrono::steady_clock::time_point at;
        std::vector<std::uint8_t> packet;
        bool operator>(const Due& other) const { return at > other.at; }
    };

    void Read_Loop();
    void Write_Loop();
    void Answer(const std::uint8_t* packet, std::size_t length);
    void Schedule(std::chrono::microseconds delay, std::vector<std::uint8_t> packet);

    std::string error_;
    int tun_ = -1;
    int stop_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, Host> hosts_;  // key: the address's raw bytes (4 or 16)
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
    std::uint64_t answered_ = 0;
    std::thread reader_;
    std::thread writer_;
};

}  // namespace velkor::delay_network
