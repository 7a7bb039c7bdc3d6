// Reply skeletons and EDNS helpers over ldns.
#include "dns/message.h"

#include <cstdlib>
#include <cstring>

namespace velkor::server {

Message Parse_Message(std::span<const std::uint8_t> wire) {
    ldns_pkt* packet = nullptr;
    // Whatever ldns left in `packet` on failure is freed before null is returned.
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

// The keys are name copies that ldns put in the tree while writing. Each key is freed with ldns,
// then its node with free.
void Free_Compression_Node(ldns_rbnode_t* node, void*) {
    ldns_rdf_deep_free(const_cast<ldns_rdf*>(static_cast<const ldns_rdf*>(node->key)));
    std::free(node);
}

}  // namespace

std::vector<std::uint8_t> To_Wire_With_Ldns(const ldns_pkt* message) {
    // One growing buffer per thread: ldns_pkt2wire would allocate (and free) 64 KiB per reply.
    struct Buffer {
        ldns_buffer* buffer = ldns_buffer_new(4096);
        ~Buffer() { ldns_buffer_free(buffer); }
    };
    // The buffer is built once per thread on first use. If allocation fails the pointer is null
    // and every reply from this path is empty.
    thread_local Buffer scratch;
    if (scratch.buffer == nullptr) {
        return {};
    }
    ldns_buffer* buffer = scratch.buffer;
    ldns_buffer_clear(buffer);
    // A fresh tree for each message, so names are compressed only against earlier names in the
    // same bytes.
    ldns_rbtree_t* names = ldns_rbtree_create(Compare_Exact);
    ldns_status status = ldns_pkt2buffer_wire_compress(buffer, message, names);
    // Post-order frees children before their parent, so the tree is never walked through freed
    // nodes.
    ldns_traverse_postorder(names, Free_Compression_Node, nullptr);
    ldns_rbtree_free(names);
    std::vector<std::uint8_t> bytes;
    // Both statuses are checked: a buffer that failed to grow can report its own error while the
    // writer returns OK.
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

bool Name_Compression::Write(std::span<const std::uint8_t> name) {
    const std::uint8_t* data = name.data();
    std::size_t size = name.size();
    // Only a plain label sequence ending in the root label and nothing after it.
    if (size == 0 || size > 255 || data[size - 1] != 0) {
        return false;
    }
    std::size_t at = 0;
    while (data[at] != 0) {
        std::size_t rest = size - at;
        for (std::size_t i = 0; i < count_; ++i) {
            if (names_[i].size == rest && std::memcmp(names_[i].data, data + at, rest) == 0) {
                out_.push_back(static_cast<std::uint8_t>(0xC0 | names_[i].offset >> 8));
                out_.push_back(static_cast<std::uint8_t>(names_[i].offset));
                return true;
            }
        }
        std::size_t length = data[at];
        // A length above 63 is a pointer or a reserved type. A label reaching the last byte would
        // leave no root label: "\5ab\0" has size 4 and 0 + 1 + 5 >= 4.
        if (length > 63 || at + 1 + length >= size) {
            return false;
        }
        // A pointer holds a 14-bit offset, so only names starting below 16384 are recorded. Later
        // ones are written out in full.
        if (out_.size() < 16384) {
            // A full table fails the write, and To_Wire then falls back to ldns.
            if (count_ == k_max_names) {
                return false;
            }
            // The recorded entry points into the caller's bytes. `rest` includes the root byte.
            names_[count_++] = {data + at, rest, static_cast<std::uint16_t>(out_.size())};
        }
        out_.insert(out_.end(), data + at, data + at + 1 + length);
        at += 1 + length;
    }
    // The root label ends any name written without a pointer.
    out_.push_back(0);
    return true;
}

namespace {

// Writes a message as ldns_pkt2buffer_wire_compress does with exact-match compression, byte
// for byte, without its allocations. Gives up (false) on what it does not expect: names that
// are no plain label sequence, a missing owner, a TSIG record, EDNS options kept as a list,
// too many names.
class Wire_Writer {
  public:
    explicit Wire_Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    bool Message(const ldns_pkt* message) {
        if (ldns_pkt_tsig(message) != nullptr || message->_edns_list != nullptr) {
            return false;
        }
        Put_16(ldns_pkt_id(message));
        // Byte 2 holds QR (bit 7), opcode (bits 3 to 6), AA, TC and RD. Byte 3 holds RA (bit 7),
        // AD (bit 5), CD (bit 4) and the rcode; bit 6 is written as 0.
        out_.push_back(static_cast<std::uint8_t>(
            ldns_pkt_qr(message) << 7 | ldns_pkt_get_opcode(message) << 3 |
            ldns_pkt_aa(message) << 2 | ldns_pkt_tc(message) << 1 | ldns_pkt_rd(message)));
        out_.push_back(
            static_cast<std::uint8_t>(ldns_pkt_ra(message) << 7 | ldns_pkt_ad(message) << 5 |
                                      ldns_pkt_cd(message) << 4 | ldns_pkt_get_rcode(message)));
        bool edns = ldns_pkt_edns(message);
        Put_16(ldns_pkt_qdcount(message));
        Put_16(ldns_pkt_ancount(message));
        Put_16(ldns_pkt_nscount(message));
        // ldns keeps the OPT record outside the additional list, so it is counted here.
        Put_16(static_cast<std::uint16_t>(ldns_pkt_arcount(message) + (edns ? 1 : 0)));
        const ldns_rr_list* question = ldns_pkt_question(message);
        // Question entries are owner, type and class, with no TTL or data.
        for (std::size_t i = 0; question != nullptr && i < ldns_rr_list_rr_count(question); ++i) {
            const ldns_rr* rr = ldns_rr_list_rr(question, i);
            if (ldns_rr_owner(rr) == nullptr || !Name(ldns_rr_owner(rr))) {
                return false;
            }
            Put_16(static_cast<std::uint16_t>(ldns_rr_get_type(rr)));
            Put_16(static_cast<std::uint16_t>(ldns_rr_get_class(rr)));
        }
        // Records come from the lists, but the counts above came from the count fields. A caller
        // that changes a list must set the matching count, as Truncated_Copy does.
        for (const ldns_rr_list* list : {ldns_pkt_answer(message), ldns_pkt_authority(message),
                                         ldns_pkt_additional(message)}) {
            for (std::size_t i = 0; list != nullptr && i < ldns_rr_list_rr_count(list); ++i) {
                const ldns_rr* rr = ldns_rr_list_rr(list, i);
                if (ldns_rr_owner(rr) == nullptr || !Name(ldns_rr_owner(rr))) {
                    return false;
                }
                if (!Record_Rest(rr)) {
                    return false;
                }
            }
        }
        if (edns) {
            // The OPT record: root owner, the UDP size as class, extended rcode, version and
            // flags as TTL, the EDNS data as it is.
            out_.push_back(0);
            Put_16(LDNS_RR_TYPE_OPT);
            Put_16(ldns_pkt_edns_udp_size(message));
            // Set_Rcode stores code >> 4 here: BADVERS 16 gives header rcode 0 and extended rcode
            // 1.
            out_.push_back(ldns_pkt_edns_extended_rcode(message));
            out_.push_back(ldns_pkt_edns_version(message));
            Put_16(ldns_pkt_edns_z(message));
            std::size_t length_at = out_.size();
            // Placeholder length, patched once the data is written.
            Put_16(0);
            if (const ldns_rdf* data = ldns_pkt_edns_data(message)) {
                if (!Rdata_Field(data, Compresses(LDNS_RR_TYPE_OPT))) {
                    return false;
                }
            }
            Set_16(length_at, static_cast<std::uint16_t>(out_.size() - length_at - 2));
        }
        return true;
    }

  private:
    // A type ldns has no descriptor for gets no compression inside its data.
    static bool Compresses(std::uint16_t type) {
        const ldns_rr_descriptor* descriptor = ldns_rr_descript(type);
        return descriptor != nullptr && descriptor->_compress == LDNS_RR_COMPRESS;
    }

    // Type, class, TTL, length and data of a record whose owner is written.
    bool Record_Rest(const ldns_rr* rr) {
        std::uint16_t type = static_cast<std::uint16_t>(ldns_rr_get_type(rr));
        Put_16(type);
        Put_16(static_cast<std::uint16_t>(ldns_rr_get_class(rr)));
        std::uint32_t ttl = ldns_rr_ttl(rr);
        // The 32-bit TTL goes out as two big-endian halves.
        Put_16(static_cast<std::uint16_t>(ttl >> 16));
        Put_16(static_cast<std::uint16_t>(ttl));
        std::size_t length_at = out_.size();
        Put_16(0);
        bool compress = Compresses(type);
        for (std::size_t i = 0; i < ldns_rr_rd_count(rr); ++i) {
            if (!Rdata_Field(ldns_rr_rdf(rr, i), compress)) {
                return false;
            }
        }
        Set_16(length_at, static_cast<std::uint16_t>(out_.size() - length_at - 2));
        return true;
    }

    bool Rdata_Field(const ldns_rdf* field, bool compress) {
        // Only name fields of compressible types go through the compressor. All other fields,
        // including names in other types, are copied as stored.
        if (compress && ldns_rdf_get_type(field) == LDNS_RDF_TYPE_DNAME) {
            return Name(field);
        }
        const std::uint8_t* data = ldns_rdf_data(field);
        out_.insert(out_.end(), data, data + ldns_rdf_size(field));
        return true;
    }

    bool Name(const ldns_rdf* name) {
        return names_.Write(
            std::span<const std::uint8_t>(ldns_rdf_data(name), ldns_rdf_size(name)));
    }

    void Put_16(std::uint16_t value) { Append_16(out_, value); }
    void Set_16(std::size_t at, std::uint16_t value) { Write_16(out_.data() + at, value); }

    std::vector<std::uint8_t>& out_;
    // This must stay declared after `out_`, which it is built from.
    Name_Compression names_{out_};
};

}  // namespace

std::vector<std::uint8_t> To_Wire(const ldns_pkt* message) {
    std::vector<std::uint8_t> bytes;
    // The writer's bytes, possibly partial on failure, are discarded when it gives up. ldns then
    // writes the whole message again.
    bytes.reserve(512);
    if (Wire_Writer(bytes).Message(message)) {
        return bytes;
    }
    return To_Wire_With_Ldns(message);
}

Message Make_Reply(const ldns_pkt* query) {
    Message reply(ldns_pkt_new());
    ldns_pkt_set_id(reply.get(), ldns_pkt_id(query));
    ldns_pkt_set_qr(reply.get(), true);
    ldns_pkt_set_opcode(reply.get(), ldns_pkt_get_opcode(query));
    // RD and CD are copied only for opcode QUERY, and only the first question is cloned.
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
    // Extended bits land in the EDNS field and reach the wire only if the reply carries an OPT
    // record, as Finish_Reply gives it when the client sent one.
    Set_Rcode(reply.get(), code);
    return reply;
}

std::uint16_t Rcode_Of(const ldns_pkt* message) {
    // Header rcode 0 with extended rcode 1 gives 16, but only while an OPT record is present.
    std::uint16_t code = ldns_pkt_get_rcode(message) & 0x0F;
    if (Has_Edns(message)) {
        code |= static_cast<std::uint16_t>(ldns_pkt_edns_extended_rcode(message)) << 4;
    }
    return code;
}

void Set_Rcode(ldns_pkt* message, std::uint16_t code) {
    // Code 23 gives header rcode 7 and extended rcode 1. The extended field is written even
    // without an OPT record.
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
            // Codes 11 to 15 and above 23 have no name here: 12 gives "RCODE12".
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

// Pointers are not followed: their two bytes end the name.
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
        // Top bits 01 and 10 are the reserved label types.
        if ((length & 0xC0) != 0) {
            return false;  // the reserved label types
        }
        // A label running past the end leaves the loop, which returns false.
        at += 1 + length;
    }
    return false;
}

bool Opt_Records_Valid(std::span<const std::uint8_t> wire) {
    if (wire.size() < 12) {
        return true;
    }
    // The header counts are question 4, answer 6, authority 8 and additional 10.
    auto count = [&](std::size_t at) { return unsigned{Read_16(wire, at)}; };
    std::size_t at = 12;
    for (unsigned i = 0; i < count(4); ++i) {
        // A question entry is a name plus 4 bytes of type and class. Anything the walk cannot
        // follow is left to the parser.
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
            // The fixed part after the owner is type 2, class 2, TTL 4 and rdata length 2; the
            // length sits 8 bytes in.
            unsigned rdlength = count(at + 8);
            at += 10 + rdlength;
            if (type == LDNS_RR_TYPE_OPT) {
                // A root owner is accepted only as the single zero byte.
                if (section != 2 || wire[owner] != 0 || ++opts > 1) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace velkor::server
