// Loading a 50,000-line catalogue and reading every key: Ini_Text beside inih + unordered_map.
//
// Both parse the same CR LF text; lines stay under inih's 200-byte line limit so that it reads
// every line whole. Ours stores each pair through its index; the peer's handler stores
// section + NUL + key into a std::unordered_map. Then both look up every pair once.
#include <benchmark/benchmark.h>
#include <ini.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalogue/ini_text.h"

namespace {

// Builds one fixed catalogue text and times two ways of loading it and then reading back every
// section and key pair: velkor::Ini_Text, and inih's string parser feeding an unordered_map.
// Catalogue() builds the text and the pair list once, in a function-local static, so both
// benchmarks read the same bytes and the build stays outside every timed loop. Each benchmark adds
// the sizes of the values it finds into a counter passed to DoNotOptimize, so the lookups cannot
// be optimised away. A console reporter keeps each benchmark's adjusted times, and main prints
// them side by side with their ratio.
constexpr int k_sections = 1000;
constexpr int k_keys_per_section = 49;  // plus the section line: 50,000 lines in all

// text is the whole catalogue as parsed. pairs lists each section and key in file order, one per
// key line, so each benchmark makes 1000 × 49 = 49,000 lookups per iteration.
struct Fixture {
    std::string text;
    std::vector<std::pair<std::string, std::string>> pairs;
};

const Fixture& Catalogue() {
    static const Fixture fixture = [] {
        Fixture f;
        for (int s = 0; s < k_sections; ++s) {
            // The section name is stored without brackets, and it contains a space: "Group 0" to
            // "Group 999".
            std::string section = "Group " + std::to_string(s);
            f.text += "[" + section + "]\r\n";
            for (int k = 0; k < k_keys_per_section; ++k) {
                // The first key of each section is ZH. The others are numbers unique across the
                // file because k stays under 100: section 3, k 7 gives 100000 + 300 + 7 = 100307.
                std::string key = k == 0 ? "ZH" : std::to_string(100000 + s * 100 + k);
                // The longer values hold multi-byte UTF-8, pipes, commas and colons after the '=',
                // so each parser has to take everything up to the line end as one value.
                std::string value =
                    k == 0 ? "分组 " + std::to_string(s)
                           : "Rule " + key + "|规则 " + key + "|192.0.2." + std::to_string(k) +
                                 ",198.51.100." + std::to_string(s % 250) +
                                 ",2001:db8::" + std::to_string(k) + "|dl" + key + ".example,cdn" +
                                 key + ".example|Downloads of rule " + key + "|下载|80";
                f.text += key + "=" + value + "\r\n";
                f.pairs.emplace_back(section, key);
            }
        }
        // The closing line starts with '#', which inih skips as a comment by default. It is not
        // counted among the lines reported by main.
        f.text += "#end_velkor\r\n";
        return f;
    }();
    // A function-local static is built once, on first call, and that first call happens outside
    // any timing loop.
    return fixture;
}

// Each iteration builds a fresh Ini_Text, so no state carries over from an earlier pass.
void BM_Ini_Text(benchmark::State& state) {
    const Fixture& f = Catalogue();
    std::size_t found = 0;
    for (auto _ : state) {
        // The copy is made with timing paused, so only parsing and the lookups are measured. The
        // peer reads f.text in place and needs no copy.
        state.PauseTiming();
        std::string text = f.text;  // Load_Text consumes its argument
        state.ResumeTiming();
        velkor::Ini_Text catalogue;
        catalogue.Load_Text(text);
        for (const auto& [section, key] : f.pairs) {
            // A missing key adds whatever Get_Value returns for it. Summing sizes gives the
            // compiler a use for every lookup.
            found += catalogue.Get_Value(section, key).size();
        }
        benchmark::DoNotOptimize(found);
    }
}

using Peer_Map = std::unordered_map<std::string, std::string>;

// Called by inih once per key line with the current section. Returning nonzero tells inih to go on
// parsing, and insert_or_assign keeps the last value when a key repeats.
int Peer_Handler(void* user, const char* section, const char* name, const char* value) {
    auto& map = *static_cast<Peer_Map*>(user);
    std::string key = section;
    // Appended as a char, the NUL stays inside the std::string. It keeps section "ab" + key "c"
    // distinct from "a" + "bc".
    key += '\0';
    key += name;
    map.insert_or_assign(std::move(key), value);
    return 1;
}

void BM_Inih_Unordered_Map(benchmark::State& state) {
    const Fixture& f = Catalogue();
    std::size_t found = 0;
    for (auto _ : state) {
        Peer_Map map;
        // The return value is not checked. A parse error would show only as missing keys, which
        // add 0 to found.
        ini_parse_string(f.text.c_str(), Peer_Handler, &map);
        // One key buffer is reused for every lookup, so its storage grows once per iteration
        // rather than once per pair.
        std::string key;
        for (const auto& [section, name] : f.pairs) {
            key.assign(section);
            key += '\0';
            key += name;
            auto it = map.find(key);
            found += it == map.end() ? 0 : it->second.size();
        }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_Ini_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inih_Unordered_Map)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class Ratio_Reporter : public benchmark::ConsoleReporter {
  public:
    // Colour is used only when stdout is a terminal, so piped output stays plain.
    Ratio_Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    // Only plain iteration runs with at least one iteration are kept. Aggregate rows such as
    // repetition means are skipped, and a later run with the same name replaces an earlier one.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                // In the benchmark's unit (ms).
                times_[run.benchmark_name()] = {run.GetAdjustedRealTime(),
                                                run.GetAdjustedCPUTime()};
            }
        }
        // The runs are then passed on unchanged, so the usual console table still prints.
        ConsoleReporter::ReportRuns(runs);
    }
    struct Times_Of_Run {
        double real = 0;
        double cpu = 0;
    };
    // Keyed by benchmark name. main looks up the two names registered above.
    const std::map<std::string, Times_Of_Run>& Times() const { return times_; }

  private:
    std::map<std::string, Times_Of_Run> times_;
};

}  // namespace

// The summary is printed only when both benchmarks ran with positive peer times. A filter that
// leaves one out therefore prints nothing extra and never divides by zero. The line count is 1000
// × (49 + 1) = 50,000.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Ratio_Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& times = reporter.Times();
    auto ours = times.find("BM_Ini_Text");
    auto peer = times.find("BM_Inih_Unordered_Map");
    if (ours != times.end() && peer != times.end() && peer->second.real > 0 &&
        peer->second.cpu > 0) {
        std::printf(
            "catalogue of %d lines, load and read every key (real time / CPU time):\n"
            "  Ini_Text               %8.2f ms / %8.2f ms\n"
            "  inih + unordered_map   %8.2f ms / %8.2f ms\n"
            "  ratio ours / inih      %8.2f    / %8.2f    (goal: at most 2.00)\n",
            k_sections * (k_keys_per_section + 1), ours->second.real, ours->second.cpu,
            peer->second.real, peer->second.cpu, ours->second.real / peer->second.real,
            ours->second.cpu / peer->second.cpu);
    }
    benchmark::Shutdown();
    return 0;
}
