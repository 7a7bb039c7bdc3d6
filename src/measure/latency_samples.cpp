// The sampled latency check: one worker per row sends that row's samples on a schedule and
// waits for them all at once; the interface thread writes the texts and sorts.
#include "measure/latency_samples.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "measure/icmp_echo.h"
#include "platform/name_resolution.h"
#include "platform/probe_stop.h"
#include "platform/tcp_connections.h"

namespace velkor {

namespace {

using Steady = std::chrono::steady_clock;

// Pieces of Sampled_Delay_Text's result, for example "23 ±4 · 2/10 lost" with lost_word "lost".
constexpr char k_plus_minus[] = "±";
constexpr char k_losses_mark[] = " · ";

// Rounds half up: 1499 us gives 1 and 1500 us gives 2. Callers pass non-negative values, and
// Median_Ms screens out a negative median first.
int Rounded_Ms(std::int64_t us) {
    return static_cast<int>((us + 500) / 1000);
}

// The middle value of `values` (not empty), the mean of the middle two for an even count.
std::int64_t Median(std::vector<std::int64_t> values) {
    // The copy taken by value is sorted. For an even count the mean is rounded half up, so 10 and
    // 15 give 13.
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle] + 1) / 2;
}

}  // namespace

// Shared by the workers and the Latency_Sampling that owns it. The atomics, `stop` and `texts` are
// touched by several threads; the other fields are set before Start launches the workers, except
// `summaries`, where each entry is written by its row's worker.
struct Latency_Sampling::Run {
    Run(std::vector<std::string> addresses_in, Sampling_Options options_in)
        : options(std::move(options_in)), addresses(std::move(addresses_in)) {}

    Sampling_Options options;
    std::vector<std::string> addresses;
    Steady::time_point start;
    // Set by Start to spread_ms / samples; it is both the gap between one row's samples and the
    // window the rows' first sends are spread over.
    std::chrono::microseconds interval{0};
    std::optional<Icmp_Echo_Session> icmp;
    std::atomic<int> next_row{0};
    std::atomic<int> finished{0};
    // Counts every sample once it is settled, failed or given up, for the progress bar;
    // Total_Samples is its goal.
    std::atomic<int> samples_done{0};
    Probe_Stop stop;                         // ends every worker's waits at once
    std::vector<Latency_Summary> summaries;  // each written by its row's worker only
    Posted_Row_Texts texts;
};

