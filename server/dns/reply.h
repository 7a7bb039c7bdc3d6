// What a plugin hands back for a query: a message, an error code for the server to answer
// with, or bytes already finished for the wire.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "dns/message.h"

namespace velkor::server {

// A reply in its final form: the bytes sent to the client and what the log needs to know.
struct Wire_Reply {
    std::vector<std::uint8_t> bytes;
    std::uint16_t rcode = 0;
    std::uint16_t flags = 0;  // header flag bits as on the wire (QR 0x8000 ... CD 0x0010)
};

// An answer a plugin wrote straight into wire bytes rather than as a message: the query's ID,
// its question as sent, the records, no OPT record and no extended rcode. The server finishes
// it as it would the same answer written as a message (OPT record, truncation).
struct Written_Answer {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> ttl_offsets;  // where each record's TTL sits in `bytes`
};

class Reply {
  public:
    enum class Kind { answer, failure, wire, written };

    // A message written by a plugin. Caches may store it.
    static Reply Answer(Message message) {
        Reply r(Kind::answer);
        r.message_ = std::move(message);
        return r;
    }
    // No message: the server answers the query with `code` (qr, rd copied, the question, the
    // client's OPT record). Never cached.
    static Reply Failure(std::uint16_t code) {
        Reply r(Kind::failure);
        r.rcode_ = code;
        return r;
    }
    // A reply already finished for the wire (the log plugin finishes replies to measure them;
    // the cache serves repeats from stored bytes).
    static Reply Wire(Wire_Reply wire) {
        Reply r(Kind::wire);
        r.wire_ = std::move(wire);
        return r;
    }

    // An answer written as wire bytes by a plugin. Caches may store it.
    static Reply Written(Written_Answer written) {
        Reply r(Kind::written);
        r.written_ = std::move(written);
        return r;
    }

    Kind kind() const { return kind_; }
    bool is_answer() const { return kind_ == Kind::answer; }
    bool is_failure() const { return kind_ == Kind::failure; }

    // Answer: the message (never null).
    ldns_pkt* message() const { return message_.get(); }
    Message take_message() { return std::move(message_); }
    // Failure: the code.
    std::uint16_t failure_rcode() const { return rcode_; }
    // Wire: the finished reply.
    const Wire_Reply& wire() const { return wire_; }
    Wire_Reply take_wire() { return std::move(wire_); }
    // Written: the answer's bytes.
    Written_Answer& written() { return written_; }

  private:
    explicit Reply(Kind kind) : kind_(kind) {}
    Kind kind_;
    Message message_;
    std::uint16_t rcode_ = 0;
    Wire_Reply wire_;
    Written_Answer written_;
};

// Delivers the one reply to a query. Call it exactly once, from any thread.
using Reply_Handler = std::function<void(Reply)>;

}  // namespace velkor::server
