// The sharded answer store.
#include "plugin/cache/store.h"

#include <functional>

namespace velkor::server::cache {

long Entry::Remaining(std::chrono::steady_clock::time_point now) const {
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - stored).count();
    return static_cast<long>(ttl) - static_cast<long>(elapsed);
}

std::string Make_Key(std::string_view name, std::uint16_t type, std::uint16_t klass, bool do_bit,
                     bool cd_bit) {
    std::string key;
    key.reserve(name.size() + 6);
    key.append(name);
    key.push_back('\0');
    key.push_back(static_cast<char>(type >> 8));
    key.push_back(static_cast<char>(type & 0xFF));
    key.push_back(static_cast<char>(klass >> 8));
    key.push_back(static_cast<char>(klass & 0xFF));
    key.push_back(static_cast<char>((do_bit ? 1 : 0) | (cd_bit ? 2 : 0)));
    return key;
}

Store::Store(std::size_t capacity)
    : shard_capacity_(capacity / k_shard_count > 0 ? capacity / k_shard_count : 1),
      shards_(k_shard_count) {}

Store::Shard& Store::Shard_For(const std::string& key) {
    return shards_[std::hash<std::string>{}(key) % k_shard_count];
}

std::shared_ptr<const Entry> Store::Find(const std::string& key,
                                         std::chrono::steady_clock::time_point now) {
    Shard& shard = Shard_For(key);
    std::lock_guard lock(shard.mutex);
    auto found = shard.entries.find(key);
    if (found == shard.entries.end()) {
        return nullptr;
    }
    if (found->second->Remaining(now) <= 0) {
        shard.entries.erase(found);
        return nullptr;
    }
    return found->second;
}

void Store::Insert(const std::string& key, std::shared_ptr<const Entry> entry) {
    auto now = entry->stored;
    Shard& shard = Shard_For(key);
    std::lock_guard lock(shard.mutex);
    auto found = shard.entries.find(key);
    if (found != shard.entries.end()) {
        found->second = std::move(entry);
        return;
    }
    if (shard.entries.size() >= shard_capacity_) {
        // Full: look at a few entries and drop the expired ones among them, else the first.
        // (A sweep of the whole shard on every insert costs more than the cache saves.)
        std::size_t looked = 0;
        for (auto it = shard.entries.begin(); it != shard.entries.end() && looked < 8; ++looked) {
            it = it->second->Remaining(now) <= 0 ? shard.entries.erase(it) : std::next(it);
        }
        if (shard.entries.size() >= shard_capacity_) {
            shard.entries.erase(shard.entries.begin());
        }
    }
    shard.entries.emplace(key, std::move(entry));
}

void Store::Drop_Names(const std::unordered_set<std::string>& names) {
    if (names.empty()) {
        return;
    }
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        for (auto it = shard.entries.begin(); it != shard.entries.end();) {
            std::string name = it->first.substr(0, it->first.find('\0'));
            it = names.contains(name) ? shard.entries.erase(it) : std::next(it);
        }
    }
}

std::size_t Store::Size() const {
    std::size_t total = 0;
    for (const Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        total += shard.entries.size();
    }
    return total;
}

}  // namespace velkor::server::cache
