// Keeping the applied addresses fastest while the DNS service runs: the applied address of
// every active rule is probed in the background every Recheck_Seconds, and one that lost every
// probe of two checks in a row is replaced by the best answering candidate of its rule, chosen
// as Find the fastest chooses.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/fastest_choice.h"
#include "catalogue/rule_catalogue.h"
#include "platform/clock.h"
#include "platform/timer.h"

namespace velkor {

// Probes per check of an applied address.
inline constexpr int k_recheck_probes = 3;
// Checks in a row that must lose every probe before the address is replaced.
inline constexpr int k_recheck_misses = 2;
// How often the timer looks whether a check is due or has finished.
inline constexpr int k_recheck_tick_ms = 1000;

// One rule of the Hosts_File as the tool wrote it: its name (the lines' comment), the address
// of its first line and its domains.
struct Applied_Rule {
    std::string name;
    std::string address;
    std::vector<std::string> domains;
};

// The rules of the tool's lines ("address \tdomain \t#name"), in order of their first line;
// hand-written lines without such a comment belong to none.
std::vector<Applied_Rule> Applied_Rules(const std::vector<std::string>& rows);

// What a replacement search for one rule found.
struct Replacement {
    std::string rule_name;
    std::string old_address;
    std::optional<Finalist> winner;   // none: no candidate answered, or none passed the certificate
    bool certificate_failed = false;  // candidates answered, but no certificate named the site
};

class Choice_Recheck {
  public:
    struct Services {
        App_State& state;
        Timer& timer;
        const Clock& clock;
        // Whether the DNS service runs now.
        std::function<bool()> service_running;
        // Whether a measurement the user started (Check, a speed test, Find the fastest) runs.
        std::function<bool()> user_measuring;
        // The tips line and the server log window: what was replaced, by what and why.
        std::function<void(const std::string& message)> tell;
        // The Hosts_File was rewritten: hosts_list shows it again.
        std::function<void()> active_rules_changed;
    };

    Choice_Recheck(Services services, std::filesystem::path hosts_file);
    ~Choice_Recheck();
    Choice_Recheck(const Choice_Recheck&) = delete;
    Choice_Recheck& operator=(const Choice_Recheck&) = delete;

    // Starts the timer when re-checks are on (Recheck_Seconds above 0).
    void Start();
    // The timer's tick: collects a finished check or search, starts a due one.
    void Tick();
    // Whether a check or search runs in the background now.
    bool Busy() const { return job_ != nullptr; }

  private:
    struct Probe_Result {
        Applied_Rule rule;
        bool all_lost = false;
    };
    struct Job {
        std::atomic<bool> done{false};
        std::vector<Probe_Result> probes;        // a check
        std::optional<Replacement> replacement;  // a search
        std::thread thread;
    };

    void Start_Check();
    void Finish_Check(Job& job);
    void Start_Search(const Applied_Rule& applied, const Rule_Entry& rule);
    void Finish_Search(const Replacement& replacement);
    void Say(const std::string& english, const std::string& chinese);

    Services services_;
    std::filesystem::path hosts_file_;
    std::optional<std::int64_t> next_check_ms_;
    // Checks in a row that lost every probe, by rule name and address.
    std::map<std::pair<std::string, std::string>, int> misses_;
    // When each applied address was last searched for a replacement (a count of searches): of
    // several silent ones, the one searched longest ago goes first, so a rule whose candidates
    // are all silent cannot keep the others from ever being searched.
    std::map<std::pair<std::string, std::string>, std::uint64_t> last_search_;
    std::uint64_t searches_ = 0;
    std::unique_ptr<Job> job_;
    std::atomic<bool> stop_{false};
};

}  // namespace velkor
