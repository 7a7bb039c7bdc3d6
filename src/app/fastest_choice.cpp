// The choice among sampled candidates: speed tests down the ranking, then the apply order.
#include "app/fastest_choice.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velkor {

Choice_Settings Parse_Choice_Settings(const std::string& recheck_seconds,
                                      const std::string& prefer_ipv6,
                                      const std::string& minimum_speed_mbps) {
    Choice_Settings settings;
    int seconds = 0;
    const char* end = recheck_seconds.data() + recheck_seconds.size();
    // from_chars must consume the whole text. An empty text, "60 " or "+5" leaves the default of
    // 60, and a negative number such as "-5" is clamped to 0.
    if (const auto [at, error] = std::from_chars(recheck_seconds.data(), end, seconds);
        error == std::errc() && at == end) {
        settings.recheck_seconds = std::max(seconds, 0);
    }
    // Only the exact text "1" turns the preference on.
    settings.prefer_ipv6 = prefer_ipv6 == "1";
    double mbps = 0;
    end = minimum_speed_mbps.data() + minimum_speed_mbps.size();
    if (const auto [at, error] = std::from_chars(minimum_speed_mbps.data(), end, mbps);
        error == std::errc() && at == end && std::isfinite(mbps) && mbps > 0) {
        settings.minimum_mbps = mbps;
    }
    return settings;
}

std::string Finalist_Figures(const Finalist& finalist, bool chinese,
                             const std::string& failed_word) {
    const Latency_Summary& summary = finalist.candidate.summary;
    const std::string median =
        (chinese ? "延迟中位数 " : "median ") + std::to_string(summary.Median_Ms()) + " ms";
    // Without a speed test the figures are the median and its spread. With one, the speed comes
    // first, followed by the median.
    if (!finalist.speed) {
        return median + " ±" + std::to_string(summary.Spread_Ms());
    }
    return Speed_Text(*finalist.speed, failed_word) + ", " + median;
}

double Mebibits_Per_Second(double bytes_per_second) {
    // Example: 262144 bytes per second times 8 is 2097152 bits, and divided by 1048576 that gives
    // 2.
    return bytes_per_second * 8 / (1024.0 * 1024.0);
}

bool More_Speed_Tests(const std::vector<Finalist>& finalists, std::size_t tested,
                      double minimum_mbps) {
    // Tests end at the end of the ranking or after k_most_finalists, whichever comes first.
    if (tested >= finalists.size() || tested >= static_cast<std::size_t>(k_most_finalists)) {
        return false;
    }
    if (tested < static_cast<std::size_t>(k_finalists)) {
        return true;
    }
    // A minimum of 0 or less makes any working download count as reaching it.
    const auto reached = [minimum_mbps](const Finalist& f) {
        return f.Downloaded() && (minimum_mbps <= 0 ||
                                  Mebibits_Per_Second(f.speed->bytes_per_second) >= minimum_mbps);
    };
    // Only the first `tested` finalists, the ones already tested, are looked at.
    return std::none_of(finalists.begin(), finalists.begin() + static_cast<std::ptrdiff_t>(tested),
                        reached);
}

bool Decided_By_Speed(const std::vector<Finalist>& finalists) {
    return std::any_of(finalists.begin(), finalists.end(),
                       [](const Finalist& f) { return f.Downloaded(); });
}

std::vector<std::size_t> Apply_Order(const std::vector<Finalist>& finalists) {
    std::vector<std::size_t> order(finalists.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    if (!Decided_By_Speed(finalists)) {
        return order;
    }
    // 0: a working download, 1: no speed test, 2: a failed download.
    const auto group = [&](std::size_t i) {
        const Finalist& f = finalists[i];
        return f.Downloaded() ? 0 : (f.speed ? 2 : 1);
    };
    // The stable sort keeps ranking order within groups 1 and 2 and among equally fast downloads.
    // Example: untested, failed, 5 MB/s and 8 MB/s at indices 0 to 3 give the order 3, 2, 0, 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (group(a) != group(b)) {
            return group(a) < group(b);
        }
        return group(a) == 0 &&
               finalists[a].speed->bytes_per_second > finalists[b].speed->bytes_per_second;
    });
    return order;
}

}  // namespace velkor
