// Caching of replies.
#include "plugin/cache/cache.h"

#include <algorithm>
#include <unordered_set>

#include "config/zone.h"
#include "dns/finish.h"
#include "dns/message.h"

namespace velkor::server::cache {

namespace {

// Used for replies that have no records or are of a kind not measured. The one-hour value is also
// where the smallest-TTL search starts, so a measured TTL never exceeds 3600 s.
constexpr std::chrono::seconds k_minimal_default_ttl{5};
constexpr std::chrono::seconds k_maximum_default_ttl{3600};

// Clamps into [low, high]; high is applied last, so it wins when low > high. For example, ttl 1
// with low 10 and high 5 becomes 10, then 5.
std::chrono::seconds Bound(std::chrono::seconds ttl, std::chrono::seconds low,
                           std::chrono::seconds high) {
    if (ttl < low) {
        ttl = low;
    }
    if (ttl > high) {
        ttl = high;
    }
    return ttl;
}

// Each record is cloned, so the entry owns copies independent of the reply, which Take later
// changes with Set_Ttls and passes on.
std::vector<Record> Copy_Records(const ldns_rr_list* list) {
    std::vector<Record> out;
    std::size_t count = ldns_rr_list_rr_count(list);
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.emplace_back(ldns_rr_clone(ldns_rr_list_rr(list, i)));
    }
    return out;
}

void Set_Ttls(ldns_rr_list* list, std::uint32_t ttl) {
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(list); ++i) {
        ldns_rr_set_ttl(ldns_rr_list_rr(list, i), ttl);
    }
}

// Whether the reply answers the question that was asked (case aside).
bool Same_Question(const Request& request, const ldns_pkt* reply) {
    // Exactly one question is required. Type and class must match, and ldns_dname_compare ignores
    // case in the owner name.
    const ldns_rr_list* question = ldns_pkt_question(reply);
    if (question == nullptr || ldns_rr_list_rr_count(question) != 1) {
        return false;
    }
    const ldns_rr* q = ldns_rr_list_rr(question, 0);
    return ldns_rr_get_type(q) == request.type && ldns_rr_get_class(q) == request.klass &&
           ldns_dname_compare(ldns_rr_owner(q), ldns_rr_owner(request.question())) == 0;
}

// Finds the question's end and each record's TTL in `entry.wire`; false when the bytes do
// not walk as one question and the records the header counts.
bool Index_Wire(Entry& entry) {
    const std::vector<std::uint8_t>& wire = entry.wire;
    // A DNS header is 12 bytes. At most 65535 bytes are allowed because each TTL offset is stored
    // as 16 bits.
    if (wire.size() < 12 || wire.size() > 65535) {
        return false;
    }
    auto count = [&](std::size_t at) { return unsigned{Read_16(wire, at)}; };
    // QDCOUNT, at bytes 4-5, must be 1.
    if (count(4) != 1) {
        return false;
    }
    std::size_t at = 12;
    if (!Skip_Name(wire, at) || at + 4 > wire.size()) {
        return false;
    }
    // Skips QTYPE and QCLASS, 2 bytes each.
    at += 4;
    entry.question_end = at;
    // ANCOUNT, NSCOUNT and ARCOUNT sit at bytes 6, 8 and 10. After its name, each record has 10
    // fixed bytes: type, class, TTL (at +4) and RDLENGTH (at +8). With the name ending at 40, the
    // TTL is at 44, RDLENGTH at 48, and the next record starts at 50 + RDLENGTH.
    unsigned records = count(6) + count(8) + count(10);
    for (unsigned i = 0; i < records; ++i) {
        if (!Skip_Name(wire, at) || at + 10 > wire.size()) {
            return false;
        }
        entry.ttl_offsets.push_back(static_cast<std::uint16_t>(at + 4));
        at += 10 + count(at + 8);
    }
    // Bytes left over, or a walk that stops short, reject the whole index.
    return at == wire.size();
}

}  // namespace

