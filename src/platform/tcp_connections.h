// TCP connections opened only to time their handshakes, many under way at once on one thread:
// the latency check's TCP mode.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/probe_stop.h"

namespace velkor {

class Tcp_Connections {
  public:
    using Time = std::chrono::steady_clock::time_point;

    // `stop`, when given, ends every wait as soon as it is raised.
    explicit Tcp_Connections(const Probe_Stop* stop = nullptr);
    ~Tcp_Connections();  // closes every connection still under way
    Tcp_Connections(const Tcp_Connections&) = delete;
    Tcp_Connections& operator=(const Tcp_Connections&) = delete;

    // A connection's outcome: its handshake's round trip in microseconds, -1 when it was
    // refused, failed or was given up.
    struct Settled {
        std::size_t id = 0;
        std::int64_t round_trip_us = -1;
    };

    // Starts a connection to `address` (4 bytes IPv4 or 16 bytes IPv6, network order) at
    // `port`, known as `id` from then on. False, and nothing kept, when it failed at once.
    bool Start(std::span<const std::uint8_t> address, int port, std::size_t id);
    bool Empty() const;
    // When the oldest connection still under way started; none when there is none.
    std::optional<Time> Oldest_Start() const;
    // Waits until `until` (or the stop) for connections to open or fail; those that did, each
    // closed. A connection that opened at once is given without waiting.
    std::vector<Settled> Wait_Until(Time until);
    // Closes every connection started before `started_before`, unopened.
    std::vector<Settled> Give_Up(Time started_before);

    struct System;

  private:
    const Probe_Stop* stop_;
    std::unique_ptr<System> system_;
};

// How many more sockets this process may have open at once, after raising its own limit as far
// as it is allowed; none when the system sets no such limit.
std::optional<long long> Socket_Room();

}  // namespace velkor
