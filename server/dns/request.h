// One query as it travels down the plugin chain: the parsed message, the bytes it came in,
// who asked and over which transport.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/address.hpp>
#include "dns/ldns.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dns/message.h"

namespace velkor::server {

enum class Transport { udp, tcp };

struct Request {
    // The parsed query. Plugins read it and never change it (replies are new messages).
    Message query;
    // The query exactly as received, ID included (forwarders send it on under a new ID).
    std::vector<std::uint8_t> wire;

    asio::ip::address client_address;
    std::uint16_t client_port = 0;
    Transport transport = Transport::udp;
    // The executor of the server's io_context (run by several threads): timers and sockets a
    // plugin makes for this query belong there.
    asio::any_io_executor executor;
    std::chrono::steady_clock::time_point received{};

    // Facts about the question, filled in before the chain runs (the query always has
    // exactly one question by then).
    std::string name;  // lowercased, fully qualified, ldns text form ("example.com.")
    ldns_rr_type type = LDNS_RR_TYPE_A;
    ldns_rr_class klass = LDNS_RR_CLASS_IN;
    bool edns = false;         // the query carried an OPT record
    bool do_bit = false;       // DNSSEC OK
    bool cd_bit = false;       // checking disabled
    std::uint16_t size = 512;  // largest reply the client takes: 65535 over TCP; over UDP
                               // its EDNS buffer size, 512 at least

    const ldns_rr* question() const { return ldns_rr_list_rr(ldns_pkt_question(query.get()), 0); }
    const char* proto() const { return transport == Transport::udp ? "udp" : "tcp"; }
};

using Request_Ptr = std::shared_ptr<const Request>;

// A domain name in ldns text form, lowercased: "example.com.", "." for the root; special
// characters escaped ("\.", "\032").
std::string Name_Text(const ldns_rdf* name);

// Fills the question facts of `request` from its query. False when the query has no question.
bool Fill_Question_Facts(Request& request);

}  // namespace velkor::server
