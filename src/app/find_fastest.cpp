// Find the fastest: sampled latency, the finalists' download speed, then the apply.
#include "app/find_fastest.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "app/measure_commands.h"
#include "measure/latency_samples.h"
#include "measure/speed_test.h"
#include "text/interface_language.h"
#include "text/ip_address_text.h"

namespace velkor {

namespace {

// The buttons that would change the list or the active rules under a run.
constexpr Control k_held_buttons[] = {Control::Check, Control::Apply, Control::Clean};

}  // namespace

// Only stores the references. Nothing is read from them until Command runs, so each one must still
// be alive whenever a command, Stop or Running is called.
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
    // Tell and the measurements let window events through, so this command can arrive again while
    // an earlier Run is still under way. That second arrival only asks the running search to stop.
    if (running_) {
        Stop();
        return;
    }
    // An empty candidate list ends here with a box, before any button is held or any state
    // changes.
    if (view_.Row_Count(Control::Listbox_1) == 0) {
        boxes_.Show(state_.held_texts.no_select_hosts, "Failure", Message_Icon::Question,
                    Message_Buttons::Ok);
        return;
    }
    // running_ and stop_ are set before Run. Whichever return Run takes, the held buttons come
    // back, the progress bar is hidden and both flags are cleared, so a Stop after the run cannot
    // leak into the next one.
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

// Processing events here makes the new remark show at once. It is also where a Stop from Esc or
// the menu can land between steps.
void Find_Fastest::Tell(const std::string& english, const std::string& chinese) {
    view_.Set_Text(Control::Remark, By_Language(state_.language_code, english, chinese));
    wait_.Process_Events();
}

void Find_Fastest::Tell_Stopped() {
    Tell("Find the fastest: stopped, nothing applied", "寻找最快: 已停止, 未应用任何IP");
}

// Exactly one row ends up selected, so Apply_Selected acts on that candidate alone. When the
// address has no row, every row is deselected and the result is false.
bool Find_Fastest::Select_Candidate(const std::string& address) {
    const int found = Row_Of(address);
    for (int row = 0; row < view_.Row_Count(Control::Listbox_1); ++row) {
        view_.Set_Row_Selected(Control::Listbox_1, row, row == found);
    }
    return found >= 0;
}

// Compares the cell text exactly: unlike Merge_Repeated_Rows, no canonical form is used, so
// `address` must be spelled as the cell spells it.
int Find_Fastest::Row_Of(const std::string& address) const {
    for (int row = 0; row < view_.Row_Count(Control::Listbox_1); ++row) {
        if (view_.Cell(Control::Listbox_1, row, k_address_column) == address) {
            return row;
        }
    }
    return -1;
}

// The row index moves on only when a row is kept. After a removal, the next row slides into the
// same index, and Row_Count is read again on every pass. Example: rows A, A written another way,
// B. Row 1 is removed, B becomes row 1 and is checked next.
void Find_Fastest::Merge_Repeated_Rows() {
    std::unordered_set<std::string> seen;
    for (int row = 0; row < view_.Row_Count(Control::Listbox_1);) {
        if (seen.insert(Canonical_Address(view_.Cell(Control::Listbox_1, row, k_address_column)))
                .second) {
            ++row;
        } else {
            view_.Remove_Row(Control::Listbox_1, row);
        }
    }
}

void Find_Fastest::Run() {
    // The rule is copied for the whole run, while the settings are read through a reference.
    const Current_Rule rule = state_.current_rule;
    const Choice_Settings& settings = state_.choice_settings;
    const bool chinese = Is_Chinese(state_.language_code);
    const std::string failed_word = Speed_Failed_Word(state_);
    // Passed to the sampling and to every speed test, so each can end early once Stop has been
    // asked for.
    const auto stop_requested = [this] { return stop_; };

    // Duplicates go before sampling, so each address is sampled and ranked only once.
    Merge_Repeated_Rows();
    Sampling_Options options;
    options.latency = Current_Latency_Options(state_);
    options.lost_word = chinese ? "丢失" : "lost";
    const std::string samples = std::to_string(options.samples);
    Tell("Find the fastest: " + samples + " delay samples of every IP...",
         "寻找最快: 每个IP测 " + samples + " 次延迟...");
    const auto sampled = Run_Latency_Samples(view_, wait_, options, stop_requested);
    // No samples and a stop request end the run the same way: nothing applied.
    if (!sampled || stop_) {
        Tell_Stopped();
        return;
    }
    std::vector<Finalist> ranking;
    // Each ranked candidate starts with no speed. Only the finalists that the loop below reaches
    // get one.
    for (Sampled_Candidate& candidate : Choice_Ranking(*sampled, settings.prefer_ipv6)) {
        ranking.push_back({std::move(candidate), std::nullopt});
    }
    if (ranking.empty()) {
        Tell("Find the fastest: no IP answered, nothing applied",
             "寻找最快: 没有IP应答, 未应用任何IP");
        return;
    }

    // The download speed down the ranking, one after the other, each shown in its row after
    // its delay.
    if (!rule.speedtest_url.empty()) {
        // More_Speed_Tests decides how far down the ranking the tests go, given minimum_mbps.
        // Candidate i is tested only after candidate i-1 has finished.
        for (std::size_t i = 0; More_Speed_Tests(ranking, i, settings.minimum_mbps); ++i) {
            Finalist& finalist = ranking[i];
            const std::string& address = finalist.candidate.address;
            const int row = Row_Of(address);
            // The delay text is kept so it can be put back unchanged if the run stops during this
            // candidate's test.
            const std::string shown = view_.Cell(Control::Listbox_1, row, k_delay_column);
            const std::string count = std::to_string(i + 1);
            Tell("Find the fastest: download speed of " + address + " (" + count + ")...",
                 "寻找最快: 测试 " + address + " 的下载速度 (" + count + ")...");
            view_.Set_Cell(Control::Listbox_1, row, k_delay_column,
                           shown + " · " + state_.held_texts.process);
            Speed_Test_Run limits;
            limits.limit_ms = k_finalist_speed_test_ms;
            limits.disable_window = false;
            limits.stop_requested = stop_requested;
            const Speed_Result speed =
                Run_Speed_Test(address, rule.speedtest_url, view_, wait_, clock_, limits);
            // A stop during the test discards its result: the row shows only its delay again.
            if (stop_) {
                view_.Set_Cell(Control::Listbox_1, row, k_delay_column, shown);
                Tell_Stopped();
                return;
            }
            finalist.speed = speed;
            view_.Set_Cell(Control::Listbox_1, row, k_delay_column,
                           shown + " · " + Speed_Text(speed, failed_word));
        }
    }

    // The winner through the normal Apply; one whose certificate fails gives way to the next,
    // down the whole order. When none passes, the first one's question is asked as Apply asks.
    const std::vector<std::size_t> order = Apply_Order(ranking);
    // Declined addresses are kept in the order they were tried. Its first entry is the one asked
    // about below and is listed last in the summary.
    std::vector<std::string> skipped;
    std::optional<std::size_t> chosen;
    for (const std::size_t i : order) {
        if (stop_) {
            Tell_Stopped();
            return;
        }
        const std::string& address = ranking[i].candidate.address;
        // An address with no row is passed over without counting as declined.
        if (!Select_Candidate(address)) {
            continue;
        }
        Tell("Find the fastest: applying " + address + "...", "寻找最快: 应用 " + address + "...");
        const Apply_Outcome outcome =
            active_rules_.Apply_Selected(Certificate_Step::Check_And_Decline);
        // A failed write ends the whole run. No further candidate is tried, because writing would
        // fail for it as well.
        if (outcome == Apply_Outcome::Not_Written) {
            Tell("Find the fastest: the active rules could not be written, nothing applied",
                 "寻找最快: 无法写入活动规则, 未应用任何IP");
            return;
        }
        // Any outcome other than Declined or Not_Written counts as applied and ends the search.
        if (outcome == Apply_Outcome::Declined) {
            skipped.push_back(address);
        } else {
            chosen = i;
            break;
        }
    }
    // Reached only when nothing was applied, no stop was asked for and at least one candidate was
    // declined. The first declined candidate is applied again, this time with the user asked about
    // its certificate.
    if (!chosen && !stop_ && !skipped.empty() && Select_Candidate(skipped.front())) {
        const Apply_Outcome outcome = active_rules_.Apply_Selected(Certificate_Step::Ask);
        if (outcome == Apply_Outcome::Not_Written) {
            Tell("Find the fastest: the active rules could not be written, nothing applied",
                 "寻找最快: 无法写入活动规则, 未应用任何IP");
            return;
        }
        // The accepted address is taken out of `skipped`, so the summary does not list the applied
        // candidate as a certificate failure.
        if (outcome == Apply_Outcome::Written) {
            for (const std::size_t i : order) {
                if (ranking[i].candidate.address == skipped.front()) {
                    chosen = i;
                    break;
                }
            }
            skipped.erase(skipped.begin());
        }
    }
    // Nothing applied: either a stop came during the loop, or every candidate was declined or had
    // no row and the question was not answered with a write.
    if (!chosen) {
        if (stop_) {
            Tell_Stopped();
            return;
        }
        Tell("Find the fastest: no candidate passed the certificate check, nothing applied",
             "寻找最快: 没有IP通过证书检测, 未应用任何IP");
        return;
    }

    const Finalist& winner = ranking[*chosen];
    const bool by_speed = Decided_By_Speed(ranking);
    // Speed tests ran (a URL was set) but did not decide the winner, so the message says no
    // download worked.
    const bool all_failed = !rule.speedtest_url.empty() && !by_speed;
    std::string english = "Applied " + winner.candidate.address +
                          (by_speed     ? " (fastest download): "
                           : all_failed ? " (lowest median delay; no download worked): "
                                        : " (lowest median delay): ") +
                          Finalist_Figures(winner, false, failed_word);
    std::string chinese_text = "已应用 " + winner.candidate.address +
                               (by_speed     ? " (下载最快): "
                                : all_failed ? " (延迟中位数最低; 下载均失败): "
                                             : " (延迟中位数最低): ") +
                               Finalist_Figures(winner, true, failed_word);
    // The runner-up is the first candidate in the apply order that is neither the winner nor
    // declined. At most one is named, because of the break.
    for (const std::size_t i : order) {
        const Finalist& other = ranking[i];
        if (i == *chosen ||
            std::find(skipped.begin(), skipped.end(), other.candidate.address) != skipped.end()) {
            continue;
        }
        english += "; runner-up " + other.candidate.address + ": " +
                   Finalist_Figures(other, false, failed_word);
        chinese_text +=
            "; 次优 " + other.candidate.address + ": " + Finalist_Figures(other, true, failed_word);
        break;
    }
    // Declined addresses are joined with ", ". Example: "a, b" for two.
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
