// Answers from hosts data.
#include "plugin/hosts/hosts.h"

#include <asio/post.hpp>

#include <optional>
#include <span>

#include "config/zone.h"
#include "util/file_text.h"

namespace velkor::server::hosts {

namespace {

// Builds an IN record with the question's owner copied and lowercased, so answers carry a
// lowercase owner however the name was asked; the caller adds the rdata and puts the record in the
// packet.
ldns_rr* New_Record(const ldns_rr* question, ldns_rr_type type, std::uint32_t ttl) {
    ldns_rr* rr = ldns_rr_new();
    ldns_rdf* owner = ldns_rdf_clone(ldns_rr_owner(question));
    ldns_dname2canonical(owner);
    ldns_rr_set_owner(rr, owner);
    ldns_rr_set_type(rr, type);
    ldns_rr_set_class(rr, LDNS_RR_CLASS_IN);
    ldns_rr_set_ttl(rr, ttl);
    return rr;
}

// One answer record per address, in list order; the rdata length comes from the array size, 4
// bytes for A and 16 for AAAA.
template <typename Bytes>
void Add_Address_Records(ldns_pkt* reply, const ldns_rr* question, ldns_rr_type type,
                         ldns_rdf_type rdf_type, const std::vector<Bytes>& list,
                         std::uint32_t ttl) {
    for (const Bytes& bytes : list) {
        ldns_rr* rr = New_Record(question, type, ttl);
        ldns_rr_push_rdf(rr, ldns_rdf_new_frm_data(rdf_type, bytes.size(), bytes.data()));
        ldns_pkt_push_rr(reply, LDNS_SECTION_ANSWER, rr);
    }
}

// The answer for a listed name written straight into wire bytes: the bytes To_Wire gives for
// the message the ldns path builds (the query's ID, RD and CD, AA set, the question as asked,
// the owners the question name lowercased). Nothing when the name cannot be written so.
std::optional<Written_Answer> Write_Addresses(const Request& request,
                                              const Hosts_Table* const (&tables)[2],
                                              std::uint32_t ttl) {
    const std::vector<std::uint8_t>& query = request.wire;
    // question_end is where the question section ends; the last 4 bytes are QTYPE and QCLASS, and
    // the first 12 are the header, so this span is the QNAME alone. Example: "\x01a\x01b\x00"
    // gives name_end 17 and question_end 21.
    std::size_t name_end = request.question_end - 4;
    std::span<const std::uint8_t> question(query.data() + 12, name_end - 12);
    std::uint8_t owner[255];
    // Only ASCII capitals change; label length bytes are at most 63, below 'A' (65), so they pass
    // through unaltered.
    for (std::size_t i = 0; i < question.size(); ++i) {
        std::uint8_t c = question[i];
        owner[i] = c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
    }
    std::span<const std::uint8_t> owner_name(owner, question.size());

    Written_Answer out;
    std::vector<std::uint8_t>& bytes = out.bytes;
    bytes.reserve(request.question_end + 64);
    // The ID is copied as is. In byte 2 only QR and AA are set, plus RD if the query had it, so
    // the opcode is 0. Byte 3 keeps only CD, so RA, AD and RCODE are zero and the rcode is
    // NOERROR.
    bytes.assign(query.begin(), query.begin() + 4);
    bytes[2] = static_cast<std::uint8_t>(0x80 | 0x04 | (query[2] & 0x01));  // QR, AA, RD
    bytes[3] = static_cast<std::uint8_t>(query[3] & 0x10);                  // CD
    // QDCOUNT 1 and the other three counts 0; ANCOUNT in bytes 6-7 is patched once the records are
    // counted.
    for (std::uint16_t count : {1, 0, 0, 0}) {
        Append_16(bytes, count);
    }
    // Every name goes through names. When it refuses, nothing is returned and Serve builds the
    // same answer with ldns instead.
    Name_Compression names(bytes);
    if (!names.Write(question)) {
        return std::nullopt;
    }
    // QTYPE and QCLASS are copied from the query, so the question echoes what was asked.
    bytes.insert(bytes.end(), query.begin() + static_cast<std::ptrdiff_t>(name_end),
                 query.begin() + static_cast<std::ptrdiff_t>(request.question_end));
    std::uint16_t records = 0;
    // Writes owner, type, class IN, TTL as two 16-bit halves (3600 gives 0x0000 then 0x0E10),
    // RDLENGTH and rdata. It fails once the message passes 65535 bytes, which a 16-bit length
    // cannot carry.
    auto add = [&](std::uint16_t type, const std::uint8_t* data, std::size_t size) {
        if (!names.Write(owner_name)) {
            return false;
        }
        Append_16(bytes, type);
        Append_16(bytes, LDNS_RR_CLASS_IN);
        // Notes where this record's TTL starts, so the TTL can be located later without parsing
        // the message.
        out.ttl_offsets.push_back(static_cast<std::uint16_t>(bytes.size()));
        Append_16(bytes, static_cast<std::uint16_t>(ttl >> 16));
        Append_16(bytes, static_cast<std::uint16_t>(ttl));
        Append_16(bytes, static_cast<std::uint16_t>(size));
        bytes.insert(bytes.end(), data, data + size);
        ++records;
        return bytes.size() <= 65535;
    };
    // The file table comes first, then the inline one. A name in both gets the addresses of both,
    // and an address in both is written twice.
    for (const Hosts_Table* t : tables) {
        auto found = t->by_name.find(request.name);
        if (found == t->by_name.end()) {
            continue;
        }
        if (request.type == LDNS_RR_TYPE_A) {
            for (const auto& address : found->second.v4) {
                if (!add(LDNS_RR_TYPE_A, address.data(), address.size())) {
                    return std::nullopt;
                }
            }
        } else if (request.type == LDNS_RR_TYPE_AAAA) {
            for (const auto& address : found->second.v6) {
                if (!add(LDNS_RR_TYPE_AAAA, address.data(), address.size())) {
                    return std::nullopt;
                }
            }
        }
    }
    // The header was written before the records, so the real count goes in here, big-endian.
    // Another type asked for a listed name leaves it 0: NOERROR with an empty answer.
    bytes[6] = static_cast<std::uint8_t>(records >> 8);
    bytes[7] = static_cast<std::uint8_t>(records);
    return out;
}

}  // namespace

// table_ starts empty so Table() is usable before the first Check_File. Inline lines are joined
// with newlines and parsed once; reloads never touch them.
Hosts::Hosts(Hosts_Config config, Next next, asio::io_context& io, const Name_Changes& changes)
    : config_(std::move(config)),
      next_(next),
      changes_(changes),
      table_(std::make_shared<const Hosts_Table>()),
      strand_(asio::make_strand(io)),
      timer_(strand_),
      alive_(std::make_shared<bool>(true)) {
    std::string inline_text;
    for (const std::string& line : config_.inline_lines) {
        inline_text += line + "\n";
    }
    inline_table_ = Parse_Hosts_Text(inline_text, config_.origins);
}

// Callbacks queued on the strand hold a weak pointer to this flag and check it before touching the
// object.
Hosts::~Hosts() {
    *alive_ = false;
}

// The shared_ptr is copied under the lock, so a query keeps the version it got while Check_File
// swaps in a new one.
std::shared_ptr<const Hosts_Table> Hosts::Table() const {
    std::lock_guard lock(mutex_);
    return table_;
}

// The signature is taken before the text is read. A write landing between the two leaves an older
// stored signature, so the next check reads the file again rather than missing the change.
void Hosts::Check_File() {
    std::optional<File_Signature> now = Examine(config_.path);
    if (!now) {
        return;  // gone or unreadable: keep what is in service
    }
    {
        std::lock_guard lock(mutex_);
        if (signature_ && *signature_ == *now) {
            return;
        }
    }
    std::string text;
    // A non-empty result from Read_File_Text means the read failed.
    if (!Read_File_Text(config_.path, text, k_max_hosts_file_size).empty()) {
        return;  // not a regular file, too large or unreadable: keep what is in service
    }
    auto table = std::make_shared<const Hosts_Table>(Parse_Hosts_Text(text, config_.origins));
    std::shared_ptr<const Hosts_Table> before;
    {
        std::lock_guard lock(mutex_);
        before = table_;
        table_ = table;
        signature_ = now;
    }
    // The comparison runs outside the lock on the two immutable tables; listeners hear only when
    // something differs.
    std::vector<std::string> changed = Changed_Names(*before, *table);
    if (!changed.empty()) {
        changes_.Publish(changed);
    }
}

// The first load happens here, synchronously. With reload at zero there is neither timer nor
// watch. The watch only adds quicker checks beside the timer, so when it cannot start the timer
// alone keeps the file fresh.
void Hosts::Start() {
    Check_File();
    if (config_.reload.count() <= 0) {
        return;
    }
    Arm_Timer();
    std::weak_ptr<bool> alive = alive_;
    watch_ = std::make_shared<File_Watch>(strand_, config_.path, [this, alive] {
        if (auto live = alive.lock(); live && *live) {
            Check_File();
        }
    });
    if (!watch_->Start()) {
        watch_.reset();
    }
}

void Hosts::Stop() {
    // timer_ is only used on the strand, so the cancel is posted there; the weak pointer keeps it
    // from running after destruction.
    asio::post(strand_, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            timer_.cancel();
        }
    });
    if (watch_) {
        watch_->Stop();
    }
}

