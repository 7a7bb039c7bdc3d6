// The choice among a rule's candidates once their delays are sampled: which ones get a speed
// test, and the order in which the winner and the ones after it are tried.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "measure/latency_samples.h"
#include "measure/speed_test.h"

namespace velkor {

// How many candidates of the ranking get a speed test at least, and at most while none of them
// reaches the minimum speed.
inline constexpr int k_finalists = 3;
inline constexpr int k_most_finalists = 5;
// The limit of each of those speed tests.
inline constexpr int k_finalist_speed_test_ms = 3000;

// What the user set for choices (Settings_File).
struct Choice_Settings {
    // An IPv6 candidate may win while IPv4 ones answered.
    bool prefer_ipv6 = false;
    // A download at least this fast ends the speed tests early; 0 for none.
    double minimum_mbps = 0;
    // The applied address of each active rule is probed this often while the DNS service
    // runs; 0 for never.
    int recheck_seconds = 60;
};

// Choice_Settings from the Settings_File's values: Recheck_Seconds (60 when missing or no
// number, 0 or less turns the re-checks off), Prefer_IPv6 ("1" for on), Minimum_Speed_Mbps (a
// decimal number, 0 or no number for none).
Choice_Settings Parse_Choice_Settings(const std::string& recheck_seconds,
                                      const std::string& prefer_ipv6,
                                      const std::string& minimum_speed_mbps);

// One candidate of the ranking with what its speed test gave (none when it had none).
struct Finalist {
    Sampled_Candidate candidate;
    std::optional<Speed_Result> speed;

    bool Downloaded() const { return speed && speed->ok; }
};

// Whether the next candidate of the ranking gets a speed test, with `tested` of them done (the
// first ones of `finalists`): the first three always; then on, up to five, while none reached
// the minimum speed (any working download, when there is no minimum).
bool More_Speed_Tests(const std::vector<Finalist>& finalists, std::size_t tested,
                      double minimum_mbps);

// The order in which candidates are applied (the first whose certificate passes wins): the
// working downloads fastest first, then the candidates without a speed test, then the failed
// downloads, each group in ranking order. When no download worked (or none was made), the
// ranking itself.
std::vector<std::size_t> Apply_Order(const std::vector<Finalist>& finalists);

// Whether the choice was decided by download speed (some download worked).
bool Decided_By_Speed(const std::vector<Finalist>& finalists);

// What the tips line says of a finalist: "median 20 ms ±1" without a speed test, "16 Mbps,
// median 120 ms" (or "<failed_word>: HTTP 403, median ...") with one; Chinese "延迟中位数".
std::string Finalist_Figures(const Finalist& finalist, bool chinese,
                             const std::string& failed_word);

// Megabits per second (mebibits, as the list shows them) of a rate in bytes per second.
double Mebibits_Per_Second(double bytes_per_second);

}  // namespace velkor
