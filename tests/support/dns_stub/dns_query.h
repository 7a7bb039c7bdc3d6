// A blocking DNS client for tests: one query over UDP or TCP, the reply read back with ldns.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkor::testing {

struct Dns_Question {
    std::string name;
    std::uint16_t type = 1;  // A
    bool tcp = false;
    bool rd = true;
    std::uint16_t id = 0x4242;
    std::optional<std::uint16_t> edns_size;  // adds an OPT record with this UDP size
    bool do_bit = false;
    std::chrono::milliseconds timeout{4000};
};

struct Dns_Answer {
    std::string error;  // empty when a reply came back
    std::vector<std::uint8_t> wire;
    std::uint16_t id = 0;
    int rcode = -1;
    std::string rcode_name;  // "NOERROR", "SERVFAIL", ...
    std::string flags;       // "qr,aa,tc,rd,ra,z,ad,cd" order, the ones set
    bool tc = false;
    std::string question;              // owner of the reply's first question, as written
    std::vector<std::string> records;  // answer section rdata texts ("192.0.2.1")
    bool has_opt = false;
    std::uint16_t udp_size = 0;

    bool ok() const { return error.empty(); }
};

Dns_Answer Ask(const std::string& address, std::uint16_t port, const Dns_Question& question);

}  // namespace velkor::testing
