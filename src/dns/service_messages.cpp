// Texts of the DNS service in English and Chinese.
#include "dns/service_messages.h"

#include <vector>

#include "contract/server_contract.h"
#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

// At most six of the server's last non-blank error lines are shown.
constexpr std::size_t k_shown_error_lines = 6;

// The last non-blank lines of the text, joined by CR LF.
std::string Last_Lines(const std::string& text, std::size_t count) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        // The CR is dropped so that LF and CR LF output split into the same lines.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Lines made only of spaces and tabs are skipped and do not count toward `count`.
        if (line.find_first_not_of(" \t") != std::string::npos) {
            lines.push_back(std::move(line));
        }
        // When no LF is left, end is text.size(), so start passes the end and the loop stops.
        start = end + 1;
    }
    std::string joined;
    // Only the last `count` kept lines are joined. For "a\r\n \nb\nc" and a count of 2 the lines
    // are a, b and c (the blank one is skipped), and the result is "b\r\nc".
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        joined += (joined.empty() ? "" : "\r\n") + lines[i];
    }
    return joined;
}

// The error output with the server's own remedy cut from its lines: the tool shows its remedy,
// in the interface language, instead.
std::string Without_Server_Remedy(std::string output) {
    // Each remedy is erased from its opening to the end of its line, and the line break stays. The
    // search goes on from the same position, because the text after it has moved there; with no
    // line break after it, the rest of the output goes.
    for (std::size_t at = output.find(k_bind_remedy_opening); at != std::string::npos;
         at = output.find(k_bind_remedy_opening, at)) {
        const std::size_t end = output.find_first_of("\r\n", at);
        output.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return output;
}

// The two phrasings of a refused bind are matched without regard to case.
bool Lacks_Bind_Privilege(const std::string& output) {
    return Find_No_Case(output, "bind: permission denied") != std::string::npos ||
           Find_No_Case(output, "bind: operation not permitted") != std::string::npos;
}

}  // namespace

std::string Config_Write_Failed_Message(const std::string& language_code,
                                        const std::filesystem::path& path,
                                        const std::string& reason) {
    if (Is_Chinese(language_code)) {
        return "无法写入DNS服务器的配置文件 " + path.string() + " (" + reason +
               ")。\r\nDNS服务未启动。";
    }
    return "The DNS server's configuration could not be written to " + path.string() + " (" +
           reason + ").\r\nThe DNS service was not started.";
}

std::string Start_Failure_Details(const std::string& language_code, bool launched,
                                  const std::filesystem::path& program,
                                  const std::string& error_output) {
    const bool chinese = Is_Chinese(language_code);
    // A program that was never launched has no output, so only its path is named.
    if (!launched) {
        return chinese ? "无法运行DNS服务器程序 " + program.string() + "。"
                       : "The DNS server program " + program.string() + " could not be run.";
    }
    // The privilege test reads the raw output, before the server's remedy is cut from it.
    const bool lacks_privilege = Lacks_Bind_Privilege(error_output);
    std::string lines = Last_Lines(
        lacks_privilege ? Without_Server_Remedy(error_output) : error_output, k_shown_error_lines);
    // With no non-blank line left there is nothing to show, so the privilege advice is left out as
    // well.
    if (lines.empty()) {
        return "";
    }
    std::string details = (chinese ? "DNS服务器的报错:\r\n" : "The DNS server said:\r\n") + lines;
    if (lacks_privilege) {
        // The path is put in single quotes so that the command can be pasted into a shell as it
        // stands.
        const std::string command =
            "sudo setcap cap_net_bind_service=+ep '" + program.string() + "'";
        // The advice comes after an empty line: reinstall, run the setcap command, or, where file
        // capabilities cannot be held, run k_unprivileged_port_command.
        details += chinese
                       ? "\r\n\r\n端口 53 需要 root 权限, 或DNS服务器程序带有 "
                         "cap_net_bind_service 能力。请重新安装软件包 (安装时会授予该能力), "
                         "或运行:\r\n" +
                             command + "\r\n若该程序所在的文件系统不支持文件能力:\r\n" +
                             k_unprivileged_port_command
                       : "\r\n\r\nPort 53 needs root or the cap_net_bind_service capability on "
                         "the DNS server program. Reinstall the package (it grants the "
                         "capability) or run:\r\n" +
                             command + "\r\nWhere its file system cannot hold capabilities:\r\n" +
                             k_unprivileged_port_command;
    }
    return details;
}

namespace {

// "runs in the background (process 42)" and its Chinese form.
std::string Where_It_Runs(const std::string& language_code, const Service_Record& record) {
    const std::string pid = std::to_string(record.pid);
    // A pid of 0 is the record Service_Mark::Other gives for a holder with no readable note yet,
    // so no process number is shown.
    if (record.pid == 0) {
        return By_Language(language_code, "runs in another process, which is still starting",
                           "在另一个进程中运行(正在启动)");
    }
    if (record.holder == Service_Holder::Background) {
        return By_Language(language_code, "runs in the background (process " + pid + ")",
                           "在后台(进程 " + pid + ")运行");
    }
    return By_Language(language_code, "runs in the window of the tool (process " + pid + ")",
                       "在工具窗口中(进程 " + pid + ")运行");
}

std::string Listening_On(const std::string& language_code, const Service_Record& record) {
    if (record.listen_address.empty()) {
        return {};
    }
    return By_Language(language_code, " on " + record.listen_address,
                       ", 监听 " + record.listen_address);
}

}  // namespace

std::string Running_Elsewhere_Note(const std::string& language_code, const Service_Record& record,
                                   const std::filesystem::path& own_files) {
    std::string note =
        By_Language(language_code, "The DNS service ", "DNS服务正") +
        Where_It_Runs(language_code, record) + Listening_On(language_code, record) +
        By_Language(language_code, ": Stop ends it; closing the window leaves it running.",
                    ": 点击停止可结束它; 关闭窗口后它继续运行。");
    // The folder warning needs both folders known and different after lexically_normal, so "a/./b"
    // and "a/b" count as the same folder.
    if (!record.files_directory.empty() && !own_files.empty() &&
        record.files_directory.lexically_normal() != own_files.lexically_normal()) {
        note += By_Language(language_code,
                            " It serves the active rules in " + record.files_directory.string() +
                                ", not those of this window (" + own_files.string() +
                                "): Apply and Clean here do not reach it.",
                            " 它使用 " + record.files_directory.string() +
                                " 中的活动规则, 而不是本窗口的 (" + own_files.string() +
                                "): 在此应用或清除不会影响它。");
    }
    return note;
}

std::string Already_Running_Message(const std::string& language_code,
                                    const Service_Record& record) {
    return By_Language(language_code, "The DNS service of this user already ",
                       "本用户的DNS服务已") +
           Where_It_Runs(language_code, record) + Listening_On(language_code, record) +
           By_Language(language_code, "; a second one is not started.", "; 不会再启动第二个。");
}

}  // namespace velkor
