// Find the fastest: sampled latency, the finalists' download speed, then the apply.
#include "app/find_fastest.h"

#include <algorithm>
#include <vector>

#include "measure/latency_samples.h"
#include "measure/speed_test.h"
#include "text/text_rules.h"

namespace velkor {

namespace {

// The buttons that would change the list or the active rules under a run.
constexpr Control k_held_buttons[] = {Control::Check, Control::Apply, Control::Clean};

std::string Ms(int ms) {
    return std::to_string(ms) + " ms";
}

}  // namespace

struct Find_Fastest::Finalist {
    Sampled_Candidate candidate;
    std::string speed;  // "16 Mbps"; "" without a speed test
    std::int64_t mbps = -1;

    // "16 Mbps, median 120 ms" or "median 20 ms ±1" (Chinese: "中位数" for "median").
    std::string Figures(bool chinese) const {
        const Latency_Summary& summary = candidate.summary;
        const std::string median = (chinese ? "延迟中位数 " : "median ") + Ms(summary.Median_Ms());
        return speed.empty() ? median + " ±" + std::to_string(summary.Jitter_Ms())
                             : speed + ", " + median;
    }
};

Find_Fastest::Find_Fastest(App_State& state, Main_Window_View& view, Message_Box_Service& boxes,
                           Wait_Service& wait, const Clock& clock,
                           Active_Rules_Actions& active_rules)
    : state_(state),
      view_(view),
      boxes_(boxes),
      wait_(wait),
      clock_(clock),
      active_rules_(active_rules) {}

void Find_Fastest::Command() {
    if (running_) {
        Stop();
        return;
    }
    if (view_.Row_Count(Control::Listbox_1) == 0) {
        boxes_.Show(state_.held_texts.no_select_hosts, "Failure", Message_Icon::Question,
                    Message_Buttons::Ok);
        return;
    }
    running_ = true;
    stop_ = false;
    for (const Control button : k_held_buttons) {
        view_.Set_Enabled(button, false);
    }
    Run();
    for (const Control button : k_held_buttons) {
        view_.Set_Enabled(button, true);
    }
    view_.Set_Visible(Control::Progress_Bar, false);
    running_ = false;
    stop_ = false;
}

void Find_Fastest::Tell(const std::string& english, const std::string& chinese) {
    view_.Set_Text(Control::Remark, state_.language_code == "SC" ? chinese : english);
    wait_.Process_Events();
}

void Find_Fastest::Tell_Stopped() {
    Tell("Find the fastest: stopped, nothing applied", "寻找最快: 已停止, 未应用任何IP");
}

bool Find_Fastest::Select_Candidate(const std::string& address) {
    int found = -1;
    for (int row = 0; row < view_.Row_Count(Control::Listbox_1); ++row) {
        const bool match = found < 0 && view_.Cell(Control::Listbox_1, row, 0) == address;
        view_.Set_Row_Selected(Control::Listbox_1, row, match);
        if (match) {
            found = row;
        }
    }
    return found >= 0;
}

void Find_Fastest::Run() {
    const Current_Rule rule = state_.current_rule;
    const bool chinese = state_.language_code == "SC";
    const auto stop_requested = [this] { return stop_; };

    Sampling_Options options;
    options.latency.checking_mode = state_.checking_mode;
    options.latency.rule_port = rule.port;
    options.latency.texts = {state_.held_texts.process, state_.held_texts.time_out,
                             state_.held_texts.time_out_tcp};
    options.lost_word = chinese ? "丢失" : "lost";
    const std::string samples = std::to_string(options.samples);
    Tell("Find the fastest: " + samples + " delay samples of every IP...",
         "寻找最快: 每个IP测 " + samples + " 次延迟...");
    const auto sampled = Run_Latency_Samples(view_, wait_, options, stop_requested);
    if (!sampled || stop_) {
        Tell_Stopped();
        return;
    }
    std::vector<Finalist> ranking;
    for (const Sampled_Candidate& candidate : *sampled) {
        if (candidate.summary.Answered()) {
            ranking.push_back({candidate, "", -1});
        }
    }
    if (ranking.empty()) {
        Tell("Find the fastest: no IP answered, nothing applied",
             "寻找最快: 没有IP应答, 未应用任何IP");
        return;
    }

    // The download speed of the best few, one after the other, each shown in its row after
    // its delay; the fastest download wins, the delay ranking breaks ties.
    const int finalists = std::min(static_cast<int>(ranking.size()), k_finalists);
    if (!rule.speedtest_url.empty()) {
        for (int i = 0; i < finalists; ++i) {
            Finalist& finalist = ranking[static_cast<std::size_t>(i)];
            const std::string& address = finalist.candidate.address;
            const int row = view_.Cell(Control::Listbox_1, i, 0) == address ? i : -1;
            const std::string shown = view_.Cell(Control::Listbox_1, row, k_delay_column);
            const std::string count = std::to_string(i + 1) + "/" + std::to_string(finalists);
            Tell("Find the fastest: download speed of " + address + " (" + count + ")...",
                 "寻找最快: 测试 " + address + " 的下载速度 (" + count + ")...");
            view_.Set_Cell(Control::Listbox_1, row, k_delay_column,
                           shown + " · " + state_.held_texts.process);
            Speed_Test_Run limits;
            limits.limit_ms = k_finalist_speed_test_ms;
            limits.disable_window = false;
            limits.stop_requested = stop_requested;
            finalist.speed = Run_Speed_Test(address, rule.speedtest_url, rule.port, view_, wait_,
                                            clock_, limits);
            if (stop_) {
                view_.Set_Cell(Control::Listbox_1, row, k_delay_column, shown);
                Tell_Stopped();
                return;
            }
            finalist.mbps = Leading_Number(finalist.speed);
            view_.Set_Cell(Control::Listbox_1, row, k_delay_column, shown + " · " + finalist.speed);
        }
        std::stable_sort(ranking.begin(), ranking.begin() + finalists,
                         [](const Finalist& a, const Finalist& b) { return a.mbps > b.mbps; });
    }

    // The winner through the normal Apply; one whose certificate fails gives way to the next.
    // When none of the finalists passes, the winner's question is asked as Apply asks it.
    std::vector<std::string> skipped;
    int chosen = -1;
    for (int i = 0; i < finalists && chosen < 0; ++i) {
        if (stop_) {
            Tell_Stopped();
            return;
        }
        const std::string& address = ranking[static_cast<std::size_t>(i)].candidate.address;
        if (!Select_Candidate(address)) {
            continue;
        }
        Tell("Find the fastest: applying " + address + "...", "寻找最快: 应用 " + address + "...");
        if (active_rules_.Apply_Selected(Certificate_Step::Check_And_Decline) ==
            Apply_Outcome::Declined) {
            skipped.push_back(address);
        } else {
            chosen = i;
        }
    }
    if (chosen < 0 && !skipped.empty() && !stop_ && Select_Candidate(skipped.front()) &&
        active_rules_.Apply_Selected(Certificate_Step::Ask) != Apply_Outcome::Declined) {
        chosen = static_cast<int>(std::find_if(ranking.begin(), ranking.end(),
                                               [&](const Finalist& f) {
                                                   return f.candidate.address == skipped.front();
                                               }) -
                                  ranking.begin());
        skipped.clear();
    }
    if (chosen < 0) {
        if (stop_) {
            Tell_Stopped();
            return;
        }
        Tell("Find the fastest: no candidate passed the certificate check, nothing applied",
             "寻找最快: 没有IP通过证书检测, 未应用任何IP");
        return;
    }

    const Finalist& winner = ranking[static_cast<std::size_t>(chosen)];
    const bool by_speed = !rule.speedtest_url.empty();
    std::string english = "Applied " + winner.candidate.address +
                          (by_speed ? " (fastest download): " : " (lowest median delay): ") +
                          winner.Figures(false);
    std::string chinese_text = "已应用 " + winner.candidate.address +
                               (by_speed ? " (下载最快): " : " (延迟中位数最低): ") +
                               winner.Figures(true);
    const auto runner_up = std::find_if(ranking.begin(), ranking.end(), [&](const Finalist& f) {
        return &f != &winner &&
               std::find(skipped.begin(), skipped.end(), f.candidate.address) == skipped.end();
    });
    if (runner_up != ranking.end()) {
        english += "; runner-up " + runner_up->candidate.address + ": " + runner_up->Figures(false);
        chinese_text += "; 次优 " + runner_up->candidate.address + ": " + runner_up->Figures(true);
    }
    if (!skipped.empty()) {
        std::string list_of_skipped;
        for (const std::string& address : skipped) {
            list_of_skipped += (list_of_skipped.empty() ? "" : ", ") + address;
        }
        english += "; certificate failed: " + list_of_skipped;
        chinese_text += "; 证书不符: " + list_of_skipped;
    }
    Tell(english, chinese_text);
}

}  // namespace velkor
