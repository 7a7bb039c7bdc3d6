// Hosts text parsing, reverse names, and what counts as a changed name.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugin/hosts/hosts_table.h"

namespace velkor::server::hosts {
namespace {

std::string V4(const std::array<std::uint8_t, 4>& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

// "name: v4,v4 / v6count" for a name, "-" when it is absent.
std::string Entry(const Hosts_Table& table, const std::string& name) {
    // The lookup uses the key exactly as given. The parser stores names lowercased with a trailing
    // dot ("Example.COM" is found as "example.com." below), so callers must pass that form.
    auto found = table.by_name.find(name);
    if (found == table.by_name.end()) {
        return "-";
    }
    std::string out;
    for (const auto& a : found->second.v4) {
        out += (out.empty() ? "" : ",") + V4(a);
    }
    return out + " / " + std::to_string(found->second.v6.size());
}

// One text covers the parser's rules. The CRLF ending and the "# tail" comment are stripped, tabs
// separate fields, and a repeated address is stored once. A mapped ::ffff: address counts as IPv4
// and a zoned IPv6 address as IPv6. Lines whose address does not parse are dropped whole, and so
// is an octet with a leading zero. A line with an address but no name adds nothing.
TEST(ParseHostsText, LinesFieldsAndAddresses) {
    const std::string text =
        "# comment\n"
        "192.0.2.1 Example.COM www.example.com  # tail\r\n"
        "192.0.2.2\texample.com\n"
        "192.0.2.1 example.com\n"  // repeated address: kept once
        "2001:db8::1 example.com\n"
        "::ffff:198.51.100.7 mapped.example\n"
        "fe80::1%eth0 zoned.example\n"
        "not-an-ip skipped.example\n"
        "192.0.2.300 bad.example\n"
        "010.0.0.1 octal.example\n"
        "192.0.2.9\n"
        "192.0.2.10 outside.other\n"
        "  \n"
        "192.0.2.3 trailing.dot.\n";
    // The origin "." accepts every name, including outside.other.
    Hosts_Table all = Parse_Hosts_Text(text, {"."});
    EXPECT_EQ(Entry(all, "example.com."), "192.0.2.1,192.0.2.2 / 1");
    EXPECT_EQ(Entry(all, "www.example.com."), "192.0.2.1 / 0");
    EXPECT_EQ(Entry(all, "mapped.example."), "198.51.100.7 / 0");
    EXPECT_EQ(Entry(all, "zoned.example."), " / 1");
    EXPECT_EQ(Entry(all, "skipped.example."), "-");
    EXPECT_EQ(Entry(all, "bad.example."), "-");
    EXPECT_EQ(Entry(all, "octal.example."), "-");
    EXPECT_EQ(Entry(all, "trailing.dot."), "192.0.2.3 / 0");
    // by_address lists the names of one address in the order the file gives them.
    EXPECT_EQ(all.by_address.at("192.0.2.1"),
              (std::vector<std::string>{"example.com.", "www.example.com."}));
    EXPECT_EQ(all.by_address.at("198.51.100.7"), std::vector<std::string>{"mapped.example."});

    // With origin example.com., only names under that zone are kept.
    Hosts_Table zoned = Parse_Hosts_Text(text, {"example.com."});
    EXPECT_EQ(Entry(zoned, "www.example.com."), "192.0.2.1 / 0");
    EXPECT_EQ(Entry(zoned, "outside.other."), "-");
}

// The in-addr.arpa suffix matches in any case, and the nibbles of an ip6.arpa name are read last
// label first.
TEST(ReverseNames, BothWays) {
    EXPECT_EQ(Address_From_Reverse("1.2.0.192.in-addr.arpa."), "192.0.2.1");
    EXPECT_EQ(Address_From_Reverse("1.2.0.192.IN-ADDR.ARPA"), "192.0.2.1");
    EXPECT_EQ(Address_From_Reverse(
                  "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa."),
              "2001:db8::1");
    // A reverse name with three labels, a non-digit label, too few nibbles, or no reverse suffix
    // at all gives nullopt.
    EXPECT_EQ(Address_From_Reverse("2.0.192.in-addr.arpa."), std::nullopt);
    EXPECT_EQ(Address_From_Reverse("x.2.0.192.in-addr.arpa."), std::nullopt);
    EXPECT_EQ(Address_From_Reverse("1.0.ip6.arpa."), std::nullopt);
    EXPECT_EQ(Address_From_Reverse("example.com."), std::nullopt);
    // Reverse_Name and Address_From_Reverse must undo each other, including the compressed "::1"
    // form.
    for (const char* address : {"192.0.2.1", "2001:db8::1", "::1"}) {
        EXPECT_EQ(Address_From_Reverse(Reverse_Name(address)), address);
    }
}

TEST(ChangedNames, AddedRemovedAndMoved) {
    Hosts_Table before =
        Parse_Hosts_Text("192.0.2.1 same.example moved.example\n192.0.2.2 gone.example\n", {"."});
    Hosts_Table after = Parse_Hosts_Text(
        "192.0.2.1 same.example\n192.0.2.3 moved.example\n192.0.2.4 new.example\n", {"."});
    std::vector<std::string> changed = Changed_Names(before, after);
    // The result is sorted so the comparison does not depend on the order Changed_Names returns.
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed,
              (std::vector<std::string>{"1.2.0.192.in-addr.arpa.", "2.2.0.192.in-addr.arpa.",
                                        "3.2.0.192.in-addr.arpa.", "4.2.0.192.in-addr.arpa.",
                                        "gone.example.", "moved.example.", "new.example."}));
    // Identical tables must give an empty list, not every name.
    EXPECT_TRUE(Changed_Names(after, after).empty());
}

}  // namespace
}  // namespace velkor::server::hosts
