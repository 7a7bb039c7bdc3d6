// The cache handler: serves repeats from stored replies, caps the TTLs of every reply.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/handler.h"
#include "dns/reply.h"
#include "plugin/cache/store.h"
#include "util/clock.h"

namespace velkor::server::cache {

struct Cache_Config {
    std::vector<std::string> zones{"."};
    std::size_t success_capacity = 9984;
    std::chrono::seconds success_ttl{3600};  // cap for answers and delegations
    std::chrono::seconds success_min_ttl{5};
    std::size_t denial_capacity = 9984;
    std::chrono::seconds denial_ttl{1800};  // cap for NXDOMAIN and NODATA
    std::chrono::seconds denial_min_ttl{5};
    std::chrono::seconds servfail_ttl{5};  // 0: SERVFAIL is not cached
};

// How a reply is classed for caching.
enum class Reply_Type { no_error, no_data, name_error, delegation, server_error, other };

Reply_Type Classify(const ldns_pkt* reply);

// The smallest TTL of the reply's records; for NXDOMAIN and NODATA the SOA's minimum counts
// too; 5 s when there is nothing to look at.
std::chrono::seconds Minimal_Ttl(const ldns_pkt* reply, Reply_Type type);

// The entry `reply` (an answer to `request`) is stored as, its TTLs `ttl`.
std::shared_ptr<Entry> Make_Entry(const Request& request, const ldns_pkt* reply, std::uint32_t ttl,
                                  std::chrono::steady_clock::time_point now);

// A cached answer to `request` as a message (before finishing), its TTLs `ttl`.
Message Hit_Message(const Entry& entry, const Request& request, std::uint32_t ttl);

// The finished reply `Finish_Reply` gives for `Hit_Message`, patched from the entry's wire
// form; nothing when the question is spelled differently (the case, a compression pointer),
// when there is no wire form, or when the reply would need truncating.
std::optional<Wire_Reply> Hit_Wire(const Entry& entry, const Request& request, std::uint32_t ttl);

class Cache final : public Handler {
  public:
    // Entries age by `clock`.
    Cache(Cache_Config config, Next next, const Clock& clock);
    std::string_view Name() const override { return "cache"; }
    void Serve(const Request_Ptr& request, Reply_Handler done) override;

    // Forgets every answer for these names (lowercased, fully qualified).
    void Drop(const std::vector<std::string>& names);

  private:
    // What to do with a reply that came from the rest of the chain.
    void Take(const Request& request, const std::string& key, ldns_pkt* reply);
    // The same for an answer written as wire bytes; false when it is not one this can class
    // (NOERROR, answer records only), to be read as a message instead.
    bool Take_Written(const Request& request, const std::string& key, Written_Answer& written);

    Cache_Config config_;
    Next next_;
    const Clock& clock_;
    Store success_;
    Store denial_;
};

}  // namespace velkor::server::cache
