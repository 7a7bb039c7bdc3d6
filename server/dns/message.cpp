// Reply skeletons and EDNS helpers over ldns.
#include "dns/message.h"

#include <cstdlib>

namespace velkor::server {

Message Parse_Message(std::span<const std::uint8_t> wire) {
    ldns_pkt* packet = nullptr;
    if (ldns_wire2pkt(&packet, wire.data(), wire.size()) != LDNS_STATUS_OK) {
        ldns_pkt_free(packet);
        return nullptr;
    }
    return Message(packet);
}

namespace {

// Name compression must match names byte for byte: ldns's own compression ignores case, which
// would turn a lowercased answer owner into a pointer to the question's spelling.
int Compare_Exact(const void* a, const void* b) {
    return ldns_rdf_compare(static_cast<const ldns_rdf*>(a), static_cast<const ldns_rdf*>(b));
}

void Free_Compression_Node(ldns_rbnode_t* node, void*) {
    ldns_rdf_deep_free(const_cast<ldns_rdf*>(static_cast<const ldns_rdf*>(node->key)));
    std::free(node);
}

}  // namespace

std::vector<std::uint8_t> To_Wire(const ldns_pkt* message) {
    // One growing buffer per thread: ldns_pkt2wire would allocate (and free) 64 KiB per reply.
    struct Buffer {
        ldns_buffer* buffer = ldns_buffer_new(4096);
        ~Buffer() { ldns_buffer_free(buffer); }
    };
    thread_local Buffer scratch;
    if (scratch.buffer == nullptr) {
        return {};
    }
    ldns_buffer* buffer = scratch.buffer;
    ldns_buffer_clear(buffer);
    ldns_rbtree_t* names = ldns_rbtree_create(Compare_Exact);
    ldns_status status = ldns_pkt2buffer_wire_compress(buffer, message, names);
    ldns_traverse_postorder(names, Free_Compression_Node, nullptr);
    ldns_rbtree_free(names);
    std::vector<std::uint8_t> bytes;
    if (status == LDNS_STATUS_OK && ldns_buffer_status_ok(buffer)) {
        const std::uint8_t* data = ldns_buffer_begin(buffer);
        bytes.assign(data, data + ldns_buffer_position(buffer));
    }
    // A buffer grown for one huge reply is not kept.
    if (ldns_buffer_capacity(buffer) > 65536 + 4096) {
        ldns_buffer_free(buffer);
        scratch.buffer = ldns_buffer_new(4096);
    }
    buffer->_status = LDNS_STATUS_OK;  // no setter; a failed reply must not taint the next
    return bytes;
}

Message Make_Reply(const ldns_pkt* query) {
    Message reply(ldns_pkt_new());
    ldns_pkt_set_id(reply.get(), ldns_pkt_id(query));
    ldns_pkt_set_qr(reply.get(), true);
    ldns_pkt_set_opcode(reply.get(), ldns_pkt_get_opcode(query));
    if (ldns_pkt_get_opcode(query) == LDNS_PACKET_QUERY) {
        ldns_pkt_set_rd(reply.get(), ldns_pkt_rd(query));
        ldns_pkt_set_cd(reply.get(), ldns_pkt_cd(query));
    }
    ldns_pkt_set_rcode(reply.get(), LDNS_RCODE_NOERROR);
    const ldns_rr_list* question = ldns_pkt_question(query);
    if (question != nullptr && ldns_rr_list_rr_count(question) > 0) {
        ldns_pkt_push_rr(reply.get(), LDNS_SECTION_QUESTION,
                         ldns_rr_clone(ldns_rr_list_rr(question, 0)));
    }
    return reply;
}

Message Make_Error_Reply(const ldns_pkt* query, std::uint16_t code) {
    Message reply = Make_Reply(query);
    Set_Rcode(reply.get(), code);
    return reply;
}

std::uint16_t Rcode_Of(const ldns_pkt* message) {
    std::uint16_t code = ldns_pkt_get_rcode(message) & 0x0F;
    if (Has_Edns(message)) {
        code |= static_cast<std::uint16_t>(ldns_pkt_edns_extended_rcode(message)) << 4;
    }
    return code;
}

void Set_Rcode(ldns_pkt* message, std::uint16_t code) {
    ldns_pkt_set_rcode(message, static_cast<std::uint8_t>(code & 0x0F));
    ldns_pkt_set_edns_extended_rcode(message, static_cast<std::uint8_t>(code >> 4));
}

std::string Rcode_Name(std::uint16_t code) {
    switch (code) {
        case 0:
            return "NOERROR";
        case 1:
            return "FORMERR";
        case 2:
            return "SERVFAIL";
        case 3:
            return "NXDOMAIN";
        case 4:
            return "NOTIMP";
        case 5:
            return "REFUSED";
        case 6:
            return "YXDOMAIN";
        case 7:
            return "YXRRSET";
        case 8:
            return "NXRRSET";
        case 9:
            return "NOTAUTH";
        case 10:
            return "NOTZONE";
        case 16:
            return "BADVERS";
        case 17:
            return "BADKEY";
        case 18:
            return "BADTIME";
        case 19:
            return "BADMODE";
        case 20:
            return "BADNAME";
        case 21:
            return "BADALG";
        case 22:
            return "BADTRUNC";
        case 23:
            return "BADCOOKIE";
        default:
            return "RCODE" + std::to_string(code);
    }
}

bool Has_Edns(const ldns_pkt* message) {
    return ldns_pkt_edns(message);
}

void Clear_Edns(ldns_pkt* message) {
    ldns_pkt_set_edns_udp_size(message, 0);
    ldns_pkt_set_edns_extended_rcode(message, 0);
    ldns_pkt_set_edns_version(message, 0);
    ldns_pkt_set_edns_z(message, 0);
    // The setters neither free what they replace nor clear the presence flag the parser sets.
    if (message->_edns_data != nullptr) {
        ldns_rdf_deep_free(message->_edns_data);
        message->_edns_data = nullptr;
    }
    if (message->_edns_list != nullptr) {
        ldns_edns_option_list_deep_free(message->_edns_list);
        message->_edns_list = nullptr;
    }
    message->_edns_present = 0;
}

bool Skip_Name(std::span<const std::uint8_t> wire, std::size_t& at) {
    while (at < wire.size()) {
        std::uint8_t length = wire[at];
        if (length == 0) {
            ++at;
            return true;
        }
        if ((length & 0xC0) == 0xC0) {
            at += 2;
            return at <= wire.size();
        }
        if ((length & 0xC0) != 0) {
            return false;  // the reserved label types
        }
        at += 1 + length;
    }
    return false;
}

bool Opt_Records_Valid(std::span<const std::uint8_t> wire) {
    if (wire.size() < 12) {
        return true;
    }
    auto count = [&](std::size_t at) {
        return static_cast<unsigned>((wire[at] << 8) | wire[at + 1]);
    };
    std::size_t at = 12;
    for (unsigned i = 0; i < count(4); ++i) {
        if (!Skip_Name(wire, at) || at + 4 > wire.size()) {
            return true;
        }
        at += 4;
    }
    const unsigned sections[3] = {count(6), count(8), count(10)};
    unsigned opts = 0;
    for (int section = 0; section < 3; ++section) {
        for (unsigned i = 0; i < sections[section]; ++i) {
            std::size_t owner = at;
            if (!Skip_Name(wire, at) || at + 10 > wire.size()) {
                return true;
            }
            unsigned type = count(at);
            unsigned rdlength = count(at + 8);
            at += 10 + rdlength;
            if (type == LDNS_RR_TYPE_OPT) {
                if (section != 2 || wire[owner] != 0 || ++opts > 1) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace velkor::server
