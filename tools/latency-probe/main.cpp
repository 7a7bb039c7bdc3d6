// latency-probe: samples each address read from standard input as "Find the fastest" does (all
// at once, several samples each) and prints what the samples say, for comparing systems and
// builds on the same candidates.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "measure/latency_samples.h"

namespace {

constexpr std::string_view k_usage =
    "usage: latency-probe [--mode TCP|ICMP] [--port N] [--samples N] [--spread-ms N] < addresses\n"
    "Prints \"address<TAB>median_us<TAB>lost/sent\" for each line of standard input (median_us\n"
    "-1 when nothing answered), then \"wall_ms<TAB>N\". Defaults: TCP, port 80, 5 samples over\n"
    "1000 ms.\n";

// Accepts a decimal number from 0 to 1,000,000 and nothing after it: "5" is accepted, while "5x",
// "" and "-1" are rejected and leave value untouched.
bool Read_Number(const char* text, int& value) {
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < 0 || number > 1'000'000) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    velkor::Sampling_Options options;
    options.latency.checking_mode = "TCP";
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        const bool has_value = i + 1 < argc;
        // The mode must be exactly "TCP" or "ICMP", so "tcp" gets the usage text.
        if (flag == "--mode" && has_value &&
            (std::strcmp(argv[i + 1], "TCP") == 0 || std::strcmp(argv[i + 1], "ICMP") == 0)) {
            options.latency.checking_mode = argv[++i];
        } else if (flag == "--port" && has_value &&
                   Read_Number(argv[++i], options.latency.rule_port)) {
        } else if (flag == "--samples" && has_value && Read_Number(argv[++i], options.samples)) {
        } else if (flag == "--spread-ms" && has_value &&
                   Read_Number(argv[++i], options.spread_ms)) {
        } else {
            std::fputs(k_usage.data(), stderr);
            return 2;
        }
    }
    std::vector<std::string> addresses;
    for (std::string line; std::getline(std::cin, line);) {
        // Trailing carriage returns and spaces are trimmed and blank lines are dropped. Leading
        // spaces are kept.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (!line.empty()) {
            addresses.push_back(line);
        }
    }
    // The wall time covers only the sampling, not reading the input or printing the results.
    const auto start = std::chrono::steady_clock::now();
    const auto sampled = velkor::Sample_Addresses(addresses, options, nullptr);
    const auto wall = std::chrono::steady_clock::now() - start;
    // An empty result prints nothing and exits with 1.
    if (!sampled) {
        return 1;
    }
    for (const velkor::Sampled_Candidate& candidate : *sampled) {
        // The median is cast to long long to match %lld. Per the usage text, a median of -1 means
        // nothing answered.
        std::printf("%s\t%lld\t%d/%d\n", candidate.address.c_str(),
                    static_cast<long long>(candidate.summary.median_us), candidate.summary.lost,
                    candidate.summary.sent);
    }
    // The total is printed last in whole milliseconds, and duration_cast truncates, so 1999.7 ms
    // prints as 1999.
    std::printf("wall_ms\t%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()));
    return 0;
}
