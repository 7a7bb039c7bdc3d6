// The page fetch against a loopback server that accepts the connection and never answers.
#include <gtest/gtest.h>

#include <chrono>

#include "net/page_fetch.h"
#include "support/http_server.h"

namespace velkor {
namespace {

TEST(FetchPage, GivesUpOnAServerThatNeverAnswers) {
    testing::Http_Server server;
    server.Serve("/hang", testing::Http_Response::Never_Answer());
    std::string address = server.Url("/hang");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch_Page(address), "");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(server.Requests().size(), 1u);
    // The receive time-out is 10 s: the fetch neither gives up early nor hangs.
    EXPECT_GE(waited, std::chrono::seconds(9));
    EXPECT_LT(waited, std::chrono::seconds(30));
}

}  // namespace
}  // namespace velkor
