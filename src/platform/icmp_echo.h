// ICMP and ICMPv6 echo round trips, a thousand in flight at once, each reply given to its own
// request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/probe_stop.h"

namespace velkor {

struct Echo_Reply {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
};

// The identifier and sequence number of an echo reply (ICMP type 0, or ICMPv6 type 129 when
// `ipv6`) as a socket received it; `with_ip_header` when the message starts with its IPv4
// header (raw IPv4 sockets). Nothing for any other message.
std::optional<Echo_Reply> Parse_Echo_Reply(std::span<const std::uint8_t> message, bool ipv6,
                                           bool with_ip_header);

// The echoes of one process. On Linux a raw ICMP socket when the process may (root or
// CAP_NET_RAW), otherwise a datagram ICMP socket when net.ipv4.ping_group_range lets the
// process's group in, with one receiver per family; on Windows the system's ICMP service, which
// needs no rights. Safe to use from many threads at once.
class Icmp_Echo_Session {
  public:
    using Time = std::chrono::steady_clock::time_point;

    Icmp_Echo_Session();
    ~Icmp_Echo_Session();
    Icmp_Echo_Session(const Icmp_Echo_Session&) = delete;
    Icmp_Echo_Session& operator=(const Icmp_Echo_Session&) = delete;

    // Opens what the echoes need now rather than at the first one.
    void Prepare();

    // One echo request without data to `destination` (4 bytes IPv4 or 16 bytes IPv6, network
    // order) at each moment of `send_at` (in order), each waited for up to `timeout_ms`; the
    // round trips in microseconds, -1 for each one unanswered. Once `stop` is raised (and
    // Wake_All called), nothing more is sent and nothing more waited for.
    std::vector<std::int64_t> Echo_Series_Us(std::span<const std::uint8_t> destination,
                                             const std::vector<Time>& send_at, int timeout_ms,
                                             const Probe_Stop* stop = nullptr);

    // Wakes every series waiting for its replies, so that those whose stop is raised end.
    void Wake_All();

    struct System;

  private:
    std::unique_ptr<System> system_;
};

// Whether this process can send ICMP echoes at all.
bool Icmp_Sockets_Available();
// Whether it can send ICMPv6 echoes.
bool Icmpv6_Echo_Available();

}  // namespace velkor