// Stores the reply's flags and copies of its records, then renders it once with TTL 0 through
// Hit_Message to get wire bytes for Hit_Wire. When those bytes cannot be indexed, the wire is
// cleared, so Hit_Wire declines and every hit uses Hit_Message.
std::shared_ptr<Entry> Make_Entry(const Request& request, const ldns_pkt* reply, std::uint32_t ttl,
                                  std::chrono::steady_clock::time_point now) {
    auto entry = std::make_shared<Entry>();
    entry->stored = now;
    entry->ttl = ttl;
    entry->rcode = Rcode_Of(reply);
    entry->authenticated_data = ldns_pkt_ad(reply);
    entry->recursion_available = ldns_pkt_ra(reply);
    entry->answer = Copy_Records(ldns_pkt_answer(reply));
    entry->authority = Copy_Records(ldns_pkt_authority(reply));
    entry->additional = Copy_Records(ldns_pkt_additional(reply));
    Message message = Hit_Message(*entry, request, 0);
    entry->wire = To_Wire(message.get());
    if (!Index_Wire(*entry)) {
        entry->wire.clear();
        entry->ttl_offsets.clear();
    }
    return entry;
}

// Builds a full ldns reply to the request: the stored rcode, AA set, AD and RA as stored, and
// every record copied with `ttl`.
Message Hit_Message(const Entry& entry, const Request& request, std::uint32_t ttl) {
    Message reply = Make_Reply(request.Query());
    Set_Rcode(reply.get(), entry.rcode);
    ldns_pkt_set_aa(reply.get(), true);
    ldns_pkt_set_ad(reply.get(), entry.authenticated_data);
    ldns_pkt_set_ra(reply.get(), entry.recursion_available);
    // Every record goes out as a copy with the TTL left to the asker.
    auto push = [&](const ldns_rr* record, ldns_pkt_section section) {
        ldns_rr* copy = ldns_rr_clone(record);
        ldns_rr_set_ttl(copy, ttl);
        ldns_pkt_push_rr(reply.get(), section, copy);
    };
    // Entries from Take_Written keep their records only as wire bytes, which are parsed again on
    // each hit; if parsing fails, the hit answers SERVFAIL.
    if (entry.records_in_wire) {
        Message stored = Parse_Message(entry.wire);
        if (!stored) {
            return Make_Error_Reply(request.Query(), rcode::k_servfail);
        }
        const std::pair<const ldns_rr_list*, ldns_pkt_section> lists[] = {
            {ldns_pkt_answer(stored.get()), LDNS_SECTION_ANSWER},
            {ldns_pkt_authority(stored.get()), LDNS_SECTION_AUTHORITY},
            {ldns_pkt_additional(stored.get()), LDNS_SECTION_ADDITIONAL}};
        for (const auto& [list, section] : lists) {
            for (std::size_t i = 0; i < ldns_rr_list_rr_count(list); ++i) {
                push(ldns_rr_list_rr(list, i), section);
            }
        }
        return reply;
    }
    const std::pair<const std::vector<Record>*, ldns_pkt_section> sections[] = {
        {&entry.answer, LDNS_SECTION_ANSWER},
        {&entry.authority, LDNS_SECTION_AUTHORITY},
        {&entry.additional, LDNS_SECTION_ADDITIONAL}};
    for (const auto& [records, section] : sections) {
        for (const Record& record : *records) {
            push(record.get(), section);
        }
    }
    return reply;
}

