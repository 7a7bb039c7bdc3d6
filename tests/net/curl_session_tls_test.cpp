// Curl_Session against a real loopback TLS server: host verification and the certificates
// reported.
#include <gtest/gtest.h>

#include <cstdio>

#include <optional>
#include <string>

#include "net/curl_session.h"
#include "tls_server/tls_server.h"

namespace velkor {
namespace {

constexpr const char* k_tls_address = "127.11.0.2";

// The server's certificate names other.test; the request asks for www.example.test, pinned to
// the server with CURLOPT_RESOLVE.
TEST(CurlSessionTls, HostVerificationFollowsTheFlagAndCertificatesAreReported) {
    testing::Tls_Server server(
        k_tls_address, 0,
        {.subject = "other.test", .dns_names = {"other.test"}, .issuer = "Probe Authority"});
    ASSERT_EQ(server.error(), "");
    const std::string port = std::to_string(server.Port());
    struct Case {
        std::optional<bool> verify_host;
        CURLcode expected;
    };
    for (const Case& c :
         {Case{std::nullopt, CURLE_PEER_FAILED_VERIFICATION}, Case{false, CURLE_OK}}) {
        Curl_Session session;
        ASSERT_TRUE(session.Init());
        session.Set_Url("https://www.example.test:" + port + "/");
        session.Set_Ssl_Verify(false, c.verify_host);
        session.Set_Http_Version(CURL_HTTP_VERSION_2_0);
        curl_slist* resolve =
            curl_slist_append(nullptr, ("www.example.test:" + port + ":" + k_tls_address).c_str());
        session.Set_Option(CURLOPT_RESOLVE, resolve);
        session.Set_Option(CURLOPT_TIMEOUT, 4);
        session.Set_Option(CURLOPT_CERTINFO, 1);
        const CURLcode result = session.Perform();
        curl_slist_free_all(resolve);
#ifdef _WIN32
        if (!c.verify_host) {
            // Under Wine, Schannel's own host check with peer verification off lets any name
            // through (docs/windows.md); the chain below is still reported.
            std::printf("host verification without peer verification: not checked here\n");
        } else
#endif
            EXPECT_EQ(result, c.expected) << "verify host given: " << c.verify_host.has_value();

        // The chain is reported either way: server certificate first, then its authority.
        Cert_Chain chain;
        EXPECT_EQ(session.Get_Cert_Info(chain), CURLE_OK);
        ASSERT_EQ(chain.count, 2);
        ASSERT_EQ(chain.certificates.size(), 2u);
        std::string first, second;
        for (const std::string& entry : chain.certificates[0]) {
            first += entry + "\n";
        }
        for (const std::string& entry : chain.certificates[1]) {
            second += entry + "\n";
        }
        // OpenSSL writes "CN = name", Schannel's back end "CN=name".
        const auto names = [](const std::string& text, const std::string& common_name) {
            return text.find("Subject:CN = " + common_name + "\n") != std::string::npos ||
                   text.find("Subject:CN=" + common_name + "\n") != std::string::npos;
        };
        EXPECT_TRUE(names(first, "other.test")) << first;
        EXPECT_NE(first.find("Subject Alternative Name:DNS:other.test"), std::string::npos)
            << first;
        EXPECT_TRUE(names(second, "Probe Authority")) << second;
        if (result == CURLE_OK) {
            EXPECT_EQ(session.Body().Text(), "ok");
        }
    }
}

}  // namespace
}  // namespace velkor
