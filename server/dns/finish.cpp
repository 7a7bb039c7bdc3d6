// Reply finishing.
#include "dns/finish.h"

#include <algorithm>
#include <iterator>

namespace velkor::server {

namespace {

// Flags are header bytes 2 and 3; a buffer shorter than the header gives 0.
std::uint16_t Flags_Of(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 4) {
        return 0;
    }
    return Read_16(bytes, 2);
}

// A copy of `message` that keeps the question and the first `keep` records (answer, then
// authority, then additional), with TC set.
Message Truncated_Copy(const ldns_pkt* message, std::size_t keep) {
    // The clone leaves the caller's packet untouched. The record budget is spent section by
    // section: keep 5 over answer 3, authority 4, additional 2 leaves 3, 2 and 0. The OPT record
    // lives in the packet's EDNS fields, not the additional list, so it stays.
    Message copy(ldns_pkt_clone(message));
    const ldns_pkt_section sections[] = {LDNS_SECTION_ANSWER, LDNS_SECTION_AUTHORITY,
                                         LDNS_SECTION_ADDITIONAL};
    ldns_rr_list* lists[] = {ldns_pkt_answer(copy.get()), ldns_pkt_authority(copy.get()),
                             ldns_pkt_additional(copy.get())};
    for (std::size_t i = 0; i < 3; ++i) {
        ldns_rr_list* list = lists[i];
        std::size_t count = ldns_rr_list_rr_count(list);
        std::size_t kept = std::min(keep, count);
        keep -= kept;
        while (ldns_rr_list_rr_count(list) > kept) {
            ldns_rr_free(ldns_rr_list_pop_rr(list));
        }
        // The header counts are set by hand because the wire writer takes them from these fields,
        // not from the list sizes.
        std::uint16_t n = static_cast<std::uint16_t>(kept);
        switch (sections[i]) {
            case LDNS_SECTION_ANSWER:
                ldns_pkt_set_ancount(copy.get(), n);
                break;
            case LDNS_SECTION_AUTHORITY:
                ldns_pkt_set_nscount(copy.get(), n);
                break;
            default:
                ldns_pkt_set_arcount(copy.get(), n);
                break;
        }
    }
    ldns_pkt_set_tc(copy.get(), true);
    return copy;
}

// The binary search assumes that more records never give shorter bytes.
std::vector<std::uint8_t> Truncate(const ldns_pkt* message, std::size_t limit) {
    std::size_t total = ldns_rr_list_rr_count(ldns_pkt_answer(message)) +
                        ldns_rr_list_rr_count(ldns_pkt_authority(message)) +
                        ldns_rr_list_rr_count(ldns_pkt_additional(message));
    // Largest record count that fits: binary search over serialised copies.
    std::size_t low = 0;
    std::size_t high = total;  // `total` is known not to fit
    // The question-only copy is the fallback, returned when no count above zero fits.
    std::vector<std::uint8_t> best = To_Wire(Truncated_Copy(message, 0).get());
    // `low` always fits (or is 0) and `high` does not. With total 10, middle 5 fits, 7 does not
    // and 6 fits, so 6 records are sent.
    while (low + 1 < high) {
        std::size_t middle = low + (high - low) / 2;
        std::vector<std::uint8_t> wire = To_Wire(Truncated_Copy(message, middle).get());
        if (!wire.empty() && wire.size() <= limit) {
            low = middle;
            best = std::move(wire);
        } else {
            high = middle;
        }
    }
    return best;
}

}  // namespace

std::size_t Client_Opt_Size(const Request& request) {
    // Eleven bytes: root owner 1, type 2, class 2, TTL 4, rdata length 2.
    return request.edns ? 11 : 0;
}

void Append_Client_Opt(std::vector<std::uint8_t>& bytes, const Request& request) {
    if (!request.edns || bytes.size() < 12) {
        return;
    }
    // The TTL bytes hold the extended rcode, the version and the flags. DO is the top bit of the
    // flags, hence 0x80 in the third TTL byte.
    const std::uint8_t opt[] = {0,
                                0,
                                LDNS_RR_TYPE_OPT,
                                static_cast<std::uint8_t>(request.udp_size >> 8),
                                static_cast<std::uint8_t>(request.udp_size),
                                0,
                                0,
                                static_cast<std::uint8_t>(request.do_bit ? 0x80 : 0),
                                0,
                                0,
                                0};
    bytes.insert(bytes.end(), std::begin(opt), std::end(opt));
    // The additional count sits at header offset 10. The size guard above ensures the header is
    // there.
    Write_16(bytes.data() + 10, static_cast<std::uint16_t>(Read_16(bytes, 10) + 1));
}

