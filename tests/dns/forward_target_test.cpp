// Forward targets from the catalogue: what is accepted, what is refused, and the reformatting.
#include "dns/forward_target.h"

#include <gtest/gtest.h>

#include <string>

namespace velkor {
namespace {

TEST(ForwardTarget, AcceptsWhatTheForwardDirectiveTakes) {
    const char* accepted[] = {
        "223.5.5.5",
        "223.5.5.5 223.6.6.6",
        "8.8.8.8:5353\t9.9.9.9",
        "2001:4860:4860::8888",
        "[2001:4860:4860::8888]:53",
        "dns://1.1.1.1",
        "DNS://1.1.1.1:53",
        "tls://1.1.1.1",
        "tls://1.1.1.1%cloudflare-dns.com",
        "tls://[2606:4700:4700::1111]:853%one.one.one.one",
        "tls://1.1.1.1 tls://1.0.0.1 {tls_servername cloudflare-dns.com}",
        "8.8.8.8 {policy sequential}",
        "8.8.8.8 { max_fails 3 }",
        "8.8.8.8 {health_check 1m30s}",
        "8.8.8.8 {expire 0.5s}",
        "8.8.8.8 {force_tcp}",
        "8.8.8.8 {prefer_udp}",
        "8.8.8.8 {max_concurrent 1000}",
        "8.8.8.8 {}",
        "1.1.1.1 2.2.2.2 3.3.3.3 4.4.4.4 5.5.5.5 6.6.6.6 7.7.7.7 8.8.8.8 9.9.9.9 10.0.0.1 "
        "10.0.0.2 10.0.0.3 10.0.0.4 10.0.0.5 10.0.0.6",
    };
    for (const char* target : accepted) {
        // An empty problem string means accepted.
        EXPECT_EQ(Forward_Target_Problem(target), "") << target;
    }
}

// Catalogue text lands inside the server's configuration: nothing may add a directive, a
// block, a comment or a line of its own.
TEST(ForwardTarget, RefusesHostileAndBrokenEntries) {
    // Each case pairs a target with the exact problem text it must produce.
    struct Case {
        std::string target;
        std::string problem;
    };
    // Line breaks are reported even when braces also look wrong, so the line check comes first.
    // The NUL case needs the length-8 string constructor, because a plain literal would end at the
    // NUL. The address list is 16 long, one over the limit. The last case puts bytes above 0x7F
    // before the address.
    const Case refused[] = {
        {"", "no resolver address"},
        {"   ", "no resolver address"},
        {"8.8.8.8\r\n}\r\n.:53 {\r\n    bind 0.0.0.0", "it holds a line break"},
        {"8.8.8.8\nlog", "it holds a line break"},
        {"8.8.8.8 {policy random}\n}", "it holds a line break"},
        {std::string("8.8.8.8\0", 8), "it holds a control character"},
        {"8.8.8.8 # comment", "it holds the character #"},
        {"\"8.8.8.8\"", "it holds the character \""},
        {"8.8.8.8 {policy random} } .:53 { bind 0.0.0.0",
         "the option block must be one \"{...}\" at the end"},
        {"8.8.8.8 {policy random} {force_tcp}",
         "the option block must be one \"{...}\" at the end"},
        {"8.8.8.8 {policy random} log", "the option block must be one \"{...}\" at the end"},
        {"8.8.8.8 {{policy random}}", "the option block must be one \"{...}\" at the end"},
        {"8.8.8.8 {policy random", "the option block has no \"}\""},
        {"8.8.8.8 }", "\"}\" without \"{\""},
        {"8.8.8.8{force_tcp}", "the option block's \"{\" must follow a space"},
        {"8.8.8.8 {bind 0.0.0.0}", "unknown forward option \"bind\""},
        {"8.8.8.8 {hosts /etc/shadow}", "unknown forward option \"hosts\""},
        {"8.8.8.8 {policy random max_fails 3}",
         "the option block holds one option: \"policy\" takes 1 argument"},
        {"8.8.8.8 {force_tcp yes}",
         "the option block holds one option: \"force_tcp\" takes 0 "
         "arguments"},
        {"8.8.8.8 {policy fastest}", "policy \"fastest\" is not random, round_robin or sequential"},
        {"8.8.8.8 {max_fails -1}", "max_fails \"-1\" is not a whole number"},
        {"8.8.8.8 {health_check soon}",
         "health_check \"soon\" is not a duration such as 500ms or 10s"},
        {"8.8.8.8 {tls_servername bad..name}", "tls_servername \"bad..name\" is not a host name"},
        {"dns.google", "\"dns.google\" is not an IP address with an optional port"},
        {"/etc/resolv.conf", "\"/etc/resolv.conf\" is not an IP address with an optional port"},
        {"8.8.8.8:0", "\"8.8.8.8:0\" is not an IP address with an optional port"},
        {"8.8.8.8:65536", "\"8.8.8.8:65536\" is not an IP address with an optional port"},
        {"2001:db8::1:53:x", "\"2001:db8::1:53:x\" is not an IP address with an optional port"},
        {"dns://1.1.1.1%name", "\"dns://1.1.1.1%name\" is not an IP address with an optional port"},
        {"tls://1.1.1.1%", "the TLS server name in \"tls://1.1.1.1%\" is not a host name"},
        {"https://1.1.1.1/dns-query",
         "\"https://1.1.1.1/dns-query\" is not an IP address with an optional port"},
        {"1.1.1.1 2.2.2.2 3.3.3.3 4.4.4.4 5.5.5.5 6.6.6.6 7.7.7.7 8.8.8.8 9.9.9.9 10.0.0.1 "
         "10.0.0.2 10.0.0.3 10.0.0.4 10.0.0.5 10.0.0.6 10.0.0.7",
         "more than 15 resolver addresses"},
        {"\xE2\x80\x83"
         "8.8.8.8",
         "it holds a character other than ASCII"},
    };
    for (const Case& item : refused) {
        // Each refused target must yield its exact problem text, not just any non-empty one.
        EXPECT_EQ(Forward_Target_Problem(item.target), item.problem) << item.target;
    }
}

TEST(ForwardTarget, ReformatPutsTheOptionBlockOnLinesOfItsOwn) {
    // A target without an option block passes through unchanged, with no line break added.
    EXPECT_EQ(Reformat_Forward_Target("223.5.5.5"), "223.5.5.5");
    // "{", each option and "}" end with CRLF, matching the configuration checked in
    // dns_service_test.
    EXPECT_EQ(Reformat_Forward_Target("tls://1.1.1.1 {tls_servername cloudflare-dns.com}"),
              "tls://1.1.1.1 {\r\ntls_servername cloudflare-dns.com\r\n}\r\n");
}

}  // namespace
}  // namespace velkor
