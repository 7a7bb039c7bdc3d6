// Several latency samples per candidate, spread over about a second: the median, the spread
// and the losses of each, kept as numbers; the delay column shows a text made from them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
    // The spread: the mean distance of the answered samples from their median. A stall shows
    // in it (two stalls of 300 ms among five samples of 40 ms give about ±100), while the
    // median stays what most samples say.
    std::int64_t spread_us = 0;

    bool Answered() const { return median_us >= 0; }
    // Lost more than a fifth of its samples: such a candidate is chosen only when no candidate
    // with fewer losses answered.
    bool Lossy() const { return lost * 5 > sent; }
    // Whole milliseconds, rounded; an answer is never shown as 0 (which would sort among the
    // time-outs), so at least 1.
    int Median_Ms() const;
    int Spread_Ms() const;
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

struct Sampled_Candidate {
    std::string address;
    Latency_Summary summary;
};

// The order of the choice: candidates that answered without losing more than a fifth of their
// samples first (when there are any), by median delay, then losses, then spread; then the
// other answered ones by the same keys; candidates that never answered last. Stable.
void Sort_By_Choice(std::vector<Sampled_Candidate>& candidates);

// The candidates a choice may take, in the order of Sort_By_Choice: only IPv4 addresses when one
// answered and `prefer_ipv6` is off (many consoles' home networks have no IPv6 route); among
// those, every answered one that is not lossy (all of them when each is lossy).
std::vector<Sampled_Candidate> Choice_Ranking(std::vector<Sampled_Candidate> candidates,
                                              bool prefer_ipv6);

// One run of samples over a list of addresses on worker threads; nothing in it touches a
// window. Start, then look at Finished and the posted texts from any one thread, then Join.
class Latency_Sampling {
  public:
    Latency_Sampling(std::vector<std::string> addresses, Sampling_Options options);
    ~Latency_Sampling();  // stops and joins a run still going
    Latency_Sampling(const Latency_Sampling&) = delete;
    Latency_Sampling& operator=(const Latency_Sampling&) = delete;

    void Start();
    bool Finished() const;
    // Samples sent and settled so far, of Total_Samples.
    int Samples_Done() const;
    int Total_Samples() const;
    // Ends the run at once (any thread); the summaries are then incomplete.
    void Request_Stop();
    bool Stopped() const;
    void Join();
    // The delay texts the workers posted for the rows (index = position in the addresses).
    Posted_Row_Texts& Texts();
    // After Join: one summary per address, in the order given.
    std::vector<Sampled_Candidate> Results() const;

    // The shared state of the workers.
    struct Run;

  private:
    std::unique_ptr<Run> run_;
    std::vector<std::thread> workers_;
};

// Samples every address and waits for all of them on the calling thread (no window); nothing
// when `stop` turns true first (it is asked every 5 ms).
std::optional<std::vector<Sampled_Candidate>> Sample_Addresses(
    const std::vector<std::string>& addresses, const Sampling_Options& options,
    const std::function<bool()>& stop);

// Samples every row of the IP list Listbox_1 (address in column 0) `options.samples` times, all
// rows at once on worker threads, each row's samples spread over `options.spread_ms` and rows
// started a little apart across one sample interval. The interface thread writes the workers'
// texts, moves the progress bar and keeps processing events through `wait` every 5 ms; the
// window's enabled state is left alone. At the end the rows are put in the order of
// Sort_By_Choice and the candidates come back in that order. When `stop_requested` turns true
// (it is asked every 5 ms), sampling ends at once, every row gets its earlier delay text back,
// and nothing is returned.
std::optional<std::vector<Sampled_Candidate>> Run_Latency_Samples(
    Main_Window_View& view, Wait_Service& wait, const Sampling_Options& options,
    const std::function<bool()>& stop_requested);

}  // namespace velkor
