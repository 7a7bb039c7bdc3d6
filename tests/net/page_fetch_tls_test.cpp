// The page fetch refuses an HTTPS server whose certificate no trusted authority signed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/page_fetch.h"
#include "support/under_wine.h"
#include "tls_server/tls_server.h"

namespace velkor {
namespace {

TEST(FetchPage, RefusesAnUntrustedCertificate) {
    if (testing::Under_Wine()) {
        // libcurl leaves the chain to Schannel, which checks it on Windows; Wine's Schannel
        // takes any chain.
        GTEST_SKIP() << "Wine's Schannel does not check the server's certificate chain";
    }
    // A chain from a throwaway authority, named for the address the fetch asks, so that only
    // the missing trust can fail it.
    testing::Tls_Server server("127.0.0.1", 0,
                               {.subject = "127.0.0.1", .dns_names = {"localhost"}});
    ASSERT_EQ(server.error(), "");
    std::string address = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
    EXPECT_EQ(Fetch_Page(address), "");
    // It was the certificate that failed, not the connection.
    EXPECT_TRUE(server.Wait_For_Connections(1, std::chrono::seconds(5)));
    EXPECT_EQ(server.Handshakes(), 0);
}

}  // namespace
}  // namespace velkor
