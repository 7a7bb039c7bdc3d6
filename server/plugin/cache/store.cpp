// The sharded answer store.
#include "plugin/cache/store.h"

#include <functional>

namespace velkor::server::cache {

// Elapsed time is truncated to whole seconds. With ttl 30, an entry stored 29.9 s ago has 1 second
// left, and at 30.0 s it has 0, which counts as expired.
long Entry::Remaining(std::chrono::steady_clock::time_point now) const {
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - stored).count();
    return static_cast<long>(ttl) - static_cast<long>(elapsed);
}

std::string Make_Key(std::string_view name, std::uint16_t type, std::uint16_t klass, bool do_bit,
                     bool cd_bit) {
    std::string key;
    Write_Key(key, name, type, klass, do_bit, cd_bit);
    return key;
}

// The key layout is name, NUL, type (2 bytes big-endian), class (2 bytes), then a flags byte with
// DO as 1 and CD as 2. Type 28 becomes the bytes 0x00 0x1C. The reservation of name+6 bytes is the
// exact final size.
void Write_Key(std::string& key, std::string_view name, std::uint16_t type, std::uint16_t klass,
               bool do_bit, bool cd_bit) {
    key.clear();
    key.reserve(name.size() + 6);
    key.append(name);
    key.push_back('\0');
    key.push_back(static_cast<char>(type >> 8));
    key.push_back(static_cast<char>(type & 0xFF));
    key.push_back(static_cast<char>(klass >> 8));
    key.push_back(static_cast<char>(klass & 0xFF));
    key.push_back(static_cast<char>((do_bit ? 1 : 0) | (cd_bit ? 2 : 0)));
}

// A capacity of 0 is raised to 1, so the store can always hold at least one entry.
Store::Store(std::size_t capacity)
    : capacity_(capacity > 0 ? capacity : 1), shards_(k_shard_count) {}

std::size_t Store::Shard_Index(std::string_view key) const {
    // Uses the same hash as the shard maps, reduced modulo 64.
    return Key_Hash{}(key) % k_shard_count;
}

std::shared_ptr<const Entry> Store::Find(std::string_view key,
                                         std::chrono::steady_clock::time_point now) {
    Shard& shard = shards_[Shard_Index(key)];
    std::lock_guard lock(shard.mutex);
    auto found = shard.entries.find(key);
    if (found == shard.entries.end()) {
        return nullptr;
    }
    // Expired entries are removed lazily here on lookup, and the shared count is kept in step.
    if (found->second->Remaining(now) <= 0) {
        shard.entries.erase(found);
        size_.fetch_sub(1, std::memory_order_relaxed);
        return nullptr;
    }
    return found->second;
}

void Store::Evict_One(Shard& shard, std::chrono::steady_clock::time_point now) {
    // Look at a few entries and drop the expired ones among them, else the first. (A sweep of
    // the whole shard on every insert costs more than the cache saves.)
    std::size_t before = shard.entries.size();
    std::size_t looked = 0;
    // Looks at no more than 8 entries from the start of the map and erases the expired ones.
    // `looked` counts every entry seen, whether erased or not.
    for (auto it = shard.entries.begin(); it != shard.entries.end() && looked < 8; ++looked) {
        it = it->second->Remaining(now) <= 0 ? shard.entries.erase(it) : std::next(it);
    }
    // When none of those had expired, the first entry in the map's iteration order is dropped
    // instead.
    if (shard.entries.size() == before) {
        shard.entries.erase(shard.entries.begin());
    }
    // Subtracts however many were removed, which is between 1 and 8.
    size_.fetch_sub(before - shard.entries.size(), std::memory_order_relaxed);
}

void Store::Insert(const std::string& key, std::shared_ptr<const Entry> entry) {
    // Expiry during eviction is judged at the new entry's own store time.
    auto now = entry->stored;
    std::size_t index = Shard_Index(key);
    {
        Shard& shard = shards_[index];
        std::lock_guard lock(shard.mutex);
        auto found = shard.entries.find(key);
        // Replacing an existing key leaves the count unchanged, so no eviction is needed.
        if (found != shard.entries.end()) {
            found->second = std::move(entry);
            return;
        }
        // The capacity counts all shards, but this evicts only from the key's own shard. When that
        // shard is empty, the count can end up one over, which the loop below handles.
        if (size_.load(std::memory_order_relaxed) >= capacity_ && !shard.entries.empty()) {
            Evict_One(shard, now);
        }
        shard.entries.emplace(key, std::move(entry));
        size_.fetch_add(1, std::memory_order_relaxed);
    }
    // Still over: this shard had nothing to give (one lock at a time, so no lock order).
    for (std::size_t i = 1; i < k_shard_count && size_.load(std::memory_order_relaxed) > capacity_;
         ++i) {
        // Visits the other shards in order after this one, evicting one entry at a time until the
        // total is back within capacity.
        Shard& other = shards_[(index + i) % k_shard_count];
        std::lock_guard lock(other.mutex);
        if (!other.entries.empty()) {
            Evict_One(other, now);
        }
    }
}

void Store::Drop_Names(const std::unordered_set<std::string>& names) {
    if (names.empty()) {
        return;
    }
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        for (auto it = shard.entries.begin(); it != shard.entries.end();) {
            // Recovers the name by cutting the key at its first NUL, the separator Write_Key puts
            // after the name.
            std::string name = it->first.substr(0, it->first.find('\0'));
            if (names.contains(name)) {
                it = shard.entries.erase(it);
                size_.fetch_sub(1, std::memory_order_relaxed);
            } else {
                ++it;
            }
        }
    }
}

// Counts under each shard's lock rather than reading `size_`. Because the shards are locked one
// after another, the total may mix different moments.
std::size_t Store::Size() const {
    std::size_t total = 0;
    for (const Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        total += shard.entries.size();
    }
    return total;
}

}  // namespace velkor::server::cache