// Serves a hit by copying the stored bytes and patching the ID, RD, CD and TTLs, with no ldns
// message built. It declines in these cases: no wire, an rcode above 4 bits, a query shorter than
// the stored question, an opcode set in either message, or question bytes that differ (including
// case). Each of these falls back to Hit_Message.
std::optional<Wire_Reply> Hit_Wire(const Entry& entry, const Request& request, std::uint32_t ttl) {
    const std::vector<std::uint8_t>& stored = entry.wire;
    const std::vector<std::uint8_t>& query = request.wire;
    // An extended rcode needs the OPT record even for a client without one, and only a
    // standard query has its RD and CD bits copied: both left to ldns.
    if (stored.empty() || entry.rcode > 0x0F || query.size() < entry.question_end ||
        (query[2] & 0x78) != 0 || (stored[2] & 0x78) != 0 ||
        !std::equal(stored.begin() + 12,
                    stored.begin() + static_cast<std::ptrdiff_t>(entry.question_end),
                    query.begin() + 12)) {
        return std::nullopt;
    }
    // The client's OPT record is counted in the size. The fast path declines when the total would
    // exceed request.size.
    std::size_t size = stored.size() + Client_Opt_Size(request);
    if (size > request.size) {
        return std::nullopt;
    }
    Wire_Reply out;
    out.bytes.reserve(size);
    out.bytes.assign(stored.begin(), stored.end());
    std::uint8_t* bytes = out.bytes.data();
    // Bytes 0-1 are the ID, copied from the query.
    bytes[0] = query[0];
    bytes[1] = query[1];
    // RD is bit 0x01 of byte 2 and CD is bit 0x10 of byte 3. Both come from the query; every other
    // bit stays as stored.
    bytes[2] = static_cast<std::uint8_t>((bytes[2] & ~0x01) | (query[2] & 0x01));  // RD
    bytes[3] = static_cast<std::uint8_t>((bytes[3] & ~0x10) | (query[3] & 0x10));  // CD
    // Each TTL is written big-endian as two 16-bit halves; 300 = 0x0000012C becomes 00 00 01 2C.
    for (std::uint16_t at : entry.ttl_offsets) {
        Write_16(bytes + at, static_cast<std::uint16_t>(ttl >> 16));
        Write_16(bytes + at + 2, static_cast<std::uint16_t>(ttl));
    }
    Append_Client_Opt(out.bytes, request);
    bytes = out.bytes.data();
    out.rcode = entry.rcode;
    // The flags are bytes 2-3, read after RD and CD have been patched.
    out.flags = Read_16(out.bytes, 2);
    return out;
}

// The order of checks decides the class. NOERROR with answers is a success even when an SOA is
// present. An SOA with NOERROR is no data, and an SOA with NXDOMAIN is a name error. SERVFAIL and
// NOTIMP are server errors. NOERROR with NS records and no answers is a delegation. Any other
// NOERROR is a success. NXDOMAIN without an SOA falls to other.
Reply_Type Classify(const ldns_pkt* reply) {
    std::uint16_t code = Rcode_Of(reply);
    bool soa = false;
    std::size_t ns = 0;
    const ldns_rr_list* authority = ldns_pkt_authority(reply);
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(authority); ++i) {
        ldns_rr_type type = ldns_rr_get_type(ldns_rr_list_rr(authority, i));
        if (type == LDNS_RR_TYPE_SOA) {
            soa = true;
        } else if (type == LDNS_RR_TYPE_NS) {
            ++ns;
        }
    }
    bool answers = ldns_rr_list_rr_count(ldns_pkt_answer(reply)) > 0;
    if (code == rcode::k_noerror && answers) {
        return Reply_Type::no_error;
    }
    if (soa && code == rcode::k_noerror) {
        return Reply_Type::no_data;
    }
    if (soa && code == rcode::k_nxdomain) {
        return Reply_Type::name_error;
    }
    if (code == rcode::k_servfail || code == rcode::k_notimp) {
        return Reply_Type::server_error;
    }
    if (ns > 0 && code == rcode::k_noerror) {
        return Reply_Type::delegation;
    }
    if (code == rcode::k_noerror) {
        return Reply_Type::no_error;
    }
    return Reply_Type::other;
}

// Only successes, name errors and no-data replies are measured; all other types, and replies
// without records, get 5 s. The result is the least TTL over all three sections, capped at 3600.
// For denials, an SOA's seventh field also counts: an NXDOMAIN whose SOA has TTL 900 and minimum
// 300 gives 300.
std::chrono::seconds Minimal_Ttl(const ldns_pkt* reply, Reply_Type type) {
    if (type != Reply_Type::no_error && type != Reply_Type::name_error &&
        type != Reply_Type::no_data) {
        return k_minimal_default_ttl;
    }
    const ldns_rr_list* lists[] = {ldns_pkt_answer(reply), ldns_pkt_authority(reply),
                                   ldns_pkt_additional(reply)};
    std::size_t total = 0;
    std::uint32_t least = static_cast<std::uint32_t>(k_maximum_default_ttl.count());
    for (const ldns_rr_list* list : lists) {
        for (std::size_t i = 0; i < ldns_rr_list_rr_count(list); ++i) {
            const ldns_rr* rr = ldns_rr_list_rr(list, i);
            ++total;
            least = std::min(least, ldns_rr_ttl(rr));
            if (type != Reply_Type::no_error && ldns_rr_get_type(rr) == LDNS_RR_TYPE_SOA &&
                ldns_rr_rd_count(rr) == 7) {
                least = std::min(least, ldns_rdf2native_int32(ldns_rr_rdf(rr, 6)));
            }
        }
    }
    if (total == 0) {
        return k_minimal_default_ttl;
    }
    return std::chrono::seconds(least);
}

