// Durations written as in the Go language: "1000ms", "1s", "1m30s", "0.5s", "0".
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace velkor::server {

// Units ns, us (or µs), ms, s, m, h; fractions allowed; a sign allowed; "0" alone needs no unit.
// Nothing for any other text or an overflow.
std::optional<std::chrono::nanoseconds> Parse_Duration(std::string_view text);

}  // namespace velkor::server