// The timer is re-armed only after each check, so checks are spaced by reload plus the check's own
// time. A cancel arrives as an error and ends the chain.
void Hosts::Arm_Timer() {
    timer_.expires_after(config_.reload);
    timer_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](const std::error_code& error) {
        auto live = alive.lock();
        if (error || !live || !*live) {
            return;
        }
        Check_File();
        Arm_Timer();
    });
}

// True only when fallthrough is on and either no zones were given or the name falls in one of
// them.
bool Hosts::Fall_Through(const std::string& name) const {
    if (!config_.fallthrough) {
        return false;
    }
    if (config_.fallthrough_zones.empty()) {
        return true;
    }
    return !Match_Zone(name, config_.fallthrough_zones).empty();
}

void Hosts::Serve(const Request_Ptr& request, Reply_Handler done) {
    const std::string& name = request->name;
    // PTR queries are kept even outside the origins, because they are looked up by address, not by
    // zone.
    bool in_zone = !Match_Zone(name, config_.origins).empty();
    if (!in_zone && request->type != LDNS_RR_TYPE_PTR) {
        next_.Serve(request, std::move(done));
        return;
    }
    // Entries are of class IN; a name asked in another class is not found here.
    if (request->klass != LDNS_RR_CLASS_IN) {
        // PTR goes to the next handler without a class check because hosts data cannot answer it
        // here anyway.
        if (request->type == LDNS_RR_TYPE_PTR || Fall_Through(name)) {
            next_.Serve(request, std::move(done));
        } else {
            done(Reply::Failure(rcode::k_servfail));
        }
        return;
    }
    std::shared_ptr<const Hosts_Table> table = Table();
    const Hosts_Table* const tables[] = {table.get(), &inline_table_};

    // A plain query for a name or address: the answer written straight into wire bytes.
    if (request->type != LDNS_RR_TYPE_PTR && request->question_end != 0 &&
        (request->wire[2] & 0x78) == 0) {
        // A name counts as listed only with at least one address in either table; the requested
        // type does not matter.
        bool listed = false;
        for (const Hosts_Table* t : tables) {
            auto found = t->by_name.find(name);
            listed = listed || (found != t->by_name.end() &&
                                (!found->second.v4.empty() || !found->second.v6.empty()));
        }
        if (!listed) {
            if (Fall_Through(name)) {
                next_.Serve(request, std::move(done));
            } else {
                // No SOA to build an NXDOMAIN with: say we cannot resolve it.
                done(Reply::Failure(rcode::k_servfail));
            }
            return;
        }
        // When the wire writer declines, control falls through to the ldns path below, which
        // repeats the lookup.
        if (std::optional<Written_Answer> written =
                Write_Addresses(*request, tables, config_.ttl)) {
            done(Reply::Written(std::move(*written)));
            return;
        }
    }

    const ldns_rr* question = request->question();
    Message reply = Make_Reply(request->Query());
    ldns_pkt_set_aa(reply.get(), true);

    if (request->type == LDNS_RR_TYPE_PTR) {
        // A name that is no reverse name, reverse answers turned off, or no names found all pass
        // the query on. Unlike A and AAAA, a PTR miss here never gets SERVFAIL.
        std::optional<std::string> address = Address_From_Reverse(name);
        std::size_t count = 0;
        if (address && config_.reverse) {
            for (const Hosts_Table* t : tables) {
                auto found = t->by_address.find(*address);
                if (found == t->by_address.end()) {
                    continue;
                }
                for (const std::string& target : found->second) {
                    ldns_rdf* dname = ldns_dname_new_frm_str(target.c_str());
                    if (dname == nullptr) {
                        // A stored name ldns cannot turn into a domain name is skipped rather than
                        // failing the whole answer.
                        continue;
                    }
                    ldns_rr* rr = New_Record(question, LDNS_RR_TYPE_PTR, config_.ttl);
                    ldns_rr_push_rdf(rr, dname);
                    ldns_pkt_push_rr(reply.get(), LDNS_SECTION_ANSWER, rr);
                    ++count;
                }
            }
        }
        if (count == 0) {
            next_.Serve(request, std::move(done));
            return;
        }
        done(Reply::Answer(std::move(reply)));
        return;
    }

    // The ldns path uses the same listed rule as the wire path, so both give the same rcode for
    // the same query.
    bool listed = false;
    for (const Hosts_Table* t : tables) {
        auto found = t->by_name.find(name);
        if (found == t->by_name.end()) {
            continue;
        }
        listed = listed || !found->second.v4.empty() || !found->second.v6.empty();
        if (request->type == LDNS_RR_TYPE_A) {
            Add_Address_Records(reply.get(), question, LDNS_RR_TYPE_A, LDNS_RDF_TYPE_A,
                                found->second.v4, config_.ttl);
        } else if (request->type == LDNS_RR_TYPE_AAAA) {
            Add_Address_Records(reply.get(), question, LDNS_RR_TYPE_AAAA, LDNS_RDF_TYPE_AAAA,
                                found->second.v6, config_.ttl);
        }
    }
    if (!listed) {
        if (Fall_Through(name)) {
            next_.Serve(request, std::move(done));
            return;
        }
        // No SOA to build an NXDOMAIN with: say we cannot resolve it.
        done(Reply::Failure(rcode::k_servfail));
        return;
    }
    // A listed name: its addresses, or NOERROR without an answer for other types.
    done(Reply::Answer(std::move(reply)));
}

}  // namespace velkor::server::hosts