// Successes and denials live in two stores with separate capacities.
Cache::Cache(Cache_Config config, Next next, const Clock& clock)
    : config_(std::move(config)),
      next_(next),
      clock_(clock),
      success_(config_.success_capacity),
      denial_(config_.denial_capacity) {}

// Queries outside the configured zones go straight to the next handler. The key includes the DO
// and CD bits, so one name asked with different bits is cached separately. The success store is
// searched first.
void Cache::Serve(const Request_Ptr& request, Reply_Handler done) {
    if (Match_Zone(request->name, config_.zones).empty()) {
        next_.Serve(request, std::move(done));
        return;
    }
    // One key buffer per thread: a hit needs no string of its own.
    thread_local std::string key;
    Write_Key(key, request->name, request->type, request->klass, request->do_bit, request->cd_bit);
    auto now = clock_.Now();
    std::shared_ptr<const Entry> entry = success_.Find(key, now);
    if (!entry) {
        entry = denial_.Find(key, now);
    }
    if (entry) {
        long left = entry->Remaining(now);
        // A negative remaining time is sent as TTL 0.
        auto ttl = static_cast<std::uint32_t>(left > 0 ? left : 0);
        // The wire fast path is tried first, and Hit_Message handles anything it declines.
        if (std::optional<Wire_Reply> wire = Hit_Wire(*entry, *request, ttl)) {
            done(Reply::Wire(std::move(*wire)));
        } else {
            done(Reply::Answer(Hit_Message(*entry, *request, ttl)));
        }
        return;
    }
    // The key is copied into the callback because the thread_local buffer is reused by the next
    // request on this thread before this reply arrives.
    next_.Serve(request, [this, request, key = std::string(key),
                          done = std::move(done)](Reply reply) mutable {
        // A written reply that Take_Written declines is parsed into a message, so Take can still
        // cache it and cap its TTLs. A failed parse leaves no message, and the check below skips
        // it.
        if (reply.kind() == Reply::Kind::written && !Take_Written(*request, key, reply.written())) {
            reply = Reply::Answer(Parse_Message(reply.written().bytes));
        }
        if (reply.is_answer() && reply.message() != nullptr) {
            Take(*request, key, reply.message());
        }
        done(std::move(reply));
    });
}

// Picks the duration by type. Denials are clamped between denial_min_ttl and denial_ttl, and
// server errors get servfail_ttl as it is. Everything else is clamped between success_min_ttl and
// success_ttl; with 5 and 3600, an answer with TTL 2 is kept for 5 s.
void Cache::Take(const Request& request, const std::string& key, ldns_pkt* reply) {
    Reply_Type type = Classify(reply);
    std::chrono::seconds ttl = Minimal_Ttl(reply, type);
    std::chrono::seconds duration;
    if (type == Reply_Type::name_error || type == Reply_Type::no_data) {
        duration = Bound(ttl, config_.denial_min_ttl, config_.denial_ttl);
    } else if (type == Reply_Type::server_error) {
        duration = config_.servfail_ttl;
    } else {
        duration = Bound(ttl, config_.success_min_ttl, config_.success_ttl);
    }
    auto seconds = static_cast<std::uint32_t>(duration.count());

    // Replies are not cached when they are of type other, truncated, not a standard query, a zone
    // transfer, zero-length, or answer another question. Delegations go to the success store.
    bool cacheable = type != Reply_Type::other && !ldns_pkt_tc(reply) &&
                     ldns_pkt_get_opcode(reply) == LDNS_PACKET_QUERY &&
                     request.type != LDNS_RR_TYPE_AXFR && request.type != LDNS_RR_TYPE_IXFR &&
                     seconds > 0 && Same_Question(request, reply);
    if (cacheable) {
        std::shared_ptr<Entry> entry = Make_Entry(request, reply, seconds, clock_.Now());
        bool denial = type == Reply_Type::name_error || type == Reply_Type::no_data ||
                      type == Reply_Type::server_error;
        (denial ? denial_ : success_).Insert(key, std::move(entry));
    }
    // Every reply leaves with the capped TTL, cached or not.
    Set_Ttls(ldns_pkt_answer(reply), seconds);
    Set_Ttls(ldns_pkt_authority(reply), seconds);
    Set_Ttls(ldns_pkt_additional(reply), seconds);
}

