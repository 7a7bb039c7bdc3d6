// A network of hosts with set delays, in user space (the kernel here has no netem): a TUN
// device whose peer addresses answer ICMP/ICMPv6 echoes and TCP handshakes after each host's
// delay. Run it in a private network namespace (network_namespace.h).
//
//   std::string why = Enter_Private_Namespace();        // "" or the reason to skip
//   Delay_Network network;                               // TUN vm12d0: 10.12.0.1/16, fd12::1/64
//   network.Add_Host("10.12.0.5", 40, {80});             // echo and port 80 answer after 40 ms
//   network.Add_Host("10.12.0.6", 0, {}, true);          // silent: nothing ever answers
//   network.Add_Host("10.12.0.7", {.delay_ms = 30, .jitter_ms = 4, .loss_percent = 20,
//                                  .open_ports = {80}});
//   ... Tcp_Connect_Ms("10.12.0.5", 80) is about 40 ...
//
// A SYN to an open port gets a SYN-ACK after the delay, so connect() succeeds; a SYN to any
// other port gets a RST after the delay (refused). Segments after the handshake that carry
// data or a FIN are answered with a RST at once, so closed connections leave nothing behind.
// Addresses not added are silent.
//
// Real servers behind a delay: Forward_To puts a second TUN device into another namespace;
// packets to a forwarded host go there after the host's delay (its jitter and loss too), and
// that side's packets come back at once. Servers listen on the host's address in that
// namespace, where `tc` can shape what they send.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velkor::delay_network {

inline constexpr char k_device_name[] = "vm12d0";
inline constexpr char k_own_address_v4[] = "10.12.0.1";
inline constexpr char k_own_address_v6[] = "fd12::1";
// The device on the server side of a forwarding network.
inline constexpr char k_forward_device_name[] = "vm12f0";

class Namespace_Thread;

// What the network really did with one probe (a SYN or an echo request): a busy machine can hold
// a packet a little longer than its host's delay, and tests judge a measurement against this.
struct Probe_Record {
    bool echo = false;  // an echo request; else a SYN
    bool lost = false;  // dropped by the host's loss setting (or to a silent host)
    // From the probe's leaving for the device to its answer's coming back, on the kernel's own
    // stamps of the device's traffic (the time a busy machine takes to hand either packet on is
    // in it); where the kernel stamped neither, from reading the probe off the device to
    // writing its answer (or handing it to the server side). -1 for a lost probe.
    std::chrono::microseconds held{-1};
};

// The median hold of the answered probes among `records` (the mean of the middle pair for an
// even count), and how many were lost.
struct Probe_Truth {
    int probes = 0;
    int lost = 0;
    std::int64_t median_held_us = -1;  // -1 when none was answered
};
Probe_Truth Summarise_Probes(const std::vector<Probe_Record>& records);

// How one host answers. Jitter and loss apply to the probes (SYNs and echo requests), counted
// per host from its first probe; other packets keep the plain delay, so a download is not
// reordered or cut.
struct Host_Setting {
    int delay_ms = 0;
    // Probe k is answered after delay + (0, +jitter, -jitter) [k mod 3] ms, so the median of
    // any five probes in a row stays at the delay.
    int jitter_ms = 0;
    // Probes lost, evenly spread: 20 loses the fifth of every five, 40 the third and fifth.
    int loss_percent = 0;
    std::set<int> open_ports;
    bool silent = false;
    // Passed on to the server side (Forward_To) instead of being answered here.
    bool forwarded = false;
};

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
    // A forwarded host's address is also given to the server side's device (IPv4 only).
    void Add_Host(const std::string& address, Host_Setting setting);

    // Makes the server side's device in the namespace of `server_side` (which must outlive this
    // object), routed back to this side's own address. "" on success, else why not.
    std::string Forward_To(Namespace_Thread& server_side);

    // Packets answered so far (echo replies, SYN-ACKs and refusals).
    std::uint64_t Answered() const;

    // The probes of `echo` kind (echo requests, else SYNs) that reached `address` so far, in
    // the order they came. Answers still held are left out.
    std::vector<Probe_Record> Probes_To(const std::string& address, bool echo) const;

  private:
    using Time = std::chrono::steady_clock::time_point;
    struct Held_Probe {
        Probe_Record record;
        Time arrived;
        // The source address and, for a SYN, its port and sequence number (the same again is
        // the kernel's retransmission of this probe, not a new one), for an echo its identifier
        // and sequence number: what its answer is known by.
        std::string probe_id;
    };
    struct Host {
        Host_Setting setting;
        std::uint64_t probes = 0;  // SYNs and echo requests seen so far
        std::vector<Held_Probe> records;
    };
    struct Due {
        Time at;
        std::uint64_t order = 0;  // packets due at the same moment leave in arrival order
        int fd = -1;
        std::vector<std::uint8_t> packet;
        // The probe this answers (its host's key and index in its records), when it is one.
        std::string probe_host;
        std::size_t probe_index = 0;
        bool operator>(const Due& other) const {
            return at != other.at ? at > other.at : order > other.order;
        }
    };

    void Read_Loop();
    // Takes the kernel's stamp of one packet of the device's traffic from the watching socket.
    void Read_Stamp();
    void Write_Loop();
    // `arrived`: when the packet was read off the device.
    void Answer(const std::uint8_t* packet, std::size_t length, Time arrived);
    // Sends `packet` on `fd` at `at`; `probe_host` (a host's key) and `probe_index` name the
    // probe it answers, when it answers one.
    void Schedule(Time at, int fd, std::vector<std::uint8_t> packet,
                  const std::string& probe_host = {}, std::size_t probe_index = 0);
    // The delay for a packet to `host` (nothing when it is lost), counting a probe.
    std::optional<std::chrono::microseconds> Delay_For(Host& host, bool probe);

    std::string error_;
    int tun_ = -1;
    std::atomic<int> forward_{-1};  // the server side's device, -1 when not forwarding
    Namespace_Thread* server_side_ = nullptr;
    std::uint64_t next_order_ = 0;
    int stop_ = -1;
    // A packet socket on the device: the kernel's stamps of every probe leaving for it and of
    // every answer coming from it, by probe id (the first of each kept).
    int watch_ = -1;
    std::map<std::string, std::chrono::system_clock::time_point> probe_sent_;
    std::map<std::string, std::chrono::system_clock::time_point> answer_came_;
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
