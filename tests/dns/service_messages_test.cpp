// Why a start failed, as the failure box says it: the server's last error lines and, for a bind
// refused for lack of privilege, one remedy in the interface language, whether the server is
// ours (its line carries the contract's remedy) or a CoreDNS (its line carries none).
#include "dns/service_messages.h"

#include <gtest/gtest.h>

#include "contract/server_contract.h"

namespace velkor {
namespace {

// The same path appears in the quoted setcap command and in the cannot-run text.
constexpr const char* k_program = "/opt/run/Velkor_Consoles_DNS.coredns";
constexpr const char* k_refused = "Listen: listen tcp 127.0.0.1:53: bind: permission denied";

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after each match, so overlapping matches are counted too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(StartFailureDetails, RefusedBindShowsOneRemedyInTheInterfaceLanguage) {
    // Our server's line carries the contract's remedy after the refusal, while the CoreDNS line
    // ends right after the refusal.
    const std::string ours = std::string(k_refused) + Bind_Privilege_Remedy(k_program) + "\n";
    const std::string coredns = std::string(k_refused) + "\n";
    const std::string setcap =
        "sudo setcap cap_net_bind_service=+ep '" + std::string(k_program) + "'";
    struct Case {
        const char* language;
        std::string expected;
    };
    const Case cases[] = {
        {"EN", "The DNS server said:\r\n" + std::string(k_refused) +
                   "\r\n\r\nPort 53 needs root or the cap_net_bind_service capability on the DNS "
                   "server program. Reinstall the package (it grants the capability) or run:\r\n" +
                   setcap + "\r\nWhere its file system cannot hold capabilities:\r\n" +
                   k_unprivileged_port_command},
        {"SC", "DNS服务器的报错:\r\n" + std::string(k_refused) +
                   "\r\n\r\n端口 53 需要 root 权限, 或DNS服务器程序带有 cap_net_bind_service "
                   "能力。请重新安装软件包 (安装时会授予该能力), 或运行:\r\n" +
                   setcap + "\r\n若该程序所在的文件系统不支持文件能力:\r\n" +
                   k_unprivileged_port_command},
    };
    // Both outputs must give the same box in each language. This means the remedy in the server's
    // own line is never quoted, and the interface-language remedy is added once.
    for (const Case& item : cases) {
        for (const std::string& output : {ours, coredns}) {
            const std::string details =
                Start_Failure_Details(item.language, true, k_program, output);
            EXPECT_EQ(details, item.expected) << item.language << " after: " << output;
            // A single setcap proves the two remedies were not both shown.
            EXPECT_EQ(Count(details, "setcap"), 1u) << item.language << " after: " << output;
        }
    }
}

TEST(StartFailureDetails, OtherFailuresShowTheServersLastLinesAlone) {
    // Any other failure keeps only the heading and the server's line, joined by CR LF, with the
    // trailing newline dropped.
    EXPECT_EQ(
        Start_Failure_Details("EN", true, k_program,
                              "Listen: listen tcp 127.0.0.1:53: bind: address already in use\n"),
        "The DNS server said:\r\nListen: listen tcp 127.0.0.1:53: bind: address already in use");
    // Output of only blanks and empty lines gives an empty text, not a bare heading.
    EXPECT_EQ(Start_Failure_Details("EN", true, k_program, " \n\n"), "");
    // With false as the second argument, the text names the program instead of quoting its output.
    EXPECT_EQ(Start_Failure_Details("SC", false, k_program, ""),
              "无法运行DNS服务器程序 " + std::string(k_program) + "。");
}

}  // namespace
}  // namespace velkor
