// Turning the user unit of the DNS service without the window on and off through systemctl.
#include "app/background_service.h"

#include <system_error>

#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

// The journal command quoted in messages for the user to run when the unit fails.
constexpr const char* k_journal_hint = "journalctl --user -u velkor-consoles-dns";
// Turn_On polls for the running service up to 40 times, 50 ms apart, which is at most about 2 s of
// waiting.
constexpr int k_show_wait_ms = 50;
constexpr int k_show_attempts = 40;

// systemctl's words on one line, without its trailing line ends.
std::string Said(const Command_Result& result) {
    // Line ends are first made uniform, then each CRLF becomes a space and the outer blanks are
    // trimmed, so a message can quote systemctl's output inside one sentence.
    std::string text = Replace_All(Normalise_Crlf(result.output), "\r\n", " ");
    return std::string(Trim_Blanks(text));
}

}  // namespace

std::filesystem::path Systemctl_Program() {
    // Only these two fixed paths are tried, and the first regular file wins. The error_code
    // overload keeps a failed check from throwing. An empty result means there is no systemctl,
    // and Command checks for that first.
    for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return {};
}

Background_Service::Background_Service(Services services, std::string language_code)
    : services_(std::move(services)), language_code_(std::move(language_code)) {}

void Background_Service::Say(const std::string& english, const std::string& chinese,
                             Message_Icon icon) {
    // Error boxes carry the title Error in both languages; every other box gets a translated
    // title.
    const bool failed = icon == Message_Icon::Error;
    services_.boxes.Show(
        By_Language(language_code_, english, chinese),
        failed ? "Error" : By_Language(language_code_, "Background service", "后台服务"), icon,
        Message_Buttons::Ok);
}

