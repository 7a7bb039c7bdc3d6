// Reading cache lines.
#include "plugin/cache/setup.h"

#include <charconv>

#include "config/duration.h"
#include "config/zone.h"
#include "plugin/cache/cache.h"

namespace velkor::server::cache {

namespace {

// Accepts only a whole base-10 number that fills the text. It yields nullopt for empty text,
// trailing characters such as "30s", or a value beyond long long. A leading '-' parses, so callers
// check the sign.
std::optional<long long> Whole_Number(const std::string& text) {
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// success|denial CAPACITY [TTL [MINTTL]]
Setup_Error Read_Kind(Dispenser& d, std::size_t& capacity, std::chrono::seconds& ttl,
                      std::chrono::seconds& min_ttl) {
    // Takes one to three arguments from the property's line. TTL and MINTTL are optional and keep
    // their current values when omitted, while the capacity is always set.
    std::vector<std::string> args = d.Remaining_Args();
    if (args.empty() || args.size() > 3) {
        return d.Arg_Err();
    }
    std::optional<long long> count = Whole_Number(args[0]);
    if (!count || *count <= 0) {
        return d.Err("cache capacity must be a positive number: '" + args[0] + "'");
    }
    // The positive check above keeps this cast from wrapping a negative count into a huge size.
    capacity = static_cast<std::size_t>(*count);
    if (args.size() > 1) {
        std::optional<long long> seconds = Whole_Number(args[1]);
        if (!seconds || *seconds <= 0) {
            return d.Err("cache TTL can not be zero or negative: " + args[1]);
        }
        ttl = std::chrono::seconds(*seconds);
    }
    if (args.size() > 2) {
        std::optional<long long> seconds = Whole_Number(args[2]);
        // Unlike the TTL cap, a minimum TTL of 0 is accepted.
        if (!seconds || *seconds < 0) {
            return d.Err("cache min TTL can not be negative: " + args[2]);
        }
        min_ttl = std::chrono::seconds(*seconds);
    }
    return std::nullopt;
}

}  // namespace

Setup_Error Parse_Cache(Dispenser& d, Cache_Config& config) {
    // Steps past the directive's name, so that Remaining_Args yields only the arguments on its
    // line.
    d.Next();
    std::vector<std::string> args = d.Remaining_Args();
    // Clearing the default "." leaves `zones` empty when the line names no zone. Setup reads that
    // as "use the block's zones".
    config.zones.clear();
    std::size_t first_zone = 0;
    if (!args.empty()) {
        // An all-digit argument that Whole_Number rejects can only have overflowed, so it is
        // reported rather than read as a zone name. "-5" parses as a number and is rejected as
        // negative below.
        bool digits = args[0].find_first_not_of("0123456789") == std::string::npos;
        if (digits && !Whole_Number(args[0])) {
            return d.Err("cache TTL is out of range: " + args[0]);
        }
        if (std::optional<long long> ttl = Whole_Number(args[0])) {
            if (*ttl <= 0) {
                return d.Err("cache TTL can not be zero or negative: " + args[0]);
            }
            // One TTL caps both kinds. A later success or denial line in the block that gives its
            // own TTL replaces it, because the block is read after this.
            config.success_ttl = std::chrono::seconds(*ttl);
            config.denial_ttl = std::chrono::seconds(*ttl);
            first_zone = 1;
        }
    }
    for (std::size_t i = first_zone; i < args.size(); ++i) {
        config.zones.push_back(Normalize_Name(args[i]));
    }
    // Each pass reads one property line inside the braces. A repeated property simply overwrites
    // the earlier values.
    while (d.Next_Block()) {
        const std::string property = d.Val();
        if (property == "success") {
            if (auto error = Read_Kind(d, config.success_capacity, config.success_ttl,
                                       config.success_min_ttl)) {
                return error;
            }
        } else if (property == "denial") {
            if (auto error = Read_Kind(d, config.denial_capacity, config.denial_ttl,
                                       config.denial_min_ttl)) {
                return error;
            }
        } else if (property == "servfail") {
            std::vector<std::string> values = d.Remaining_Args();
            if (values.size() != 1) {
                return d.Arg_Err();
            }
            // Unlike the whole-second TTLs, servfail takes a duration with a unit. Zero is allowed
            // and means SERVFAIL is not cached.
            std::optional<std::chrono::nanoseconds> duration = Parse_Duration(values[0]);
            if (!duration || duration->count() < 0) {
                return d.Err("invalid servfail duration: '" + values[0] + "'");
            }
            if (*duration > std::chrono::minutes(5)) {
                return d.Err("caching SERVFAIL responses over 5 minutes is not permitted");
            }
            // duration_cast truncates toward zero, so 1500ms becomes 1 s and 500ms becomes 0,
            // which turns SERVFAIL caching off.
            config.servfail_ttl = std::chrono::duration_cast<std::chrono::seconds>(*duration);
        } else {
            return d.Unknown_Property();
        }
    }
    return std::nullopt;
}

Setup_Error Setup(Dispenser& d, Setup_Context& context) {
    Cache_Config config;
    if (Setup_Error error = Parse_Cache(d, config)) {
        return error;
    }
    // Falls back to the zones of the enclosing server block when the directive named none.
    if (config.zones.empty()) {
        config.zones = context.block.zones;
    }
    Server_Block& block = context.block;
    const Clock& clock = context.clock;
    // The factory keeps its own copy of `config` but captures the block and the clock by
    // reference. Each call builds a fresh Cache in front of `next`.
    block.handlers["cache"] = [config, &block, &clock](Next next) {
        auto cache = std::make_unique<Cache>(config, next, clock);
        Cache* raw = cache.get();
        // Subscribes this cache to the block's name changes, so that cached answers for a changed
        // name are dropped by Drop.
        block.name_changes.Listen(
            [raw](const std::vector<std::string>& names) { raw->Drop(names); });
        return cache;
    };
    return std::nullopt;
}

}  // namespace velkor::server::cache