// Takes a reply that is already in wire form, with known TTL offsets. It returns false and leaves
// the bytes untouched unless all of these hold: the rcode's low bits are 0, there is one question,
// there are no authority or additional records, and the answer count equals the number of offsets.
// When it returns true, the TTLs have been capped in place.
bool Cache::Take_Written(const Request& request, const std::string& key, Written_Answer& written) {
    std::vector<std::uint8_t>& bytes = written.bytes;
    auto count = [&](std::size_t at) { return unsigned{Read_16(bytes, at)}; };
    if (bytes.size() < 12 || (bytes[3] & 0x0F) != 0 || count(4) != 1 || count(8) != 0 ||
        count(10) != 0 || count(6) != written.ttl_offsets.size()) {
        return false;
    }
    // Classed as Classify and Minimal_Ttl class the same message: NOERROR, so a success; the
    // smallest TTL of the records, 5 s without any.
    std::chrono::seconds ttl = k_minimal_default_ttl;
    if (!written.ttl_offsets.empty()) {
        auto least = static_cast<std::uint32_t>(k_maximum_default_ttl.count());
        for (std::uint16_t at : written.ttl_offsets) {
            // An offset whose four TTL bytes run past the end rejects the reply before anything is
            // changed.
            if (at + 4u > bytes.size()) {
                return false;
            }
            least = std::min(least, Read_32(bytes, at));
        }
        ttl = std::chrono::seconds(least);
    }
    auto seconds = static_cast<std::uint32_t>(
        Bound(ttl, config_.success_min_ttl, config_.success_ttl).count());

    const std::vector<std::uint8_t>& query = request.wire;
    // The question is compared with the query byte for byte, so a reply whose question differs in
    // case is not cached. A question_end of 0 means the request has no indexed question.
    bool same_question =
        request.question_end != 0 && bytes.size() >= request.question_end &&
        std::equal(query.begin() + 12,
                   query.begin() + static_cast<std::ptrdiff_t>(request.question_end),
                   bytes.begin() + 12);
    // Bit 0x02 of byte 2 is TC, and 0x78 is the opcode.
    bool cacheable = (bytes[2] & 0x02) == 0 && (bytes[2] & 0x78) == 0 &&
                     request.type != LDNS_RR_TYPE_AXFR && request.type != LDNS_RR_TYPE_IXFR &&
                     seconds > 0 && same_question;
    if (cacheable) {
        auto entry = std::make_shared<Entry>();
        entry->stored = clock_.Now();
        entry->ttl = seconds;
        entry->authenticated_data = (bytes[3] & 0x20) != 0;
        entry->recursion_available = (bytes[3] & 0x80) != 0;
        entry->records_in_wire = true;
        entry->wire = bytes;
        // Only the stored copy gets the AA bit; the outgoing reply keeps its own bit.
        entry->wire[2] |= 0x04;  // served from the cache: authoritative, as Hit_Message writes
        // Index_Wire rebuilds question_end and the TTL offsets from the copied bytes. If it fails,
        // the reply is simply not cached.
        if (Index_Wire(*entry)) {
            success_.Insert(key, std::move(entry));
        }
    }
    // Every reply leaves with the capped TTL, cached or not.
    for (std::uint16_t at : written.ttl_offsets) {
        // The capped TTL is written big-endian in two halves, as Hit_Wire writes it.
        Write_16(bytes.data() + at, static_cast<std::uint16_t>(seconds >> 16));
        Write_16(bytes.data() + at + 2, static_cast<std::uint16_t>(seconds));
    }
    return true;
}

// Removes entries by name from both stores; duplicate names collapse in the set.
void Cache::Drop(const std::vector<std::string>& names) {
    std::unordered_set<std::string> set(names.begin(), names.end());
    success_.Drop_Names(set);
    denial_.Drop_Names(set);
}

}  // namespace velkor::server::cache
