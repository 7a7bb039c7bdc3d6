// The certificate check: one TLS transfer to the candidate under the rule's host name, and a
// search of the rule's names in every field of the certificate chain.
#include "hosts/certificate_check.h"

#include <string_view>

#include "net/curl_session.h"
#include "text/text_rules.h"

namespace velkor {

namespace {

// How long the remark's new caption gets to be painted before the transfer blocks.
constexpr int k_repaint_wait_ms = 10;

std::string Resolve_Entry(const std::string& host, const std::string& ip) {
    // An IPv6 address goes in brackets, as libcurl reads the entry at its colons.
    const bool ipv6 = ip.find(':') != std::string::npos;
    return host + ":" + std::to_string(k_certificate_check_port) + ":" +
           (ipv6 ? "[" + ip + "]" : ip);
}

}  // namespace

std::string Fetch_Certificate_Text(const std::string& ip, const std::string& host) {
    Curl_Session session;
    if (!session.Init()) {
        return {};
    }
    session.Set_Url("https://" + host);
    session.Set_Ssl_Verify(false);
    session.Set_Http_Version(CURL_HTTP_VERSION_2_0);
    // Pin the host to the candidate on the port the request really goes to, so the check
    // always tests the candidate and never a server the system's resolver names.
    curl_slist* resolve = curl_slist_append(nullptr, Resolve_Entry(host, ip).c_str());
    session.Set_Option(CURLOPT_RESOLVE, resolve);
    session.Set_Option(CURLOPT_TIMEOUT, k_certificate_check_timeout_s);
    session.Set_Option(CURLOPT_CERTINFO, 1);
    // Only the certificate matters: never go through a proxy the environment names.
    session.Set_Option(CURLOPT_NOPROXY, "*");
    (void)session.Perform();
    curl_slist_free_all(resolve);

    Cert_Chain chain;
    session.Get_Cert_Info(chain);
    std::string text;
    for (const std::vector<std::string>& certificate : chain.certificates) {
        for (const std::string& entry : certificate) {
            text += entry;
        }
    }
    session.Cleanup();
    return text;
}

bool Check_Certificate(const std::string& ip, const std::string& ssl_check_hosts,
                       Main_Window_View& view, Wait_Service& wait,
                       const std::string& checking_text) {
    const std::string remark = view.Text(Control::Remark);
    view.Set_Text(Control::Remark, checking_text);
    wait.Wait_Ms(k_repaint_wait_ms);

    const bool passed = Certificate_Names_Site(ip, ssl_check_hosts);
    view.Set_Text(Control::Remark, remark);
    return passed;
}

bool Certificate_Names_Site(const std::string& ip, const std::string& ssl_check_hosts) {
    const std::vector<std::string> names = Split_Text(ssl_check_hosts, ",");
    const std::string host = names.empty() ? std::string() : names.front();
    const std::string text = Fetch_Certificate_Text(ip, host);
    for (const std::string& name : names) {
        // An empty name would be found in any text, even in none at all.
        if (!name.empty() && text.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace velkor
