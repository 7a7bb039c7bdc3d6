// Several latency samples per candidate, spread over about a second: the median, the spread
// and the losses of each, shown in the delay column with the median as its leading number.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measure/latency_check.h"
#include "platform/main_window_view.h"
#include "platform/wait.h"

namespace velkor {

inline constexpr int k_default_samples = 5;
// The samples of one candidate are sent evenly over this span, so that one busy moment on the
// way does not decide its figure.
inline constexpr int k_sample_spread_ms = 1000;

// What the samples of one candidate say.
struct Latency_Summary {
    int sent = 0;
    int lost = 0;
    std::int64_t median_us = -1;  // -1 when no sample was answered
    // The spread: the median distance of the answered samples from their median, so that one
    // late sample among five moves neither figure.
    std::int64_t jitter_us = 0;

    bool Answered() const { return median_us >= 0; }
    // Whole milliseconds, rounded; an answer is never shown as 0 (which would sort among the
    // time-outs), so at least 1.
    int Median_Ms() const;
    int Jitter_Ms() const;
};

// `samples_us` holds one round trip per sample in microseconds, -1 for a lost one.
Latency_Summary Summarise_Samples(const std::vector<std::int64_t>& samples_us);

struct Sampling_Options {
    Latency_Options latency;  // checking mode, port, the Process and time-out texts
    int samples = k_default_samples;
    int spread_ms = k_sample_spread_ms;
    std::string lost_word = "lost";  // "42 ±3 · 1/5 lost"
};

// The delay column's text: "42 ±3" without losses, "42 ±3 · 1/5 lost" with some, the time-out
// text of the checking mode when nothing answered.
std::string Sampled_Delay_Text(const Latency_Summary& summary, const Sampling_Options& options);

// Compare_Delay on the leading numbers; between equal ones, fewer losses first, then the
// smaller spread.
int Compare_Sampled_Delay(std::string_view a, std::string_view b);

struct Sampled_Candidate {
    std::string address;
    Latency_Summary summary;
};

// Samples every row of the IP list Listbox_1 (address in column 0) `options.samples` times, all
// rows at once on worker threads, each row's samples spread over `options.spread_ms` and rows
// started a little apart across one sample interval. The interface thread writes the workers'
// texts, moves the progress bar and keeps processing events through `wait` every 5 ms; the window's
// enabled state is left alone. At the end the rows show their summaries and are sorted with
// Compare_Sampled_Delay; the candidates come back in that order. When `stop_requested` turns
// true (it is asked every 5 ms), sampling ends at once, every row gets its earlier delay text
// back, and nothing is returned.
std::optional<std::vector<Sampled_Candidate>> Run_Latency_Samples(
    Main_Window_View& view, Wait_Service& wait, const Sampling_Options& options,
    const std::function<bool()>& stop_requested);

}  // namespace velkor