Command_Result Background_Service::Systemctl(const std::vector<std::string>& arguments,
                                             int timeout_ms) {
    // --user goes first in every call, so each command talks to the user's service manager rather
    // than the system one.
    std::vector<std::string> words{"--user"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Run_Command is given a callback that processes the window's events.
    return Run_Command(services_.systemctl, words, timeout_ms,
                       [this] { services_.wait.Process_Events(); });
}

Background_Service::Unit_State Background_Service::Query(std::string& said) {
    const Command_Result result = Systemctl({"is-enabled", k_user_unit}, k_query_timeout_ms);
    // said is filled before any check, so callers can quote systemctl's words even when the state
    // is Unknown.
    said = Said(result);
    // A systemctl that did not start, or did not answer within k_query_timeout_ms, tells nothing
    // about the unit.
    if (!result.started || result.timed_out) {
        return Unit_State::Unknown;
    }
    // "enabled" (exit 0); "disabled" (exit 1); "not-found" or a missing unit file when the
    // package's unit is not there; anything else is the manager's complaint.
    const std::string first = std::string(Trim_Blanks(said.substr(0, said.find(' '))));
    // On needs exit 0 as well as the word, and enabled-runtime counts as on. By contrast, disabled
    // means Off whatever the exit code.
    if (result.exit_code == 0 && (first == "enabled" || first == "enabled-runtime")) {
        return Unit_State::On;
    }
    if (first == "disabled") {
        return Unit_State::Off;
    }
    // A missing unit is recognised either by the word not-found or by one of the two phrases
    // appearing anywhere in the output.
    if (first == "not-found" || said.find("No such file") != std::string::npos ||
        said.find("not found") != std::string::npos) {
        return Unit_State::Not_Installed;
    }
    return Unit_State::Unknown;
}

void Background_Service::Command() {
    Main_Window_View& view = services_.view;
    // An empty path means Systemctl_Program found neither candidate, so nothing is run.
    if (services_.systemctl.empty()) {
        Say("This computer has no systemd (systemctl is missing): the background service is a "
            "systemd user service and cannot be turned on here.",
            "本机没有 systemd (缺少 systemctl): 后台服务是 systemd 用户服务, 无法在此开启。",
            Message_Icon::Error);
        return;
    }
    // The window is disabled during the query and enabled again before any box is shown.
    view.Set_Window_Enabled(false);
    std::string said;
    const Unit_State state = Query(said);
    view.Set_Window_Enabled(true);
    // Every Unit_State has a case and each one returns. Not_Installed and Unknown quote what
    // systemctl said.
    switch (state) {
        case Unit_State::Not_Installed:
            Say("The background service is not installed: the unit " + std::string(k_user_unit) +
                    ".service comes with the tool's package (systemctl said: " + said + ").",
                "后台服务未安装: " + std::string(k_user_unit) +
                    ".service 随本工具的安装包提供 (systemctl: " + said + ")。",
                Message_Icon::Error);
            return;
        case Unit_State::Unknown:
            Say("The background service cannot be turned on or off: systemctl --user could not "
                "reach your user's service manager (it said: " +
                    said + ").",
                "无法开启或关闭后台服务: systemctl --user 无法连接到当前用户的服务管理器 "
                "(它的输出: " +
                    said + ")。",
                Message_Icon::Error);
            return;
        case Unit_State::On: {
            const Message_Answer answer = services_.boxes.Show(
                By_Language(
                    language_code_,
                    "The background service is on: it serves the consoles without this "
                    "window, from every login on.\r\n\r\nTurn it off? Its DNS server "
                    "stops now.",
                    "后台服务已开启: 它无需本窗口即可为主机提供DNS服务, 每次登录后自动启动。"
                    "\r\n\r\n要关闭它吗? 它的DNS服务器将立即停止。"),
                By_Language(language_code_, "Background service", "后台服务"),
                Message_Icon::Question, Message_Buttons::Yes_No);
            if (answer == Message_Answer::Yes) {
                Turn_Off();
            }
            return;
        }
        case Unit_State::Off: {
            const Message_Answer answer = services_.boxes.Show(
                By_Language(language_code_,
                            "Turn the background service on?\r\n\r\nIt then serves the consoles "
                            "without this window, with the listen address, upstream DNS and "
                            "active rules chosen here, from every login on (and from boot when "
                            "lingering is on: loginctl enable-linger). A DNS service running in "
                            "this window hands over to it.",
                            "要开启后台服务吗?\r\n\r\n开启后, 无需本窗口即可按此处选择的监听地址、"
                            "上游DNS和活动规则为主机提供DNS服务, 每次登录后自动启动 "
                            "(开启 loginctl enable-linger 后开机即启动)。本窗口中运行的DNS服务将"
                            "交由它接管。"),
                By_Language(language_code_, "Background service", "后台服务"),
                Message_Icon::Question, Message_Buttons::Yes_No);
            if (answer == Message_Answer::Yes) {
                Turn_On();
            }
            return;
        }
    }
}

void Background_Service::Turn_On() {
    Main_Window_View& view = services_.view;
    Dns_Service& dns_service = services_.dns_service;
    // One server per user: the window's own gives way to the unit's.
    const bool own_was_running = dns_service.Service_Process() != 0;
    if (own_was_running) {
        dns_service.Start_Stop_Service();
        // If the server is still running after the toggle, the unit is not started, so the
        // window's server and the unit's never run together.
        if (dns_service.Service_Process() != 0) {
            return;  // it could not be ended, and the box said which process is left
        }
    }
    view.Set_Window_Enabled(false);
    // enable --now turns the unit on for later logins and also starts it now.
    const Command_Result result = Systemctl({"enable", "--now", k_user_unit}, k_switch_timeout_ms);
    bool shown = false;
    // Polling happens only after a clean exit: up to k_show_attempts checks, with k_show_wait_ms
    // after each miss. For example, a service first seen at the third check costs 100 ms of
    // waiting.
    if (result.started && !result.timed_out && result.exit_code == 0) {
        // The unit tells its manager only once it serves, so its mark is there by now; a moment
        // more for a manager that reports sooner.
        for (int attempt = 0; attempt < k_show_attempts && !shown; ++attempt) {
            shown = dns_service.Show_Running_Service();
            if (!shown) {
                services_.wait.Wait_Ms(k_show_wait_ms);
            }
        }
    }
    // The window is enabled again before the box, whatever the outcome.
    view.Set_Window_Enabled(true);
    if (result.started && !result.timed_out && result.exit_code == 0) {
        if (shown) {
            Say("The background service is on and serves the consoles now; it starts again at "
                "every login. To serve from boot without a login: loginctl enable-linger.",
                "后台服务已开启, 正在为主机提供DNS服务; "
                "每次登录后自动启动。如需开机即服务(无需登录): "
                "loginctl enable-linger。",
                Message_Icon::Information);
        } else {
            Say("The background service is on, but it does not serve yet: " +
                    std::string(k_journal_hint) + " tells why.",
                "后台服务已开启, 但尚未提供服务: 原因见 " + std::string(k_journal_hint) + "。",
                Message_Icon::Warning);
        }
        return;
    }
    // A timeout is worded in whole seconds, since the integer division drops any remainder of
    // milliseconds. Otherwise systemctl's own words are quoted.
    const std::string said =
        result.timed_out
            ? std::string("no answer within ") + std::to_string(k_switch_timeout_ms / 1000) + " s"
            : Said(result);
    Say("The background service could not be turned on: systemctl --user enable --now " +
            std::string(k_user_unit) + " failed (" + said + "). " + k_journal_hint + " tells why." +
            (own_was_running ? " The DNS service of this window starts again." : ""),
        "无法开启后台服务: systemctl --user enable --now " + std::string(k_user_unit) + " 失败 (" +
            said + ")。原因见 " + k_journal_hint + "。" +
            (own_was_running ? "本窗口的DNS服务将重新启动。" : ""),
        Message_Icon::Error);
    // The window's own server is toggled back on only if it ran before and Service_Elsewhere
    // reports no other server.
    if (own_was_running && dns_service.Service_Elsewhere() == 0) {
        dns_service.Start_Stop_Service();
    }
}

void Background_Service::Turn_Off() {
    Main_Window_View& view = services_.view;
    view.Set_Window_Enabled(false);
    // disable --now stops the running unit and keeps it from starting at the next login.
    const Command_Result result = Systemctl({"disable", "--now", k_user_unit}, k_switch_timeout_ms);
    view.Set_Window_Enabled(true);
    // The service shown here has ended with its unit: the window says so at once.
    services_.dns_service.Process_Check_Tick();
    if (result.started && !result.timed_out && result.exit_code == 0) {
        Say("The background service is off: its DNS server has stopped, and it no longer starts "
            "at login.",
            "后台服务已关闭: 它的DNS服务器已停止, 登录后也不再自动启动。",
            Message_Icon::Information);
        return;
    }
    // A timeout and a failure are worded as in Turn_On; only a clean exit counts as off.
    const std::string said =
        result.timed_out
            ? std::string("no answer within ") + std::to_string(k_switch_timeout_ms / 1000) + " s"
            : Said(result);
    Say("The background service could not be turned off: systemctl --user disable --now " +
            std::string(k_user_unit) + " failed (" + said + ").",
        "无法关闭后台服务: systemctl --user disable --now " + std::string(k_user_unit) + " 失败 (" +
            said + ")。",
        Message_Icon::Error);
}

}  // namespace velkor
