// ICMP and ICMPv6 echo round-trip times, with one shared socket and receiver per family so
// that a thousand echoes in flight at once each get their own reply.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Opens its sockets on first use: a raw ICMP socket when the process may (root or
// CAP_NET_RAW), otherwise a datagram ICMP socket when net.ipv4.ping_group_range lets the
// process's group in. Replies are matched to their request by identifier, sequence number
// and source address. Safe to use from many threads at once.
class Icmp_Echo_Session {
  public:
    Icmp_Echo_Session();
    ~Icmp_Echo_Session();
    Icmp_Echo_Session(const Icmp_Echo_Session&) = delete;
    Icmp_Echo_Session& operator=(const Icmp_Echo_Session&) = delete;

    // Opens both families' sockets now rather than at the first echo (arrival stamps are
    // switched on in the kernel a moment after the first socket asks for them).
    void Prepare();

    // Sends one echo request without data and waits up to `timeout_ms` for its reply; the
    // round trip as Measured_Ms gives it (at least 1), -1 when no reply came or no socket could
    // be opened.
    int Echo_Ms(const in_addr& destination, int timeout_ms);
    int Echo_Ms(const in6_addr& destination, int timeout_ms);

    // One echo request at each moment of `send_at` (in order), each waited for up to
    // `timeout_ms`; the round trips in microseconds, -1 for each one unanswered. Once `stop` is
    // set and Wake_All called, nothing more is sent and nothing more waited for.
    std::vector<std::int64_t> Echo_Series_Us(
        const in_addr& destination,
        const std::vector<std::chrono::steady_clock::time_point>& send_at, int timeout_ms,
        const std::atomic<bool>& stop);
    std::vector<std::int64_t> Echo_Series_Us(
        const in6_addr& destination,
        const std::vector<std::chrono::steady_clock::time_point>& send_at, int timeout_ms,
        const std::atomic<bool>& stop);

    // Wakes every series waiting for its replies, so that those whose stop flag is set end.
    void Wake_All();

  private:
    struct Pending;
    struct Family;
    int Echo(Family& family, const void* destination, int timeout_ms);
    std::vector<std::int64_t> Echo_Series(
        Family& family, const void* destination,
        const std::vector<std::chrono::steady_clock::time_point>& send_at, int timeout_ms,
        const std::atomic<bool>* stop);
    bool Open(Family& family);
    void Receive_Loop(Family& family);

    std::unique_ptr<Family> v4_;
    std::unique_ptr<Family> v6_;
    int stop_ = -1;  // eventfd that ends the receivers
    std::uint16_t identifier_ = 0;
};

// One echo to `address` (dotted IPv4, else a host name's first IPv4 address) within 1500 ms;
// -1 when there is no reply or the name does not resolve.
int Icmp_Echo_Ms(std::string_view address, Icmp_Echo_Session& session);
int Icmp_Echo_Ms(std::string_view address);
// One ICMPv6 echo to Resolve_Ipv6(address) within 1500 ms; -1 when there is no reply.
int Icmp6_Echo_Ms(std::string_view address, Icmp_Echo_Session& session);
int Icmp6_Echo_Ms(std::string_view address);

// Whether this process can open any ICMP socket (raw or datagram) at all.
bool Icmp_Sockets_Available();

// Added to the checking-mode message when the mode becomes ICMP while no ICMP socket can be
// opened: how to allow it, in the language of `language_code` ("SC" Chinese, else English).
// Gives the text the first time only; "" afterwards and whenever ICMP is available.
class Icmp_Permission_Note {
  public:
    // `program` is the tool's executable path shown in the setcap command ("" for a generic
    // wording).
    std::string Take(std::string_view new_mode, const std::string& language_code,
                     const std::string& program, bool icmp_available);
    std::string Take(std::string_view new_mode, const std::string& language_code,
                     const std::string& program) {
        return Take(new_mode, language_code, program, Icmp_Sockets_Available());
    }

  private:
    bool shown_ = false;
};

}  // namespace velkor
