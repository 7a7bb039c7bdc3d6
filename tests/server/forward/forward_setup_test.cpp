// Reading forward lines: accepted upstream forms, options, and the error texts.
#include <gtest/gtest.h>

#include "config/dispenser.h"
#include "config/token.h"
#include "plugin/forward/setup.h"

namespace velkor::server::forward {
namespace {

// Holds the returned error beside the config Parse_Forward filled, so a test can check either.
struct Parsed {
    Setup_Error error;
    Forward_Config config;
};

// The file name Corefile is what error messages cite, with the line of the offending token.
Parsed Parse(const std::string& text) {
    Dispenser tokens(Tokenize(text, "Corefile"));
    Parsed parsed;
    parsed.error = Parse_Forward(tokens, parsed.config);
    return parsed;
}

TEST(ForwardSetup, ReadsEveryUpstreamForm) {
    struct Case {
        std::string to;
        Upstream_Protocol protocol;
        std::string endpoint;
        std::string server_name;
    };
    const std::vector<Case> cases = {
        {"1.1.1.1", Upstream_Protocol::Dns, "1.1.1.1:53", ""},
        {"8.8.4.4:5353", Upstream_Protocol::Dns, "8.8.4.4:5353", ""},
        {"[2001:db8::1]:5300", Upstream_Protocol::Dns, "[2001:db8::1]:5300", ""},
        {"2001:db8::1", Upstream_Protocol::Dns, "[2001:db8::1]:53", ""},
        {"dns://9.9.9.9", Upstream_Protocol::Dns, "9.9.9.9:53", ""},
        {"DNS://9.9.9.9:54", Upstream_Protocol::Dns, "9.9.9.9:54", ""},
        {"tls://1.1.1.1", Upstream_Protocol::Tls, "1.1.1.1:853", ""},
        {"tls://1.1.1.1:8853", Upstream_Protocol::Tls, "1.1.1.1:8853", ""},
        {"tls://9.9.9.9%dns.quad9.net", Upstream_Protocol::Tls, "9.9.9.9:853", "dns.quad9.net"},
        {"tls://[2620:fe::fe]:853%dns.quad9.net", Upstream_Protocol::Tls, "[2620:fe::fe]:853",
         "dns.quad9.net"},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse("forward . " + c.to);
        // The streamed *parsed.error is evaluated only when the assertion fails, so it is never
        // read empty.
        ASSERT_FALSE(parsed.error) << c.to << ": " << *parsed.error;
        ASSERT_EQ(parsed.config.targets.size(), 1u) << c.to;
        const Upstream_Target& target = parsed.config.targets[0];
        EXPECT_EQ(target.protocol, c.protocol) << c.to;
        EXPECT_EQ(target.Endpoint_Text(), c.endpoint) << c.to;
        EXPECT_EQ(target.server_name, c.server_name) << c.to;
    }
}

TEST(ForwardSetup, ReadsOptionsAndKeepsDefaults) {
    // Two plain targets and no block, so every option keeps its default.
    Parsed defaults = Parse("forward . 1.1.1.1 8.8.8.8");
    ASSERT_FALSE(defaults.error) << *defaults.error;
    EXPECT_EQ(defaults.config.from, ".");
    EXPECT_EQ(defaults.config.targets.size(), 2u);
    EXPECT_EQ(defaults.config.policy, Policy::Random);
    EXPECT_EQ(defaults.config.upstream.max_fails, 2);
    EXPECT_EQ(defaults.config.upstream.health_interval, std::chrono::milliseconds(500));
    EXPECT_EQ(defaults.config.upstream.expire, std::chrono::seconds(10));
    EXPECT_EQ(defaults.config.max_concurrent, 0);

    // The shape the tool writes: a one-line option block broken over three lines, CR LF ends.
    Parsed parsed = Parse(
        "forward . tls://1.1.1.1 tls://1.0.0.1 {\r\n tls_servername cloudflare-dns.com \r\n}\r\n");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    // The space and CR after the name are dropped, leaving the bare name.
    EXPECT_EQ(parsed.config.tls_servername, "cloudflare-dns.com");

    parsed = Parse(
        "forward example.ORG 10.0.0.1 {\n policy sequential\n max_fails 0\n health_check 1.5s\n"
        " expire 1m\n force_tcp\n max_concurrent 100\n}\n");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    // from is lower-cased and ends with a dot.
    EXPECT_EQ(parsed.config.from, "example.org.");
    EXPECT_EQ(parsed.config.policy, Policy::Sequential);
    // max_fails 0 is accepted; only a negative value is rejected.
    EXPECT_EQ(parsed.config.upstream.max_fails, 0);
    // Fractional seconds are kept: 1.5s is 1500 ms.
    EXPECT_EQ(parsed.config.upstream.health_interval, std::chrono::milliseconds(1500));
    EXPECT_EQ(parsed.config.upstream.expire, std::chrono::minutes(1));
    EXPECT_TRUE(parsed.config.upstream.force_tcp);
    EXPECT_EQ(parsed.config.max_concurrent, 100);

    parsed = Parse("forward . 1.1.1.1 {\n policy round_robin\n prefer_udp\n}");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    EXPECT_EQ(parsed.config.policy, Policy::Round_Robin);
    EXPECT_TRUE(parsed.config.prefer_udp);
}

TEST(ForwardSetup, RejectsBadLinesWithTheirMessages) {
    std::string sixteen;
    for (int i = 1; i <= 16; ++i) {
        sixteen += " 10.0.0." + std::to_string(i);
    }
    struct Case {
        std::string text;
        std::string error;
    };
    // A bad target gives only its quoted text, with no file or line: a hostname, another scheme,
    // port 0 or above 65535, an empty name after %, an unclosed bracket. Option errors cite
    // Corefile and the line; an extra argument is named itself ('yes'), a missing one names the
    // option.
    const std::vector<Case> cases = {
        {"forward . example.com", "not an IP address or file: \"example.com\""},
        {"forward . 1.1.1.1 https://1.1.1.1", "not an IP address or file: \"https://1.1.1.1\""},
        {"forward . 1.1.1.1:0", "not an IP address or file: \"1.1.1.1:0\""},
        {"forward . 1.1.1.1:99999", "not an IP address or file: \"1.1.1.1:99999\""},
        {"forward . tls://1.1.1.1%", "not an IP address or file: \"tls://1.1.1.1%\""},
        {"forward . [::1", "not an IP address or file: \"[::1\""},
        {"forward ." + sixteen, "more than 15 TOs configured: 16"},
        {"forward .",
         "Corefile:1 - Error during parsing: Wrong argument count or unexpected line ending "
         "after '.'"},
        {"forward . 1.1.1.1 {\n  bogus 1\n}",
         "Corefile:2 - Error during parsing: unknown property 'bogus'"},
        {"forward . 1.1.1.1 {\n policy fastest\n}",
         "Corefile:2 - Error during parsing: unknown policy 'fastest'"},
        {"forward . 1.1.1.1 {\n max_fails -1\n}",
         "Corefile:2 - Error during parsing: max_fails can't be negative: -1"},
        {"forward . 1.1.1.1 {\n max_concurrent lots\n}",
         "Corefile:2 - Error during parsing: max_concurrent needs a whole number: 'lots'"},
        {"forward . 1.1.1.1 {\n health_check 5\n}",
         "Corefile:2 - Error during parsing: health_check needs a duration such as 500ms or "
         "10s: '5'"},
        {"forward . 1.1.1.1 {\n expire -1s\n}",
         "Corefile:2 - Error during parsing: expire can't be negative: -1s"},
        {"forward . 1.1.1.1 {\n tls_servername\n}",
         "Corefile:2 - Error during parsing: Wrong argument count or unexpected line ending "
         "after 'tls_servername'"},
        {"forward . 1.1.1.1 {\n force_tcp yes\n}",
         "Corefile:2 - Error during parsing: Wrong argument count or unexpected line ending "
         "after 'yes'"},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.text);
        // The error must be present before it is dereferenced and compared.
        ASSERT_TRUE(parsed.error) << c.text;
        EXPECT_EQ(*parsed.error, c.error) << c.text;
    }
}

}  // namespace
}  // namespace velkor::server::forward
