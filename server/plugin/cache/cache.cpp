// Caching of replies.
#include "plugin/cache/cache.h"

#include <algorithm>
#include <unordered_set>

#include "config/zone.h"

namespace velkor::server::cache {

namespace {

constexpr std::chrono::seconds k_minimal_default_ttl{5};
constexpr std::chrono::seconds k_maximum_default_ttl{3600};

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
    const ldns_rr_list* question = ldns_pkt_question(reply);
    if (question == nullptr || ldns_rr_list_rr_count(question) != 1) {
        return false;
    }
    const ldns_rr* q = ldns_rr_list_rr(question, 0);
    return ldns_rr_get_type(q) == request.type && ldns_rr_get_class(q) == request.klass &&
           ldns_dname_compare(ldns_rr_owner(q), ldns_rr_owner(request.question())) == 0;
}

}  // namespace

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

Cache::Cache(Cache_Config config, Next next, const Clock& clock)
    : config_(std::move(config)),
      next_(next),
      clock_(clock),
      success_(config_.success_capacity),
      denial_(config_.denial_capacity) {}

void Cache::Serve(const Request_Ptr& request, Reply_Handler done) {
    if (Match_Zone(request->name, config_.zones).empty()) {
        next_.Serve(request, std::move(done));
        return;
    }
    std::string key =
        Make_Key(request->name, request->type, request->klass, request->do_bit, request->cd_bit);
    auto now = clock_.Now();
    std::shared_ptr<const Entry> entry = success_.Find(key, now);
    if (!entry) {
        entry = denial_.Find(key, now);
    }
    if (entry) {
        long left = entry->Remaining(now);
        auto ttl = static_cast<std::uint32_t>(left > 0 ? left : 0);
        Message reply = Make_Reply(request->query.get());
        Set_Rcode(reply.get(), entry->rcode);
        ldns_pkt_set_aa(reply.get(), true);
        ldns_pkt_set_ad(reply.get(), entry->authenticated_data);
        ldns_pkt_set_ra(reply.get(), entry->recursion_available);
        const std::pair<const std::vector<Record>*, ldns_pkt_section> sections[] = {
            {&entry->answer, LDNS_SECTION_ANSWER},
            {&entry->authority, LDNS_SECTION_AUTHORITY},
            {&entry->additional, LDNS_SECTION_ADDITIONAL}};
        for (const auto& [records, section] : sections) {
            for (const Record& record : *records) {
                ldns_rr* copy = ldns_rr_clone(record.get());
                ldns_rr_set_ttl(copy, ttl);
                ldns_pkt_push_rr(reply.get(), section, copy);
            }
        }
        done(Reply::Answer(std::move(reply)));
        return;
    }
    next_.Serve(request,
                [this, request, key = std::move(key), done = std::move(done)](Reply reply) mutable {
                    if (reply.is_answer()) {
                        Take(*request, key, reply.message());
                    }
                    done(std::move(reply));
                });
}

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

    bool cacheable = type != Reply_Type::other && !ldns_pkt_tc(reply) &&
                     ldns_pkt_get_opcode(reply) == LDNS_PACKET_QUERY &&
                     request.type != LDNS_RR_TYPE_AXFR && request.type != LDNS_RR_TYPE_IXFR &&
                     seconds > 0 && Same_Question(request, reply);
    if (cacheable) {
        auto entry = std::make_shared<Entry>();
        entry->stored = clock_.Now();
        entry->ttl = seconds;
        entry->rcode = Rcode_Of(reply);
        entry->authenticated_data = ldns_pkt_ad(reply);
        entry->recursion_available = ldns_pkt_ra(reply);
        entry->answer = Copy_Records(ldns_pkt_answer(reply));
        entry->authority = Copy_Records(ldns_pkt_authority(reply));
        entry->additional = Copy_Records(ldns_pkt_additional(reply));
        for (std::vector<Record>* records :
             {&entry->answer, &entry->authority, &entry->additional}) {
            for (Record& record : *records) {
                ldns_rr_set_ttl(record.get(), seconds);
            }
        }
        bool denial = type == Reply_Type::name_error || type == Reply_Type::no_data ||
                      type == Reply_Type::server_error;
        (denial ? denial_ : success_).Insert(key, std::move(entry));
    }
    // Every reply leaves with the capped TTL, cached or not.
    Set_Ttls(ldns_pkt_answer(reply), seconds);
    Set_Ttls(ldns_pkt_authority(reply), seconds);
    Set_Ttls(ldns_pkt_additional(reply), seconds);
}

void Cache::Drop(const std::vector<std::string>& names) {
    std::unordered_set<std::string> set(names.begin(), names.end());
    success_.Drop_Names(set);
    denial_.Drop_Names(set);
}

}  // namespace velkor::server::cache