namespace {

using Sample_Run = Latency_Sampling::Run;

// The TCP samples of one candidate: connections started at `send_at`, each given up after the
// connection wait; several may be under way at once.
std::vector<std::int64_t> Tcp_Samples(Sample_Run& run, const std::vector<std::uint8_t>& destination,
                                      const std::vector<Steady::time_point>& send_at) {
    const std::size_t count = send_at.size();
    // -1 stays for a sample that failed, was given up or was never sent.
    std::vector<std::int64_t> results(count, -1);
    Tcp_Connections connections(&run.stop);
    const auto limit = std::chrono::milliseconds(k_tcp_connect_timeout_ms);
    // Each settled result is stored under its id, which is its index in send_at as passed to
    // Start, and counts as done once.
    const auto settle = [&](const std::vector<Tcp_Connections::Settled>& settled) {
        for (const Tcp_Connections::Settled& sample : settled) {
            results[sample.id] = sample.round_trip_us;
            ++run.samples_done;
        }
    };
    std::size_t next = 0;
    for (;;) {
        // Read once per turn, so a stop raised during a turn is acted on in the next one.
        const bool stopping = run.stop.Raised();
        Steady::time_point now = Steady::now();
        // Every connection whose send time has come is started, so a late turn catches up by
        // starting several in a row. A Start that fails leaves that sample at -1 but still counts
        // it done.
        while (!stopping && next < count && now >= send_at[next]) {
            if (!connections.Start(destination, run.options.latency.rule_port, next)) {
                ++run.samples_done;
            }
            ++next;
            now = Steady::now();
        }
        // Connections open longer than the connection wait are given up. On a stop, all of them
        // are given up at once through time_point::max.
        settle(connections.Give_Up(stopping ? Steady::time_point::max() : now - limit));
        // Ends when nothing is under way and either every sample was sent or a stop was raised;
        // after a stop, samples never sent stay -1.
        if (connections.Empty() && (stopping || next == count)) {
            break;
        }
        // Wakes at the earlier of the next send time and the moment the oldest open connection
        // reaches the connection wait. Example: next send at +200 ms and the oldest started 900 ms
        // ago gives a wake at +100 ms.
        Steady::time_point due = next < count ? send_at[next] : Steady::time_point::max();
        if (const auto oldest = connections.Oldest_Start()) {
            due = std::min(due, *oldest + limit);
        }
        settle(connections.Wait_Until(due));
    }
    return results;
}

// The samples of one candidate in the run's checking mode.
std::vector<std::int64_t> Samples_Of(Sample_Run& run, const std::string& address,
                                     const std::vector<Steady::time_point>& send_at) {
    const bool icmp = run.options.latency.checking_mode == "ICMP";
    std::optional<std::vector<std::uint8_t>> destination;
    // Only in ICMP mode, and only for a text without ':', is a host name resolved. Every other
    // text goes through Probe_Destination, which resolves no host names for IPv4.
    const auto v4_by_name = icmp && address.find(':') == std::string::npos
                                ? Resolve_First_Ipv4(address)  // an echo may go to a host name
                                : std::nullopt;
    if (v4_by_name) {
        destination.emplace(v4_by_name->begin(), v4_by_name->end());
    } else {
        destination = Probe_Destination(address);
    }
    // Without a destination every sample is -1 and all are counted done at once, so the progress
    // still reaches its total.
    if (!destination) {
        run.samples_done += static_cast<int>(send_at.size());
        return std::vector<std::int64_t>(send_at.size(), -1);
    }
    if (!icmp) {
        return Tcp_Samples(run, *destination, send_at);
    }
    // One call sends the whole series and waits up to the echo wait for each reply. Its samples
    // count as done only when the call returns.
    std::vector<std::int64_t> results =
        run.icmp->Echo_Series_Us(*destination, send_at, k_icmp_echo_timeout_ms, &run.stop);
    run.samples_done += static_cast<int>(send_at.size());
    return results;
}

void Sample_Row(Sample_Run& run, int row) {
    run.texts.Post(row, run.options.latency.texts.process);
    const int rows = static_cast<int>(run.addresses.size());
    // Rows start spread over one sample interval, so that a thousand of them do not all send at
    // the same moment; a worker that starts late begins at once.
    const Steady::time_point planned = run.start + run.interval * row / std::max(rows, 1);
    const Steady::time_point first = std::max(planned, Steady::now());
    std::vector<Steady::time_point> send_at;
    // Samples go one interval apart from `first`. `samples` is at least 1 here, because Start has
    // written it back.
    for (int k = 0; k < run.options.samples; ++k) {
        send_at.push_back(first + run.interval * k);
    }
    const std::string& address = run.addresses[static_cast<std::size_t>(row)];
    const std::vector<std::int64_t> samples = Samples_Of(run, address, send_at);
    Latency_Summary& summary = run.summaries[static_cast<std::size_t>(row)];
    summary = Summarise_Samples(samples);
    // After a stop the summary is still kept but no result text is posted, so the row shows
    // Process until the owner rewrites it; the row still counts as finished.
    if (!run.stop.Raised()) {
        run.texts.Post(row, Sampled_Delay_Text(summary, run.options));
    }
    run.finished.fetch_add(1);
}

void Sample_Loop(Sample_Run& run) {
    const int rows = static_cast<int>(run.addresses.size());
    // A raised stop ends the loop before the next row is taken. Rows never taken never count as
    // finished, so after a stop Finished can stay false and the owner breaks out on Stopped or its
    // own stop test.
    for (int row = run.next_row.fetch_add(1); row < rows && !run.stop.Raised();
         row = run.next_row.fetch_add(1)) {
        Sample_Row(run, row);
    }
}

}  // namespace

int Latency_Summary::Median_Ms() const {
    // -1 when nothing answered; otherwise at least 1, so a 400 us median shows 1.
    return median_us < 0 ? -1 : std::max(Rounded_Ms(median_us), 1);
}

int Latency_Summary::Spread_Ms() const {
    return Rounded_Ms(spread_us);
}

// Negative samples count as lost. The spread is the mean distance of the answered samples from
// their median, rounded half up. Example: 10000, 12000 and 20000 us have median 12000 and
// distances 10000, so the spread is (10000 + 1) / 3 = 3333 us, shown as 3.
Latency_Summary Summarise_Samples(const std::vector<std::int64_t>& samples_us) {
    Latency_Summary summary;
    summary.sent = static_cast<int>(samples_us.size());
    std::vector<std::int64_t> answered;
    for (const std::int64_t sample : samples_us) {
        if (sample >= 0) {
            answered.push_back(sample);
        }
    }
    summary.lost = summary.sent - static_cast<int>(answered.size());
    // With no answer only sent and lost are set; median_us and spread_us keep the summary's
    // defaults.
    if (answered.empty()) {
        return summary;
    }
    summary.median_us = Median(answered);
    std::int64_t distances = 0;
    for (const std::int64_t sample : answered) {
        distances +=
            sample > summary.median_us ? sample - summary.median_us : summary.median_us - sample;
    }
    const auto count = static_cast<std::int64_t>(answered.size());
    summary.spread_us = (distances + count / 2) / count;
    return summary;
}

