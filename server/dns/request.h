// One query as it travels down the plugin chain: the bytes it came in, the facts of its
// question, who asked and over which transport; the parsed message when a plugin needs it.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/address.hpp>
#include "dns/ldns.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dns/message.h"

namespace velkor::server {

enum class Transport { udp, tcp };

struct Request {
    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request();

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
    bool edns = false;              // the query carried an OPT record
    bool do_bit = false;            // DNSSEC OK
    bool cd_bit = false;            // checking disabled
    std::uint16_t udp_size = 0;     // the OPT record's UDP size as sent (0 without one)
    std::uint8_t edns_version = 0;  // the OPT record's version
    std::uint16_t size = 512;       // largest reply the client takes: 65535 over TCP; over UDP
                                    // its EDNS buffer size, 512 at least
    // When the facts were read straight from `wire`: the question is wire[12, question_end),
    // its name written without compression. 0 otherwise.
    std::size_t question_end = 0;

    // The query parsed by ldns, read from `wire` on first use (answers served from stored
    // bytes never need it); any thread may ask. Plugins read it and never change it (replies
    // are new messages). Null only when `wire` is no message ldns reads, which the dispatcher
    // never lets into a chain.
    const ldns_pkt* Query() const;
    // Hands over the query already parsed from `wire` (before anyone asked for it).
    void Set_Query(Message query);

    const ldns_rr* question() const { return ldns_rr_list_rr(ldns_pkt_question(Query()), 0); }
    const char* proto() const { return transport == Transport::udp ? "udp" : "tcp"; }
    // The query's ID and opcode, read from its header.
    std::uint16_t id() const;
    std::uint8_t opcode() const;

  private:
    mutable std::atomic<ldns_pkt*> query_{nullptr};
};

using Request_Ptr = std::shared_ptr<const Request>;

// A domain name in ldns text form, lowercased: "example.com.", "." for the root; special
// characters escaped ("\.", "\032").
std::string Name_Text(const ldns_rdf* name);
// The same for a name's uncompressed wire form (labels up to the root label).
std::string Name_Text(std::span<const std::uint8_t> name);

// Fills the question facts of `request` from its parsed query. False when there is no parsed
// query, or it has no question (the EDNS and size facts are filled then all the same, so that
// an error reply can be finished).
bool Fill_Question_Facts(Request& request);

// Fills the question facts of `request` straight from `request.wire`, without ldns, when the
// query is a plain one: one question whose name is written without compression, no answer or
// authority records and at most an OPT record (owned by the root) in the additional section,
// nothing after it. The facts are those Fill_Question_Facts gives
// for the same bytes, and ldns reads such a query. False for anything else (nothing filled):
// ldns must read it.
bool Read_Question_Facts(Request& request);

}  // namespace velkor::server
