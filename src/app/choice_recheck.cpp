// The background re-checks of the applied addresses and the replacement of a dead one.
#include "app/choice_recheck.h"

#include <algorithm>
#include <utility>

#include "hosts/active_rules.h"
#include "hosts/certificate_check.h"
#include "hosts/hosts_file.h"
#include "measure/latency_samples.h"
#include "measure/speed_test.h"
#include "text/interface_language.h"
#include "text/ip_address_text.h"
#include "text/text_rules.h"

namespace velkor {

namespace {

// The mark before the rule's name in the tool's lines.
constexpr std::string_view k_comment_mark = "#";

// Both callers build their options here: Search samples every candidate k_default_samples times,
// and the re-check probes one address k_recheck_probes times. In both, the latency part carries
// the checking mode and the rule's port.
Sampling_Options Options_For(const std::string& checking_mode, int port, int samples) {
    Sampling_Options options;
    options.latency.checking_mode = checking_mode;
    options.latency.rule_port = port;
    options.samples = samples;
    return options;
}

// The search of one rule (on a worker thread): every candidate sampled, the ranking, the speed
// tests, then down the apply order to the first whose certificate passes when one is asked for.
Replacement Search(const Applied_Rule& applied, const Rule_Entry& rule,
                   const std::string& checking_mode, bool ssl_check_switch,
                   const Choice_Settings& settings, const Clock& clock,
                   const std::atomic<bool>& stop) {
    // The result starts with no winner and certificate_failed false. Every early return below
    // gives it back that way, and Finish_Search reports that as a kept address.
    Replacement replacement{applied.name, applied.address, std::nullopt, false};
    const auto sampled = Sample_Addresses(Distinct_Addresses(rule.candidates),
                                          Options_For(checking_mode, rule.port, k_default_samples),
                                          [&stop] { return stop.load(); });
    // An empty result from sampling, which can follow a stop request, ends the search with no
    // winner.
    if (!sampled) {
        return replacement;
    }
    // Each finalist starts without a speed result. Apply_Order and Finalist_Figures tell tested
    // and untested candidates apart by that empty optional.
    std::vector<Finalist> ranking;
    for (Sampled_Candidate& candidate : Choice_Ranking(*sampled, settings.prefer_ipv6)) {
        ranking.push_back({std::move(candidate), std::nullopt});
    }
    // Without a speed-test URL every speed stays empty, so Decided_By_Speed is false and
    // Apply_Order keeps the ranking order.
    if (!rule.speedtest_url.empty()) {
        // With i tests done, More_Speed_Tests always allows the first three. After that it allows
        // up to five while none of those tested reached the minimum speed.
        for (std::size_t i = 0; More_Speed_Tests(ranking, i, settings.minimum_mbps); ++i) {
            ranking[i].speed = Measure_Download(ranking[i].candidate.address, rule.speedtest_url,
                                                k_finalist_speed_test_ms, clock,
                                                [&stop](std::int64_t) { return !stop.load(); });
            // The progress callback returns false once stop_ is set, cutting the download short;
            // this check then abandons the rest of the search.
            if (stop.load()) {
                return replacement;
            }
        }
    }
    // Certificates are checked only when the switch is on and the rule names hosts to match.
    // Otherwise the first candidate in apply order wins at once.
    const bool check = ssl_check_switch && !rule.ssl_check_hosts.empty();
    for (const std::size_t i : Apply_Order(ranking)) {
        if (stop.load()) {
            return replacement;
        }
        if (!check || Certificate_Names_Site(ranking[i].candidate.address, rule.ssl_check_hosts)) {
            replacement.winner = ranking[i];
            return replacement;
        }
        // Set once any tried candidate fails its certificate. If the loop ends without a winner,
        // Finish_Search can then say the candidates failed the certificate check rather than that
        // all were silent.
        replacement.certificate_failed = true;
    }
    return replacement;
}

}  // namespace

std::vector<Applied_Rule> Applied_Rules(const std::vector<std::string>& rows) {
    std::vector<Applied_Rule> rules;
    for (const std::string& row : rows) {
        const std::vector<std::string> pieces = Split_Text(row, k_rule_separator);
        if (pieces.size() != 3 || pieces[0].empty() || pieces[1].empty() ||
            !pieces[2].starts_with(k_comment_mark)) {
            continue;
        }
        const std::string name = pieces[2].substr(k_comment_mark.size());
        const auto found = std::find_if(rules.begin(), rules.end(),
                                        [&name](const Applied_Rule& r) { return r.name == name; });
        if (found == rules.end()) {
            rules.push_back({name, pieces[0], {pieces[1]}});
        } else {
            found->domains.push_back(pieces[1]);
        }
    }
    return rules;
}

Choice_Recheck::Choice_Recheck(Services services, std::filesystem::path hosts_file)
    : services_(std::move(services)), hosts_file_(std::move(hosts_file)) {}

// stop_ is set before the join so the worker's stop callbacks end sampling and downloads early.
// The join must come before job_ is destroyed, because the thread holds a reference to that Job.
Choice_Recheck::~Choice_Recheck() {
    stop_ = true;
    if (job_ && job_->thread.joinable()) {
        job_->thread.join();
    }
}

void Choice_Recheck::Start() {
    // A period of 0 is passed when Recheck_Seconds is 0 or less.
    services_.timer.Set_Period_Ms(
        services_.state.choice_settings.recheck_seconds > 0 ? k_recheck_tick_ms : 0);
}

void Choice_Recheck::Say(const std::string& english, const std::string& chinese) {
    // Messages are dropped when no tell callback was given.
    if (services_.tell) {
        services_.tell(By_Language(services_.state.language_code, english, chinese));
    }
}

void Choice_Recheck::Tick() {
    const int seconds = services_.state.choice_settings.recheck_seconds;
    // done is the worker's last write, so the join below returns promptly once it is seen.
    if (job_ && job_->done.load()) {
        std::unique_ptr<Job> finished = std::move(job_);
        if (finished->thread.joinable()) {
            finished->thread.join();
        }
        // A result that finishes after the service stopped is thrown away unread.
        if (services_.service_running()) {
            if (finished->replacement) {
                Finish_Search(*finished->replacement);
            } else {
                Finish_Check(*finished);
            }
        }
    }
    if (!services_.service_running() || seconds <= 0) {
        // The checks begin again with the service, with nothing counted from before.
        misses_.clear();
        next_check_ms_.reset();
        return;
    }
    const std::int64_t now = services_.clock.Tick_Ms();
    // The first tick of a running service only sets the deadline one period ahead. Example: 60
    // seconds at tick 5000 ms gives a first check at 65000 ms, not an immediate one.
    if (!next_check_ms_) {
        next_check_ms_ = now + static_cast<std::int64_t>(seconds) * 1000;
    }
    // Only one job runs at a time. A check that falls due while a search runs waits until that
    // search is collected.
    if (job_ || now < *next_check_ms_) {
        return;
    }
    // The next deadline counts from this check's start, not from the deadline just passed.
    next_check_ms_ = now + static_cast<std::int64_t>(seconds) * 1000;
    Start_Check();
}

void Choice_Recheck::Start_Check() {
    const App_State& state = services_.state;
    const bool chinese = Is_Chinese(state.language_code);
    // Only rules the catalogue still knows can be probed on their port and replaced.
    std::vector<std::pair<Applied_Rule, int>> probed;
    // The Hosts_File is read afresh at every check, so rules the user applied or cleaned since the
    // last check are taken as they now stand.
    for (Applied_Rule& applied : Applied_Rules(Hosts_Rows(Read_Hosts_Text(hosts_file_)))) {
        const auto rule = Find_Rule_By_Name(services_.state.catalogue, applied.name, chinese);
        if (rule) {
            probed.emplace_back(std::move(applied), rule->port);
        }
    }
    if (probed.empty()) {
        // With nothing to probe no job starts, and all earlier miss counts are forgotten.
        misses_.clear();
        return;
    }
    auto job = std::make_unique<Job>();
    Job& running = *job;
    const std::string mode = state.checking_mode;
    // The worker holds a reference to the heap Job, whose address stays the same when the
    // unique_ptr moves into job_. The probed list and the mode are moved or copied in, so the
    // thread never reads the shared state.
    running.thread = std::thread([&running, probed = std::move(probed), mode, this] {
        for (const auto& [applied, port] : probed) {
            const auto sampled =
                Sample_Addresses({applied.address}, Options_For(mode, port, k_recheck_probes),
                                 [this] { return stop_.load(); });
            if (!sampled) {
                // An empty sampling result ends the check. Rules not reached have no probe, and
                // Finish_Check then drops their miss counts.
                break;
            }
            // all_lost marks a check in which the one address answered none of its probes.
            running.probes.push_back({applied, !sampled->front().summary.Answered()});
        }
        running.done = true;
    });
    job_ = std::move(job);
}

void Choice_Recheck::Finish_Check(Job& job) {
    // The counts are rebuilt from this check alone: a lost check adds one to the earlier count,
    // and an answered one resets it to 0. Example: an address at 1 that loses again reaches 2,
    // which is k_recheck_misses.
    std::map<std::pair<std::string, std::string>, int> counted;
    for (const Probe_Result& probe : job.probes) {
        const auto key = std::make_pair(probe.rule.name, probe.rule.address);
        const auto earlier = misses_.find(key);
        counted[key] = probe.all_lost ? (earlier == misses_.end() ? 0 : earlier->second) + 1 : 0;
    }
    misses_ = std::move(counted);
    // Search stamps are kept only for addresses that were probed in this check.
    std::erase_if(last_search_,
                  [this](const auto& entry) { return !misses_.contains(entry.first); });
    if (services_.user_measuring && services_.user_measuring()) {
        return;  // the next check asks again
    }
    const bool chinese = Is_Chinese(services_.state.language_code);
    const Probe_Result* chosen = nullptr;
    std::optional<Rule_Entry> chosen_rule;
    for (const Probe_Result& probe : job.probes) {
        const auto key = std::make_pair(probe.rule.name, probe.rule.address);
        // Only addresses at k_recheck_misses or more are eligible. Among those, the one with the
        // smallest search stamp is chosen; operator[] gives 0 to an address never searched, so it
        // goes first. On equal stamps the earlier probe is kept, because >= skips the later one.
        if (misses_[key] < k_recheck_misses ||
            (chosen != nullptr &&
             last_search_[key] >= last_search_[{chosen->rule.name, chosen->rule.address}])) {
            continue;
        }
        // The rule is looked up again because the catalogue may have changed while the check ran.
        if (auto rule = Find_Rule_By_Name(services_.state.catalogue, probe.rule.name, chinese)) {
            chosen = &probe;
            chosen_rule = std::move(rule);
        }
    }
    if (chosen != nullptr) {
        // searches_ is a running count. Stamping the chosen address with the next value puts it
        // behind every other silent address at the next choice.
        last_search_[{chosen->rule.name, chosen->rule.address}] = ++searches_;
        Start_Search(chosen->rule, *chosen_rule);
    }
}

void Choice_Recheck::Start_Search(const Applied_Rule& applied, const Rule_Entry& rule) {
    auto job = std::make_unique<Job>();
    Job& running = *job;
    const App_State& state = services_.state;
    // The address, rule, mode, switch and settings are copied into the worker. It reaches only the
    // clock and stop_ through this.
    running.thread = std::thread([&running, applied, rule, mode = state.checking_mode,
                                  ssl = state.ssl_check_switch, settings = state.choice_settings,
                                  this] {
        running.replacement = Search(applied, rule, mode, ssl, settings, services_.clock, stop_);
        running.done = true;
    });
    job_ = std::move(job);
}

void Choice_Recheck::Finish_Search(const Replacement& replacement) {
    if (services_.user_measuring && services_.user_measuring()) {
        return;  // misses stay counted: the next check searches again
    }
    const bool chinese = Is_Chinese(services_.state.language_code);
    const std::string& rule_name = replacement.rule_name;
    const std::string& old_address = replacement.old_address;
    // The user may have applied or cleaned the rule meanwhile: then there is nothing to replace.
    const std::vector<Applied_Rule> now = Applied_Rules(Hosts_Rows(Read_Hosts_Text(hosts_file_)));
    const auto current = std::find_if(now.begin(), now.end(), [&](const Applied_Rule& r) {
        return r.name == rule_name && r.address == old_address;
    });
    if (current == now.end()) {
        // Once the address is no longer applied, its miss count goes too.
        misses_.erase({rule_name, old_address});
        return;
    }
    // Without a winner the miss count stays. The next lost check keeps the address eligible, and
    // it is searched again when its turn in the search stamps comes.
    if (!replacement.winner) {
        if (replacement.certificate_failed) {
            Say("Re-check: " + old_address + " of " + rule_name +
                    " is silent and no answering candidate passed the certificate check; kept",
                "复查: " + rule_name + " 的 " + old_address +
                    " 无应答, 且没有应答的IP通过证书检测; 保留");
        } else {
            Say("Re-check: " + old_address + " of " + rule_name +
                    " is silent and so is every candidate; kept",
                "复查: " + rule_name + " 的 " + old_address + " 无应答, 所有候选IP均无应答; 保留");
        }
        return;
    }
    const Finalist& winner = *replacement.winner;
    const std::string& address = winner.candidate.address;
    // The count is dropped once a winner is found, before the write. A failed write therefore
    // starts the counting over.
    misses_.erase({rule_name, old_address});
    // Both sides are compared in Canonical_Address form, so two spellings that function maps to
    // the same text count as one address.
    if (Canonical_Address(address) == Canonical_Address(old_address)) {
        return;  // it answers again
    }
    const auto rule = Find_Rule_By_Name(services_.state.catalogue, rule_name, chinese);
    // The catalogue's domains are used while the rule is known there; otherwise the domains found
    // in the Hosts_File are used.
    const std::vector<std::string>& domains = rule ? rule->domains : current->domains;
    if (!Apply_Address_To_Hosts_File(hosts_file_, domains, address, rule_name)) {
        Say("Re-check: " + old_address + " of " + rule_name + " is silent, but the active rules " +
                "could not be written to replace it with " + address,
            "复查: " + rule_name + " 的 " + old_address + " 无应答, 但无法写入活动规则以替换为 " +
                address);
        return;
    }
    if (services_.active_rules_changed) {
        services_.active_rules_changed();
    }
    // The message names k_recheck_misses as the number of checks the old address lost in a row.
    const std::string checks = std::to_string(k_recheck_misses);
    Say("Re-check: replaced " + old_address + " with " + address + " for " + rule_name + ": " +
            old_address + " lost every probe of " + checks + " checks in a row; " + address + " " +
            Finalist_Figures(winner, false, "Failed"),
        "复查: " + rule_name + " 已将 " + old_address + " 替换为 " + address + ": " + old_address +
            " 连续 " + checks + " 次检查均无应答; " + address + " " +
            Finalist_Figures(winner, true, "失败"));
}

}  // namespace velkor