std::string Sampled_Delay_Text(const Latency_Summary& summary, const Sampling_Options& options) {
    // The time-out text depends on the mode, as in Run_Latency_Check.
    if (!summary.Answered()) {
        return options.latency.checking_mode == "ICMP" ? options.latency.texts.time_out
                                                       : options.latency.texts.time_out_tcp;
    }
    std::string text = std::to_string(summary.Median_Ms()) + " " + k_plus_minus +
                       std::to_string(summary.Spread_Ms());
    if (summary.lost > 0) {
        text += k_losses_mark + std::to_string(summary.lost) + "/" + std::to_string(summary.sent) +
                " " + options.lost_word;
    }
    return text;
}

void Sort_By_Choice(std::vector<Sampled_Candidate>& candidates) {
    // Lossy candidates are moved below the others only when at least one answered candidate is not
    // lossy; otherwise every answered candidate stays in group 0.
    const bool some_clean = std::any_of(
        candidates.begin(), candidates.end(),
        [](const Sampled_Candidate& c) { return c.summary.Answered() && !c.summary.Lossy(); });
    // Group 0 may be chosen, group 1 answered with too many losses, group 2 never answered.
    const auto group = [some_clean](const Latency_Summary& s) {
        return !s.Answered() ? 2 : (some_clean && s.Lossy() ? 1 : 0);
    };
    // The order is group, then median in shown milliseconds, then losses, then spread in
    // microseconds. The sort is stable, so full ties keep list order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Sampled_Candidate& a, const Sampled_Candidate& b) {
                         const Latency_Summary& x = a.summary;
                         const Latency_Summary& y = b.summary;
                         // Whole milliseconds, as shown: below that, losses and spread decide.
                         return std::make_tuple(group(x), x.Median_Ms(), x.lost, x.spread_us) <
                                std::make_tuple(group(y), y.Median_Ms(), y.lost, y.spread_us);
                     });
}

std::vector<Sampled_Candidate> Choice_Ranking(std::vector<Sampled_Candidate> candidates,
                                              bool prefer_ipv6) {
    // Unanswered candidates are dropped first, so the ranking is empty when nothing answered.
    std::erase_if(candidates, [](const Sampled_Candidate& c) { return !c.summary.Answered(); });
    const auto is_ipv4 = [](const Sampled_Candidate& c) {
        return c.address.find(':') == std::string::npos;
    };
    // Unless IPv6 is preferred, IPv6 candidates (texts holding ':') are dropped whenever any IPv4
    // candidate answered. With prefer_ipv6 both families are ranked together.
    if (!prefer_ipv6 && std::any_of(candidates.begin(), candidates.end(), is_ipv4)) {
        std::erase_if(candidates, [&](const Sampled_Candidate& c) { return !is_ipv4(c); });
    }
    Sort_By_Choice(candidates);
    // When the best candidate is not lossy, every lossy one is dropped.
    if (!candidates.empty() && !candidates.front().summary.Lossy()) {
        std::erase_if(candidates, [](const Sampled_Candidate& c) { return c.summary.Lossy(); });
    }
    return candidates;
}

Latency_Sampling::Latency_Sampling(std::vector<std::string> addresses, Sampling_Options options)
    : run_(std::make_unique<Run>(std::move(addresses), std::move(options))) {
    // One summary per address, in place before any worker writes its row's entry.
    run_->summaries.resize(run_->addresses.size());
}

Latency_Sampling::~Latency_Sampling() {
    // Join empties workers_, so after Join, or when Start ran the loop on the calling thread,
    // nothing is stopped here.
    if (!workers_.empty()) {
        Request_Stop();
        Join();
    }
}

void Latency_Sampling::Start() {
    Run& run = *run_;
    const int rows = static_cast<int>(run.addresses.size());
    // The clamped count is written back so Sample_Row and Total_Samples agree. Example: a spread
    // of 1000 ms over 5 samples gives a 200 ms interval; a negative spread gives 0, and all
    // samples go at once.
    const int samples = std::max(run.options.samples, 1);
    run.options.samples = samples;
    run.interval = std::chrono::milliseconds(std::max(run.options.spread_ms, 0)) / samples;
    const bool icmp = run.options.latency.checking_mode == "ICMP";
    if (icmp) {
        run.icmp.emplace();
        run.icmp->Prepare();
    }
    // Taken after Prepare, so the row spreading counts from the moment workers can start.
    run.start = Steady::now();
    // A TCP worker may hold all of its samples' sockets at once, so the socket room caps the
    // workers. ICMP workers share one session and take no socket allowance.
    const int wanted = rows == 0 ? 0 : Latency_Worker_Count(rows, icmp ? 0 : samples);
    workers_ = Start_Workers(wanted, [&run] { Sample_Loop(run); });
}

