// An apply of a 50-domain rule on a Hosts_File of 10,000 hand-written lines, beside the bare
// file round trip (read, split, write back through the same replacement); and the export of
// 10,000 active rules, beside a plain join of the same rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_view.h"
#include "hosts/active_rules.h"
#include "hosts/hosts_file.h"
#include "hosts/rule_export.h"

namespace {

using namespace velkor;

// Times, with the benchmark library, two rule operations on large inputs beside bare baselines.
// One is On_Apply_Clicked adding a 50-domain rule to a Hosts_File of 10,000 generated lines,
// versus reading, splitting and writing that file back. The other is Export_Rules in dnsmasq
// format over 10,000 rows of the hosts list, versus copying those rows out and joining them with
// Hosts_Text. All files live in one temporary run directory made on first use and removed at the
// end of main. A reporter keeps each benchmark's real time per iteration, so main can print each
// pair with its ratio.
constexpr int k_hand_written_lines = 10000;
constexpr int k_rule_domains = 50;
constexpr int k_exported_rules = 10000;

// A run directory under the system's temporary folder, removed at exit.
const std::filesystem::path& Run_Directory() {
    // Made once on first use, so every benchmark shares one directory. Failure ends the program
    // because no benchmark could write its file.
    static const std::filesystem::path directory = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velkor-hosts-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        return std::filesystem::path(pattern);
    }();
    return directory;
}

std::filesystem::path Hosts_File() {
    return Run_Directory() / "Velkor_Consoles_DNS.hosts";
}

std::vector<std::string> Hand_Written_Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < k_hand_written_lines; ++i) {
        lines.push_back("10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
                        ".1 host" + std::to_string(i) + ".lan.example.org");
    }
    return lines;
}

std::vector<std::string> Rule_Domains() {
    std::vector<std::string> domains;
    for (int i = 0; i < k_rule_domains; ++i) {
        domains.push_back("dl" + std::to_string(i) + ".game.example");
    }
    return domains;
}

// The file is written once, before the loop, so later iterations apply onto the file the previous
// apply left.
void BM_Apply_Rule(benchmark::State& state) {
    Write_Hosts_File(Hosts_File(), Hand_Written_Lines());
    bench::Bench_View view;
    bench::Silent_Boxes boxes;
    bench::No_Wait wait;
    view.Fill(Control::Listbox_2, Rule_Domains());
    view.Fill(Control::Listbox_1, {"203.0.113.7", "203.0.113.8"});
    const Active_Rules_Context context{view, boxes, wait, Hosts_File(), "Game rule", "", false, {}};
    int round = 0;
    for (auto _ : state) {
        // Rows 0 and 1 alternate, so each apply changes the rule's address and has to rewrite its
        // 50 lines rather than find them already in place.
        view.Select_Candidate(round++ % 2);  // a new address each time: the lines change
        On_Apply_Clicked(context);
    }
    // After all applies the hosts list must hold 10,000 + 50 = 10,050 rows, meaning repeated
    // applies did not pile up rule lines, and no message box may have been shown.
    if (view.Row_Count(Control::hosts_list) != k_hand_written_lines + k_rule_domains ||
        boxes.shown != 0) {
        state.SkipWithError("the apply did not give 10,050 lines");
    }
}

// Rewriting the same rows each iteration keeps the file the same size from one pass to the next.
void BM_File_Round_Trip(benchmark::State& state) {
    Write_Hosts_File(Hosts_File(), Hand_Written_Lines());
    for (auto _ : state) {
        std::vector<std::string> rows = Hosts_Rows(Read_Hosts_Text(Hosts_File()));
        benchmark::DoNotOptimize(Write_Hosts_File(Hosts_File(), rows));
    }
}

std::vector<std::string> Active_Rules() {
    std::vector<std::string> rows;
    for (int i = 0; i < k_exported_rules; ++i) {
        rows.push_back(Rule_Line("203.0.113." + std::to_string(i % 250),
                                 "dl" + std::to_string(i) + ".game.example", "Game rule"));
    }
    return rows;
}

// The result lands in Kept_Clipboard's content, which is read both to stop the work being
// optimised away and for the size check below.
void BM_Export_Rules(benchmark::State& state) {
    bench::Bench_View view;
    view.Fill(Control::hosts_list, Active_Rules());
    bench::Silent_Boxes boxes;
    bench::Kept_Clipboard clipboard;
    for (auto _ : state) {
        Export_Rules(Export_Format::Dnsmasq, view, clipboard, boxes, "EN");
        benchmark::DoNotOptimize(clipboard.content.data());
    }
    // 10,000 × 30 = 300,000 bytes is a floor. An output this short means rows were dropped.
    if (clipboard.content.size() < k_exported_rules * 30u) {
        state.SkipWithError("the export lost rows");
    }
}

// The baseline reads the same first cells Export_Rules has to read, then joins them with
// Hosts_Text.
void BM_Join_Rows(benchmark::State& state) {
    bench::Bench_View view;
    view.Fill(Control::hosts_list, Active_Rules());
    for (auto _ : state) {
        std::vector<std::string> rows;
        for (int row = 0; row < view.Row_Count(Control::hosts_list); ++row) {
            rows.push_back(view.Cell(Control::hosts_list, row, 0));
        }
        std::string text = Hosts_Text(rows);
        benchmark::DoNotOptimize(text.data());
    }
}

BENCHMARK(BM_Apply_Rule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File_Round_Trip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export_Rules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Join_Rows)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time per iteration (ms) for the summary.
class Summary_Reporter : public benchmark::ConsoleReporter {
  public:
    Summary_Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    // Only plain iteration runs are stored. Aggregates are skipped, and a repeated name keeps its
    // last run.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // A benchmark left out by a filter reads as 0, which makes main skip that pair's summary.
    double Time(const std::string& name) const {
        auto found = times_.find(name);
        return found == times_.end() ? 0 : found->second;
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Summary_Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double apply = reporter.Time("BM_Apply_Rule");
    const double round_trip = reporter.Time("BM_File_Round_Trip");
    const double export_time = reporter.Time("BM_Export_Rules");
    const double join = reporter.Time("BM_Join_Rows");
    if (apply > 0 && round_trip > 0) {
        std::printf(
            "apply of %d domains on %d hand-written lines (real time):\n"
            "  Apply                      %8.2f ms (goal: within 50 ms)\n"
            "  file round trip alone      %8.2f ms\n"
            "  ratio apply / round trip   %8.2f\n",
            k_rule_domains, k_hand_written_lines, apply, round_trip, apply / round_trip);
    }
    if (export_time > 0 && join > 0) {
        std::printf(
            "export of %d active rules, dnsmasq format (real time):\n"
            "  Export_Rules               %8.2f ms (goal: within 50 ms)\n"
            "  plain join of the rows     %8.2f ms\n"
            "  ratio export / join        %8.2f\n",
            k_exported_rules, export_time, join, export_time / join);
    }
    // Calling Run_Directory here creates the directory if no benchmark did, and then removes it
    // along with its files.
    std::filesystem::remove_all(Run_Directory());
    benchmark::Shutdown();
    return 0;
}
