// Curl_Session against a real loopback server: buffers, hooks, headers and options.
#include "net/curl_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_server.h"

namespace velkor {
namespace {

using testing::Http_Response;
using testing::Http_Server;

// The fixture's server listens on this loopback address; the no-handle test below uses the same
// address in its URL.
constexpr const char* k_http_address = "127.11.0.1";

// Byte i is 'a' + (7i + i/26) mod 26: i = 0 gives 'a', i = 1 gives 'h', and i = 26 gives (182 + 1)
// mod 26 = 1, 'b'. Each byte depends only on its index, so a shorter pattern is a prefix of a
// longer one.
std::string Pattern(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return text;
}

TEST(TransferBuffer, GrowsToTwiceTheNeededLength) {
    struct Step {
        std::size_t piece;
        std::size_t capacity_after;
    };
    // Growth traced from the first block of 4096: 4000 fits, 4096 is exactly full, 4097 needed
    // doubles to 8194, 8194 fills it, and 18194 needed doubles to 36388.
    const std::vector<Step> steps = {
        {4000, 4096},         // fits the first block
        {96, 4096},           // exactly full
        {1, 2 * 4097},        // one byte more doubles what is needed
        {8194 - 4097, 8194},  // full again
        {10000, 2 * (8194 + 10000)},
    };
    Transfer_Buffer buffer;
    EXPECT_EQ(buffer.Capacity(), Transfer_Buffer::k_initial_capacity);
    std::string expected;
    for (const Step& step : steps) {
        // Takes the slice of the pattern that continues what is already appended, so the whole
        // buffer always equals one pattern of its total length.
        const std::string piece = Pattern(expected.size() + step.piece).substr(expected.size());
        ASSERT_TRUE(buffer.Append(piece.data(), piece.size()));
        expected += piece;
        EXPECT_EQ(buffer.Capacity(), step.capacity_after) << "after a piece of " << step.piece;
        EXPECT_EQ(buffer.Text(), expected);
    }
}

// Read consumes from a running position: 5 of 11 bytes, then the 6 left though 8 are asked, then 0
// at the end.
TEST(TransferBuffer, ReadsFromItsPositionToTheEnd) {
    Transfer_Buffer buffer;
    buffer.Append("hello world", 11);
    char out[8];
    EXPECT_EQ(buffer.Read(out, 5), 5u);
    EXPECT_EQ(std::string(out, 5), "hello");
    EXPECT_EQ(buffer.Read(out, 8), 6u);
    EXPECT_EQ(std::string(out, 6), " world");
    EXPECT_EQ(buffer.Read(out, 8), 0u);
}

// Each test gets its own server, which stops when the fixture is destroyed.
class CurlSessionHttp : public ::testing::Test {
  protected:
    Http_Server server_{k_http_address};
};

TEST_F(CurlSessionHttp, CollectsALargeBodyAndHeadersInOrder) {
    const std::string body = Pattern(300000);
    server_.Serve("/big", Http_Response::Text(body));
    Curl_Session session;
    ASSERT_TRUE(session.Init());
    session.Set_Url(server_.Url("/big"));
    ASSERT_EQ(session.Perform(), CURLE_OK);
    EXPECT_EQ(session.Body().Size(), body.size());
    EXPECT_TRUE(session.Body().Text() == body);
    // The 300000-byte body lies between once and twice its size in capacity, as the doubling rule
    // allows.
    EXPECT_GE(session.Body().Capacity(), body.size());
    EXPECT_LE(session.Body().Capacity(), 2 * body.size());
    EXPECT_EQ(session.Headers().Text().substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(session.Get_Info_Long(CURLINFO_RESPONSE_CODE), 200);

    // A plain HTTP transfer has no certificates: the count preset to 5 is reset to 0, not left as
    // it was.
    Cert_Chain chain;
    chain.count = 5;
    EXPECT_EQ(session.Get_Cert_Info(chain), CURLE_OK);
    EXPECT_EQ(chain.count, 0);
    EXPECT_TRUE(chain.certificates.empty());
}

// A second Init discards the body hook set after the first transfer, and returns the body buffer
// to its first block. The 6-byte body "second" does not grow that block.
TEST_F(CurlSessionHttp, InitAgainStartsWithFreshBuffersAndNoHooks) {
    server_.Serve("/a", Http_Response::Text("first"));
    server_.Serve("/b", Http_Response::Text("second"));
    Curl_Session session;
    ASSERT_TRUE(session.Init());
    session.Set_Url(server_.Url("/a"));
    ASSERT_EQ(session.Perform(), CURLE_OK);
    EXPECT_EQ(session.Body().Text(), "first");

    int hook_calls = 0;
    session.Set_Body_Hook([&](std::uintptr_t, const char*, std::size_t length) {
        ++hook_calls;
        return length;
    });
    ASSERT_TRUE(session.Init());
    session.Set_Url(server_.Url("/b"));
    ASSERT_EQ(session.Perform(), CURLE_OK);
    EXPECT_EQ(session.Body().Text(), "second");
    EXPECT_EQ(session.Body().Capacity(), Transfer_Buffer::k_initial_capacity);
    EXPECT_EQ(hook_calls, 0);
}

// Each case uses a fresh session on the same 50000-byte body.
TEST_F(CurlSessionHttp, BodyHookGetsThePiecesAndCanAbort) {
    server_.Serve("/body", Http_Response::Text(Pattern(50000)));
    struct Case {
        bool take_all;
        CURLcode expected;
    };
    for (const Case& c : {Case{true, CURLE_OK}, Case{false, CURLE_WRITE_ERROR}}) {
        Curl_Session session;
        ASSERT_TRUE(session.Init());
        session.Set_Url(server_.Url("/body"));
        std::string received;
        std::uintptr_t seen_user_value = 0;
        session.Set_Body_Hook(
            [&](std::uintptr_t user_value, const char* data, std::size_t length) {
                seen_user_value = user_value;
                received.append(data, length);
                // Returning fewer bytes than were given makes libcurl stop the transfer with
                // CURLE_WRITE_ERROR, the second case's expectation.
                return c.take_all ? length : length - 1;
            },
            0xC0FFEE);
        EXPECT_EQ(session.Perform(), c.expected) << "take_all " << c.take_all;
        EXPECT_EQ(seen_user_value, 0xC0FFEEu);
        // While a hook is set, the body goes to it, and the session's own body buffer stays empty.
        EXPECT_EQ(session.Body().Size(), 0u) << "the hook takes the body, not the buffer";
        if (c.take_all) {
            EXPECT_EQ(received, Pattern(50000));
        }
    }
}

// The progress hook is given the user value 7 back on each call. It returns 0 until some bytes
// have been counted, then 1, and the nonzero return ends the transfer as aborted.
TEST_F(CurlSessionHttp, ProgressHookSeesCountsAndAbortsWith42) {
    server_.Serve("/body", Http_Response::Text(Pattern(200000)));
    Curl_Session session;
    ASSERT_TRUE(session.Init());
    session.Set_Url(server_.Url("/body"));
    curl_off_t last_downloaded = 0;
    std::uintptr_t seen_user_value = 0;
    ASSERT_EQ(session.Set_Progress_Hook(
                  [&](std::uintptr_t user_value, curl_off_t, curl_off_t downloaded, curl_off_t,
                      curl_off_t) {
                      seen_user_value = user_value;
                      last_downloaded = downloaded;
                      return downloaded > 0 ? 1 : 0;
                  },
                  7),
              CURLE_OK);
    EXPECT_EQ(session.Perform(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(static_cast<int>(CURLE_ABORTED_BY_CALLBACK), 42);
    EXPECT_EQ(seen_user_value, 7u);
    EXPECT_GT(last_downloaded, 0);
}

TEST_F(CurlSessionHttp, ExtraHeadersAndOptionsReachTheServer) {
    server_.Serve("/h", Http_Response::Text("x"));
    Curl_Session session;
    // The header is added before Init and still reaches the server, so Init keeps the extra
    // headers.
    ASSERT_TRUE(session.Add_Header("X-Probe: one"));
    ASSERT_TRUE(session.Init());
    session.Set_Url(server_.Url("/h"));
    session.Set_Option(CURLOPT_USERAGENT, "probe-agent");
    // The option takes a 64-bit offset while the argument is an int literal; the transfer must
    // still succeed.
    session.Set_Option(CURLOPT_MAX_RECV_SPEED_LARGE, 1 << 30);  // a 64-bit offset option
    ASSERT_EQ(session.Perform(), CURLE_OK);
    // Exactly one request is expected: the options cause no retry or second connection.
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].Header("X-Probe"), "one");
    EXPECT_EQ(server_.Requests()[0].Header("User-Agent"), "probe-agent");
}

// Without Init each call returns CURLE_FAILED_INIT, zero or an empty body. Calling Cleanup twice
// must not fail either.
TEST(CurlSession, OperationsWithoutAHandleFailQuietly) {
    Curl_Session session;
    EXPECT_EQ(session.Set_Url("http://127.11.0.1/"), CURLE_FAILED_INIT);
    EXPECT_EQ(session.Perform(), CURLE_FAILED_INIT);
    EXPECT_EQ(session.Get_Info_Double(CURLINFO_TOTAL_TIME), 0.0);
    Cert_Chain chain;
    EXPECT_EQ(session.Get_Cert_Info(chain), CURLE_FAILED_INIT);
    EXPECT_EQ(session.Body().Size(), 0u);
    session.Cleanup();
    session.Cleanup();
}

}  // namespace
}  // namespace velkor