Wire_Reply Finish_Reply(const Request& request, Reply reply) {
    // Wire replies go out exactly as they are: no ID, no OPT record, no size check.
    if (reply.kind() == Reply::Kind::wire) {
        return reply.take_wire();
    }
    if (reply.kind() == Reply::Kind::written) {
        Written_Answer& written = reply.written();
        // The fast path needs room for the OPT record that Append_Client_Opt adds.
        if (written.bytes.size() >= 12 &&
            written.bytes.size() + Client_Opt_Size(request) <= request.size) {
            Wire_Reply out;
            out.bytes = std::move(written.bytes);
            out.bytes[0] = static_cast<std::uint8_t>(request.id() >> 8);
            out.bytes[1] = static_cast<std::uint8_t>(request.id());
            Append_Client_Opt(out.bytes, request);
            const std::uint8_t* bytes = out.bytes.data();
            // The appended OPT record carries extended rcode 0, so the low four bits of byte 3 are
            // the whole code.
            out.rcode = bytes[3] & 0x0F;
            out.flags = Flags_Of(out.bytes);
            return out;
        }
        // Too large for the client: truncated as the same answer written as a message.
        reply = Reply::Answer(Parse_Message(written.bytes));
    }
    Message message = reply.is_failure() ? Make_Error_Reply(request.Query(), reply.failure_rcode())
                                         : reply.take_message();
    if (!message) {
        message = Make_Error_Reply(request.Query(), rcode::k_servfail);
    }
    ldns_pkt* m = message.get();
    // The code is read before the EDNS fields are reset: Rcode_Of reads the extended bits only
    // while an OPT record is present.
    std::uint16_t code = Rcode_Of(m);
    ldns_pkt_set_id(m, request.id());

    if (request.edns) {
        // Keep the options the reply carries; the rest mirrors the client.
        ldns_pkt_set_edns_udp_size(m, request.udp_size);
        ldns_pkt_set_edns_version(m, 0);
        ldns_pkt_set_edns_z(m, 0);
        ldns_pkt_set_edns_do(m, request.do_bit);
        // Set directly, so the packet counts as carrying an OPT record whatever the reply held.
        m->_edns_present = 1;
        Set_Rcode(m, code);
    } else {
        Clear_Edns(m);
        // Without an OPT record only the low four bits survive: BADVERS (16) goes out as 0.
        ldns_pkt_set_rcode(m, static_cast<std::uint8_t>(code & 0x0F));
    }

    Wire_Reply out;
    out.rcode = request.edns ? code : static_cast<std::uint16_t>(code & 0x0F);
    out.bytes = To_Wire(m);
    if (out.bytes.empty()) {
        Message failure = Make_Error_Reply(request.Query(), rcode::k_servfail);
        if (!request.edns) {
            Clear_Edns(failure.get());
        } else {
            ldns_pkt_set_edns_udp_size(failure.get(), request.udp_size);
            ldns_pkt_set_edns_do(failure.get(), request.do_bit);
            failure->_edns_present = 1;
        }
        out.bytes = To_Wire(failure.get());
        out.rcode = rcode::k_servfail;
    } else if (out.bytes.size() > request.size) {
        out.bytes = Truncate(m, request.size);
    }
    out.flags = Flags_Of(out.bytes);
    return out;
}

// Only the 12 header bytes are written, so every count is zero and no question is echoed.
std::vector<std::uint8_t> Header_Only_Reply(std::span<const std::uint8_t> query,
                                            std::uint16_t code) {
    if (query.size() < 12) {
        return {};
    }
    std::vector<std::uint8_t> reply(12, 0);
    reply[0] = query[0];
    reply[1] = query[1];
    // Mask 0x78 is the four opcode bits of byte 2. 0x80 adds QR.
    std::uint8_t opcode_bits = query[2] & 0x78;
    reply[2] = static_cast<std::uint8_t>(0x80 | opcode_bits);
    // RD and CD are copied only for opcode QUERY (0), as Make_Reply does.
    if (opcode_bits == 0) {
        reply[2] |= query[2] & 0x01;                            // RD
        reply[3] = static_cast<std::uint8_t>(query[3] & 0x10);  // CD
    }
    // Only the low four bits fit the header: code 16 becomes 0.
    reply[3] |= static_cast<std::uint8_t>(code & 0x0F);
    return reply;
}

}  // namespace velkor::server
