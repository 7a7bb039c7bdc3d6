// Address texts read and written as inet_pton and inet_ntop do; on Linux every case is also
// checked against the C library's own.
#include "text/ip_address_text.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#endif

#include <cstring>
#include <string>
#include <vector>

namespace velkor {
namespace {

// Holds one input text, whether it should parse as IPv4 and as IPv6, and how it reads back.
struct Case {
    std::string text;
    bool v4_ok;
    bool v6_ok;
    std::string shown;  // how the address reads back ("" when it does not parse)
};

// Covers leading zeros, surrounding spaces, too few or too many groups, repeated "::" and embedded
// IPv4 tails. Written forms use lowercase hex and compress the longest run of zeros:
// "2001:db8:0:0:1:0:0:1" has two runs of two zeros and the first is compressed, while a single
// zero group, as in "1:0:3:4:5:6:7:8", stays as written.
const std::vector<Case> k_cases = {
    {"1.2.3.4", true, false, "1.2.3.4"},
    {"0.0.0.0", true, false, "0.0.0.0"},
    {"255.255.255.255", true, false, "255.255.255.255"},
    {"256.1.1.1", false, false, ""},
    {"01.2.3.4", false, false, ""},
    {"1.2.3", false, false, ""},
    {"1.2.3.4.5", false, false, ""},
    {"1.2.3.4 ", false, false, ""},
    {" 1.2.3.4", false, false, ""},
    {"1..2.3", false, false, ""},
    {"", false, false, ""},
    {"::", false, true, "::"},
    {"::1", false, true, "::1"},
    {"1::", false, true, "1::"},
    {"fe80::1", false, true, "fe80::1"},
    {"FE80:0:0:0:0:0:0:1", false, true, "fe80::1"},
    {"2001:db8:0:0:1:0:0:1", false, true, "2001:db8::1:0:0:1"},
    {"2001:0db8:0000:0000:0000:0000:0000:0001", false, true, "2001:db8::1"},
    {"1:2:3:4:5:6:7:8", false, true, "1:2:3:4:5:6:7:8"},
    {"1:0:3:4:5:6:7:8", false, true, "1:0:3:4:5:6:7:8"},
    {"::ffff:1.2.3.4", false, true, "::ffff:1.2.3.4"},
    {"::1.2.3.4", false, true, "::1.2.3.4"},
    {"1:2:3:4:5:6:1.2.3.4", false, true, "1:2:3:4:5:6:102:304"},
    {"1:2:3:4:5:6:7:1.2.3.4", false, false, ""},
    {"1:2:3:4:5:6:7:8:9", false, false, ""},
    {"1::2::3", false, false, ""},
    {":1::2", false, false, ""},
    {"1::2:", false, false, ""},
    {"12345::1", false, false, ""},
    {"1:2:3:4:5:6:7:8::", false, false, ""},
    {"::1:2:3:4:5:6:7", false, true, "0:1:2:3:4:5:6:7"},
    {"g::1", false, false, ""},
    {"::ffff:1.2.3", false, false, ""},
};

TEST(IpAddressText, ReadsAndWritesAsTheCLibraryDoes) {
    for (const Case& c : k_cases) {
        const auto v4 = Parse_Ipv4_Text(c.text);
        const auto v6 = Parse_Ipv6_Text(c.text);
        EXPECT_EQ(v4.has_value(), c.v4_ok) << c.text;
        EXPECT_EQ(v6.has_value(), c.v6_ok) << c.text;
        // An address read as IPv4 is written as IPv4, otherwise as IPv6. A text that neither
        // parser accepts shows "".
        const std::string shown = v4 ? Ipv4_Text(*v4) : v6 ? Ipv6_Text(*v6) : "";
        EXPECT_EQ(shown, c.shown) << c.text;
#ifndef _WIN32
        unsigned char bytes[16];
        // The C library must accept and refuse exactly the same texts as the tested parsers.
        EXPECT_EQ(inet_pton(AF_INET, c.text.c_str(), bytes) == 1, c.v4_ok) << c.text;
        const bool libc_v6 = inet_pton(AF_INET6, c.text.c_str(), bytes) == 1;
        EXPECT_EQ(libc_v6, c.v6_ok) << c.text;
        // Only when both sides parse does the test compare the written text and all 16 raw bytes
        // with the C library's.
        if (libc_v6 && v6) {
            char text[INET6_ADDRSTRLEN];
            inet_ntop(AF_INET6, bytes, text, sizeof text);
            EXPECT_EQ(Ipv6_Text(*v6), text) << c.text;
            EXPECT_EQ(std::memcmp(bytes, v6->data(), 16), 0) << c.text;
        }
#endif
    }
}

}  // namespace
}  // namespace velkor
