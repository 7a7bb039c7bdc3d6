// Question facts of a request, from the parsed query or straight from its wire bytes.
#include "dns/request.h"

#include <cstdlib>

namespace velkor::server {

Request::~Request() {
    ldns_pkt_free(query_.load(std::memory_order_acquire));
}

const ldns_pkt* Request::Query() const {
    ldns_pkt* query = query_.load(std::memory_order_acquire);
    if (query != nullptr) {
        return query;
    }
    Message parsed = Parse_Message(wire);
    if (!parsed) {
        return nullptr;
    }
    // Two threads may parse at once; the first to store wins.
    ldns_pkt* expected = nullptr;
    if (query_.compare_exchange_strong(expected, parsed.get(), std::memory_order_acq_rel)) {
        return parsed.release();
    }
    return expected;
}

void Request::Set_Query(Message query) {
    ldns_pkt* expected = nullptr;
    if (query_.compare_exchange_strong(expected, query.get(), std::memory_order_acq_rel)) {
        query.release();
    }
}

std::uint16_t Request::id() const {
    if (wire.size() >= 2) {
        return Read_16(wire, 0);
    }
    const ldns_pkt* query = Query();
    return query != nullptr ? ldns_pkt_id(query) : 0;
}

std::uint8_t Request::opcode() const {
    if (wire.size() >= 3) {
        return static_cast<std::uint8_t>((wire[2] >> 3) & 0x0F);
    }
    const ldns_pkt* query = Query();
    return static_cast<std::uint8_t>(query != nullptr ? ldns_pkt_get_opcode(query) : 0);
}

namespace {

// What each byte of a label reads as: itself lowercased, or 0 when it needs escaping.
struct Name_Characters {
    char plain[256] = {};
    constexpr Name_Characters() {
        for (int c = 0x21; c < 0x7F; ++c) {
            plain[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        for (char c : {'.', ';', '(', ')', '\\'}) {
            plain[static_cast<unsigned char>(c)] = 0;
        }
    }
};
constexpr Name_Characters k_name_characters;

}  // namespace

std::string Name_Text(std::span<const std::uint8_t> name) {
    const std::uint8_t* data = name.data();
    // A name is 255 bytes at most; anything after is not read.
    std::size_t size = name.size() < 255 ? name.size() : 255;
    // Written into a stack buffer first (a byte takes at most 4 characters, "\032", so 255
    // bytes always fit), then copied once.
    char text[4 * 255 + 1];
    std::size_t out = 0;
    std::size_t at = 0;
    while (at < size && data[at] != 0) {
        std::size_t end = at + 1 + data[at];
        if (end > size) {
            end = size;
        }
        for (++at; at < end; ++at) {
            unsigned char c = data[at];
            char plain = k_name_characters.plain[c];
            if (plain != 0) {
                text[out++] = plain;
            } else if (c > 0x20 && c < 0x7F) {
                text[out++] = '\\';
                text[out++] = static_cast<char>(c);
            } else {
                text[out++] = '\\';
                text[out++] = static_cast<char>('0' + c / 100);
                text[out++] = static_cast<char>('0' + c / 10 % 10);
                text[out++] = static_cast<char>('0' + c % 10);
            }
        }
        text[out++] = '.';
    }
    return out == 0 ? std::string(".") : std::string(text, out);
}

std::string Name_Text(const ldns_rdf* name) {
    return Name_Text(std::span<const std::uint8_t>(ldns_rdf_data(name), ldns_rdf_size(name)));
}

namespace {

// The size and EDNS facts, once the OPT record (or its absence) is known.
void Set_Size(Request& request) {
    if (request.transport == Transport::tcp) {
        request.size = 65535;
    } else {
        std::uint16_t size = request.edns ? request.udp_size : 512;
        request.size = size < 512 ? 512 : size;
    }
}

}  // namespace

bool Fill_Question_Facts(Request& request) {
    const ldns_pkt* query = request.Query();
    if (query == nullptr) {
        return false;
    }
    request.edns = Has_Edns(query);
    request.do_bit = request.edns && ldns_pkt_edns_do(query);
    request.cd_bit = ldns_pkt_cd(query);
    request.udp_size = request.edns ? ldns_pkt_edns_udp_size(query) : 0;
    request.edns_version = request.edns ? ldns_pkt_edns_version(query) : 0;
    Set_Size(request);
    const ldns_rr_list* question = ldns_pkt_question(query);
    if (question == nullptr || ldns_rr_list_rr_count(question) == 0) {
        return false;
    }
    const ldns_rr* q = ldns_rr_list_rr(question, 0);
    request.name = Name_Text(ldns_rr_owner(q));
    request.type = ldns_rr_get_type(q);
    request.klass = ldns_rr_get_class(q);
    return true;
}

bool Read_Question_Facts(Request& request) {
    const std::vector<std::uint8_t>& wire = request.wire;
    const std::size_t size = wire.size();
    if (size < 12 || Read_16(wire, 4) != 1 || Read_16(wire, 6) != 0 || Read_16(wire, 8) != 0 ||
        Read_16(wire, 10) > 1) {
        return false;
    }
    // The name: plain labels (no pointer, no reserved label type) up to the root label, 255
    // bytes at most as ldns allows.
    std::size_t at = 12;
    for (;;) {
        if (at >= size) {
            return false;
        }
        std::uint8_t length = wire[at];
        if (length == 0) {
            break;
        }
        if (length > 63) {
            return false;
        }
        at += 1 + length;
    }
    std::size_t name_end = at + 1;
    if (name_end - 12 > 255 || name_end + 4 > size) {
        return false;
    }
    at = name_end + 4;
    bool edns = Read_16(wire, 10) == 1;
    std::uint16_t udp_size = 0;
    std::uint8_t version = 0;
    bool do_bit = false;
    if (edns) {
        // Owner the root, type OPT, class the UDP size, TTL extended rcode, version and flags,
        // then the options (left as they are).
        if (at + 11 > size || wire[at] != 0 || Read_16(wire, at + 1) != LDNS_RR_TYPE_OPT) {
            return false;
        }
        udp_size = Read_16(wire, at + 3);
        version = wire[at + 6];
        do_bit = (wire[at + 7] & 0x80) != 0;
        at += 11 + Read_16(wire, at + 9);
    }
    if (at != size) {
        return false;
    }
    request.name = Name_Text(std::span<const std::uint8_t>(wire.data() + 12, name_end - 12));
    request.type = static_cast<ldns_rr_type>(Read_16(wire, name_end));
    request.klass = static_cast<ldns_rr_class>(Read_16(wire, name_end + 2));
    request.edns = edns;
    request.do_bit = do_bit;
    request.cd_bit = (wire[3] & 0x10) != 0;
    request.udp_size = udp_size;
    request.edns_version = version;
    request.question_end = name_end + 4;
    Set_Size(request);
    return true;
}

}  // namespace velkor::server