bool Latency_Sampling::Finished() const {
    return run_->finished.load() >= static_cast<int>(run_->addresses.size());
}

int Latency_Sampling::Samples_Done() const {
    return run_->samples_done.load();
}

int Latency_Sampling::Total_Samples() const {
    // Clamps as Start does, so the total is right even before Start.
    return static_cast<int>(run_->addresses.size()) * std::max(run_->options.samples, 1);
}

void Latency_Sampling::Request_Stop() {
    Run& run = *run_;
    // TCP waits end through the stop given to Tcp_Connections; ICMP waiters are woken through the
    // session.
    run.stop.Raise();
    if (run.icmp) {
        run.icmp->Wake_All();
    }
}

bool Latency_Sampling::Stopped() const {
    return run_->stop.Raised();
}

void Latency_Sampling::Join() {
    for (std::thread& worker : workers_) {
        worker.join();
    }
    // Cleared so a second Join, or the destructor, does nothing.
    workers_.clear();
}

Posted_Row_Texts& Latency_Sampling::Texts() {
    return run_->texts;
}

std::vector<Sampled_Candidate> Latency_Sampling::Results() const {
    // The summaries are complete only after Join. A row that was never sampled keeps a default
    // summary.
    std::vector<Sampled_Candidate> results;
    for (std::size_t i = 0; i < run_->addresses.size(); ++i) {
        results.push_back({run_->addresses[i], run_->summaries[i]});
    }
    return results;
}

std::optional<std::vector<Sampled_Candidate>> Sample_Addresses(
    const std::vector<std::string>& addresses, const Sampling_Options& options,
    const std::function<bool()>& stop) {
    Latency_Sampling sampling(addresses, options);
    sampling.Start();
    while (!sampling.Finished()) {
        // The stop test runs about every 5 ms. A stop always yields none, even when every row had
        // finished by then.
        if (stop && stop()) {
            sampling.Request_Stop();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(k_latency_poll_ms));
    }
    sampling.Join();
    if (sampling.Stopped()) {
        return std::nullopt;
    }
    return sampling.Results();
}

std::optional<std::vector<Sampled_Candidate>> Run_Latency_Samples(
    Main_Window_View& view, Wait_Service& wait, const Sampling_Options& options,
    const std::function<bool()>& stop_requested) {
    const int rows = std::max(view.Row_Count(Control::Listbox_1), 0);
    std::vector<std::string> addresses;
    // The delay texts from before the run, put back if the run is stopped.
    std::vector<std::string> earlier;
    for (int row = 0; row < rows; ++row) {
        addresses.push_back(view.Cell(Control::Listbox_1, row, k_address_column));
        earlier.push_back(view.Cell(Control::Listbox_1, row, k_delay_column));
    }
    Latency_Sampling sampling(addresses, options);
    view.Set_Progress(0, 100);
    view.Set_Visible(Control::Progress_Bar, true);
    sampling.Start();
    const int total = sampling.Total_Samples();
    while (!sampling.Finished()) {
        wait.Wait_Ms(k_latency_poll_ms);
        // The stop test comes before the texts are written, so a stopped poll writes nothing more.
        if (stop_requested && stop_requested()) {
            sampling.Request_Stop();
            break;
        }
        sampling.Texts().Write_To(view);
        // Percent of samples done, capped at 100; for example 37 of 50 gives 74.
        view.Set_Progress(total == 0 ? 100 : std::min(sampling.Samples_Done() * 100 / total, 100),
                          100);
        wait.Process_Events();
    }
    sampling.Join();
    // Writes the texts posted after the last poll.
    sampling.Texts().Write_To(view);
    view.Set_Progress(100, 100);
    if (sampling.Stopped()) {
        // A stop puts back every delay cell's earlier text, replacing the Process texts of the
        // run.
        for (int row = 0; row < rows; ++row) {
            view.Set_Cell(Control::Listbox_1, row, k_delay_column,
                          earlier[static_cast<std::size_t>(row)]);
        }
        return std::nullopt;
    }

    // The list takes the order of the choice; rows keep their other columns and selection.
    std::vector<Sampled_Candidate> sorted = sampling.Results();
    Sort_By_Choice(sorted);
    std::unordered_map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // emplace keeps the first index of an address, so duplicate rows share one position.
        position.emplace(sorted[i].address, i);
    }
    view.Sort_Rows(Control::Listbox_1, k_address_column,
                   [&position](const std::string& a, const std::string& b) {
                       const auto first = position.find(a);
                       const auto second = position.find(b);
                       // Rows whose address has no position compare as not less than any other
                       // row.
                       return first != position.end() && second != position.end() &&
                              first->second < second->second;
                   });
    return sorted;
}

}  // namespace velkor
