// One echo to a candidate, and the note on how to allow echoes.
#include "measure/icmp_echo.h"

#include <chrono>

#include "measure/latency_check.h"
#include "platform/name_resolution.h"
#include "text/interface_language.h"

namespace velkor {

namespace {

// Asks the session for a series with a single send time, now, and takes its only result. A
// negative value means no reply within k_icmp_echo_timeout_ms; any other value is turned into
// milliseconds by Measured_Ms.
int Echo_Ms(std::span<const std::uint8_t> destination, Icmp_Echo_Session& session) {
    const std::int64_t us =
        session
            .Echo_Series_Us(destination, {std::chrono::steady_clock::now()}, k_icmp_echo_timeout_ms)
            .front();
    return us < 0 ? -1 : Measured_Ms(std::chrono::microseconds(us));
}

}  // namespace

// Uses the first IPv4 address the text resolves to. When nothing resolves, -1 is returned without
// any echo being sent.
int Icmp_Echo_Ms(std::string_view address, Icmp_Echo_Session& session) {
    const auto resolved = Resolve_First_Ipv4(address);
    return resolved ? Echo_Ms(*resolved, session) : -1;
}

// Builds a session for this one echo; a caller sending many echoes can pass its own session to the
// other overload.
int Icmp_Echo_Ms(std::string_view address) {
    Icmp_Echo_Session session;
    return Icmp_Echo_Ms(address, session);
}

int Icmp6_Echo_Ms(std::string_view address, Icmp_Echo_Session& session) {
    // An address that does not resolve would otherwise be echoed to "::", which Linux
    // delivers to this machine itself.
    const auto resolved = Resolve_First_Ipv6(address);
    return resolved ? Echo_Ms(*resolved, session) : -1;
}

int Icmp6_Echo_Ms(std::string_view address) {
    Icmp_Echo_Session session;
    return Icmp6_Echo_Ms(address, session);
}

std::string Icmp_Permission_Note::Take(std::string_view new_mode, const std::string& language_code,
                                       const std::string& program, bool icmp_available) {
    // shown_ changes only when the note is actually returned. A mode other than "ICMP", or
    // available sockets, leaves the note to be given on a later switch.
    if (new_mode != "ICMP" || icmp_available || shown_) {
        return {};
    }
    shown_ = true;
    // Either command is enough. setcap gives this executable raw-socket rights, and the sysctl
    // lets every group open unprivileged ICMP sockets. The leading blank line separates the note
    // from the message it is appended to.
    const std::string setcap =
        "sudo setcap cap_net_raw+ep " + (program.empty() ? std::string("<program>") : program);
    const std::string sysctl = "sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"";
    if (Is_Chinese(language_code)) {
        return "\r\n\r\n本程序无权发送 ICMP 回显(ping), 每个 IP 都会显示超时。\r\n"
               "允许的方法(任选其一):\r\n" +
               setcap + "\r\n" + sysctl;
    }
    return "\r\n\r\nThis program may not send ICMP echo (ping), so every IP will show a "
           "time-out.\r\nAllow it with either command:\r\n" +
           setcap + "\r\n" + sysctl;
}

}  // namespace velkor
