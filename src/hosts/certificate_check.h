// The certificate check before an apply: does the candidate present a certificate that names
// the rule's site?
#pragma once

#include <string>

#include "platform/main_window_view.h"
#include "platform/wait.h"

namespace velkor {

// The port the check connects to: the https default, as the address carries none.
inline constexpr int k_certificate_check_port = 443;
// Limit on the whole transfer, in seconds.
inline constexpr long k_certificate_check_timeout_s = 4;

// Every entry of every certificate of the chain that `ip` presents for https://host, joined
// with nothing between them (server certificate first). The host is pinned to `ip` on port
// 443, peer verification is off and host verification on, and the whole transfer is limited
// to 4 s. Whatever was obtained before a failure is returned; "" when nothing was.
std::string Fetch_Certificate_Text(const std::string& ip, const std::string& host);

// The check itself, without the window (any thread): whether any name of `ssl_check_hosts`
// occurs in the certificate text of `ip`, as Check_Certificate decides it.
bool Certificate_Names_Site(const std::string& ip, const std::string& ssl_check_hosts);

// Whether any name of `ssl_check_hosts` (comma-separated; the first is the host asked for)
// occurs in the certificate text of `ip` (case-sensitive substring; empty names are ignored).
// While it runs, Remark shows `checking_text`; its caption is restored afterwards.
bool Check_Certificate(const std::string& ip, const std::string& ssl_check_hosts,
                       Main_Window_View& view, Wait_Service& wait,
                       const std::string& checking_text);

}  // namespace velkor
