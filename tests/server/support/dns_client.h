// A blocking DNS client for server tests: builds a query with ldns, sends it over UDP or TCP,
// and returns the reply parsed, with texts that compare well in assertions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dns/message.h"

namespace velkor::server_testing {

struct Query {
    std::string name;
    std::string type = "A";
    std::string klass = "IN";
    bool tcp = false;
    bool rd = true;
    bool cd = false;
    std::optional<std::uint16_t> id;  // random when absent
    bool edns = true;
    std::uint16_t bufsize = 1232;
    bool do_bit = false;
    std::uint8_t edns_version = 0;
    std::chrono::milliseconds timeout{3000};
};

struct Response {
    std::string error;  // empty when a reply came back and parsed
    std::uint16_t query_id = 0;
    std::vector<std::uint8_t> wire;
    server::Message message;

    bool ok() const { return error.empty(); }
    std::uint16_t Id() const;
    std::string Rcode() const;     // "NOERROR", "BADVERS", ...
    std::string Flags() const;     // "qr aa rd": the set ones, in header order
    std::string Question() const;  // "EXAMPLE.com. IN A"
    // Records of a section as "owner TTL CLASS TYPE RDATA", single-spaced.
    std::vector<std::string> Answer() const;
    std::vector<std::string> Authority() const;
    // "none", or "udp=1232 do=false version=0"
    std::string Edns() const;
};

// The wire form of `query` with the ID `id`; empty when its name cannot be read.
std::vector<std::uint8_t> Query_Wire(const Query& query, std::uint16_t id);

// Sends `query` to address:port and waits for the reply.
Response Ask(const std::string& address, std::uint16_t port, const Query& query);

// Sends raw bytes and returns the raw reply (empty on time-out).
std::vector<std::uint8_t> Exchange(const std::string& address, std::uint16_t port,
                                   const std::vector<std::uint8_t>& wire, bool tcp,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(3));

// One record in the client's text form ("example.com. 1 IN A 1.2.3.4").
std::string Record_Text(const ldns_rr* record);

}  // namespace velkor::server_testing
