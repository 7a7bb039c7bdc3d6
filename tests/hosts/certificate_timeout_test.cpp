// The certificate check gives up on a candidate that never completes the handshake.
#include <gtest/gtest.h>

#include <chrono>

#include "hosts/certificate_check.h"
#include "hosts_fixture.h"
#include "tls_server/tls_server.h"

namespace velkor {
namespace {

TEST(CertificateCheck, ASilentCandidateFailsAfterAboutFourSecondsAndTheRemarkReturns) {
    testing::Tls_Server silent("127.11.1.20", 443, {.subject = "www.example.test", .dns_names = {}},
                               testing::Tls_Server::Mode::Silent);
    ASSERT_EQ(silent.error(), "");
    testing::Active_Rules_Fixture fixture;

    const auto start = std::chrono::steady_clock::now();
    const bool passed = Check_Certificate("127.11.1.20", "www.example.test", fixture.view,
                                          fixture.wait, "Checking");
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(passed);
    EXPECT_EQ(silent.Connections(), 1);
    EXPECT_EQ(fixture.view.texts["Remark"], "Velkor Vururure DNS | Ver: 1.5");
    // The transfer's limit, not a guess at the machine's speed: well above 3 s, well below
    // any other time-out in play.
    EXPECT_GE(took, std::chrono::milliseconds(3500));
    EXPECT_LT(took, std::chrono::seconds(8));
}

}  // namespace
}  // namespace velkor
