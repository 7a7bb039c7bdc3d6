// The last step of every reply: ID, OPT record and truncation, then the wire bytes.
#pragma once

#include <cstdint>
#include <span>

#include "dns/reply.h"
#include "dns/request.h"

namespace velkor::server {

// Makes the bytes sent to the client for `reply`:
// - the ID of the client's query;
// - an OPT record with the client's UDP size and DO bit when the query had one (version 0,
//   the extended rcode bits of the reply), none otherwise;
// - over UDP, a reply larger than the client's size keeps as many records as fit (answer,
//   then authority, then additional) and gets TC.
Wire_Reply Finish_Reply(const Request& request, Reply reply);

// The bytes the client's OPT record adds to a reply written as wire bytes: 11 when the query
// had one, else 0.
std::size_t Client_Opt_Size(const Request& request);
// Appends that OPT record (the client's UDP size, extended rcode 0, version 0, the DO bit, no
// options) to the reply `bytes` and counts it in the header's additional count; nothing when
// the query had none.
void Append_Client_Opt(std::vector<std::uint8_t>& bytes, const Request& request);

// A header-only reply (no question) to wire bytes that could not be served as a query: the
// query's ID and opcode, QR set, RD and CD copied, `code`. Empty when `query` is shorter than a
// header.
std::vector<std::uint8_t> Header_Only_Reply(std::span<const std::uint8_t> query,
                                            std::uint16_t code);

}  // namespace velkor::server
