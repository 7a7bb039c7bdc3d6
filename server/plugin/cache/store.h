// Cached answers by key, in shards with their own locks, each kind with its capacity.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dns/message.h"

namespace velkor::server::cache {

// One stored reply: its records (TTLs are set when served) and header facts, and the same
// reply in wire form for the question as first asked.
struct Entry {
    std::chrono::steady_clock::time_point stored;
    std::uint32_t ttl = 0;  // seconds from `stored`
    std::uint16_t rcode = 0;
    bool authenticated_data = false;
    bool recursion_available = false;
    std::vector<Record> answer;
    std::vector<Record> authority;
    std::vector<Record> additional;
    // The records are not kept apart but read from `wire` when needed (answers a plugin wrote
    // as wire bytes).
    bool records_in_wire = false;
    // The reply as served to the first asker without an OPT record, ID and TTLs 0 (empty when
    // it could not be written): repeats of the question spelled the same way are served from
    // a copy with the ID, RD and CD bits, TTLs and OPT record patched in.
    std::vector<std::uint8_t> wire;
    std::vector<std::uint16_t> ttl_offsets;  // where each record's TTL sits in `wire`
    std::size_t question_end = 0;            // the question is wire[12, question_end)

    // Seconds left at `now`; 0 or less means expired.
    long Remaining(std::chrono::steady_clock::time_point now) const;
};

// The key of a query: lowercased name, type, class, DO and CD. The name comes first and ends
// with a NUL, so that all keys of a name share a prefix.
std::string Make_Key(std::string_view name, std::uint16_t type, std::uint16_t klass, bool do_bit,
                     bool cd_bit);
// The same written into `key` (its room kept from one query to the next).
void Write_Key(std::string& key, std::string_view name, std::uint16_t type, std::uint16_t klass,
               bool do_bit, bool cd_bit);

class Store {
  public:
    explicit Store(std::size_t capacity);

    std::shared_ptr<const Entry> Find(std::string_view key,
                                      std::chrono::steady_clock::time_point now);
    // A full store (the capacity counts the entries of every shard) drops an entry first:
    // one expired at `entry->stored` if a few looked at show one, else an arbitrary one.
    void Insert(const std::string& key, std::shared_ptr<const Entry> entry);
    // Drops every entry of these names (any type, class and bits).
    void Drop_Names(const std::unordered_set<std::string>& names);
    std::size_t Size() const;

  private:
    // Looks keys up as they are written, without a string of their own.
    struct Key_Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, std::shared_ptr<const Entry>, Key_Hash, std::equal_to<>>
            entries;
    };
    static constexpr std::size_t k_shard_count = 64;
    std::size_t Shard_Index(std::string_view key) const;
    // Drops one entry of a non-empty shard (its lock held).
    void Evict_One(Shard& shard, std::chrono::steady_clock::time_point now);

    std::size_t capacity_;
    std::atomic<std::size_t> size_{0};
    std::vector<Shard> shards_;
};

}  // namespace velkor::server::cache
