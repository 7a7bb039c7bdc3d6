// Go-style duration parsing.
#include "config/duration.h"

#include <cstdint>
#include <limits>

namespace velkor::server {

namespace {

struct Unit {
    std::string_view name;
    std::int64_t nanoseconds;
};

constexpr Unit k_units[] = {
    {"ns", 1},
    {"us", 1'000},
    {"\xC2\xB5s", 1'000},  // micro sign
    {"\xCE\xBCs", 1'000},  // Greek small mu
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
};

bool Is_Digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::chrono::nanoseconds> Parse_Duration(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text == "0") {
        return std::chrono::nanoseconds(0);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
    std::int64_t total = 0;
    while (!text.empty()) {
        // The integer digits.
        std::int64_t whole = 0;
        bool digits = false;
        while (!text.empty() && Is_Digit(text[0])) {
            int d = text[0] - '0';
            if (whole > (k_max - d) / 10) {
                return std::nullopt;
            }
            whole = whole * 10 + d;
            digits = true;
            text.remove_prefix(1);
        }
        // Fraction, kept as numerator over a power of ten.
        std::int64_t fraction = 0;
        std::int64_t scale = 1;
        if (!text.empty() && text[0] == '.') {
            text.remove_prefix(1);
            while (!text.empty() && Is_Digit(text[0])) {
                if (scale < 1'000'000'000'000'000) {
                    fraction = fraction * 10 + (text[0] - '0');
                    scale *= 10;
                }
                digits = true;
                text.remove_prefix(1);
            }
        }
        if (!digits) {
            return std::nullopt;
        }
        const Unit* unit = nullptr;
        for (const Unit& candidate : k_units) {
            // Longest match first matters only for "m" against "ms": check "ms" before "m".
            if (text.starts_with(candidate.name) &&
                (unit == nullptr || candidate.name.size() > unit->name.size())) {
                unit = &candidate;
            }
        }
        if (unit == nullptr) {
            return std::nullopt;
        }
        text.remove_prefix(unit->name.size());
        if (whole > k_max / unit->nanoseconds) {
            return std::nullopt;
        }
        std::int64_t value = whole * unit->nanoseconds;
        // fraction/scale of a unit; scale <= 1e18 and nanoseconds <= 3.6e12, so go through
        // long double to keep it exact enough and free of overflow.
        value += static_cast<std::int64_t>(static_cast<long double>(fraction) *
                                           static_cast<long double>(unit->nanoseconds) /
                                           static_cast<long double>(scale));
        if (value < 0 || total > k_max - value) {
            return std::nullopt;
        }
        total += value;
    }
    return std::chrono::nanoseconds(negative ? -total : total);
}

}  // namespace velkor::server
