// Tests of the IP location database reader over handmade databases and the installed one.
#include "measure/ip_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "measure/ip_database_file.h"
#include "qqwry_builder.h"

namespace velkor {
namespace {

using namespace std::string_literals;
using testing::Ip;
using testing::Qqwry_Builder;

constexpr std::uint8_t k_mode_1 = 0x01;
constexpr std::uint8_t k_mode_2 = 0x02;

// Each case's block is laid into its own range so that Read_Location can be pointed straight at
// it. The targets the blocks redirect to (plain_pair, country, area and the rest) are written with
// Raw and Text first, so their offsets are known before any case block is built.
TEST(ReadLocation, ReadsEveryLayoutOfTheLocationBlock) {
    Qqwry_Builder db;
    // Two fields in a row: a country text and then an area text, each ended by a zero byte, with
    // no redirect between them.
    const std::uint32_t plain_pair =
        db.Raw(Qqwry_Builder::Field("日本") + Qqwry_Builder::Field("东京"));
    const std::uint32_t country = db.Text("中国");
    const std::uint32_t area = db.Text("电信");
    // A 0x01 redirect whose target is itself a plain text, so a redirect that lands on it must be
    // followed one hop further.
    const std::uint32_t redirected_area = db.Raw(Qqwry_Builder::Redirect(k_mode_1, area));
    // A 0x02 country inside a 0x01 block: the area follows the 4-byte country field.
    const std::uint32_t country_redirect_then_area =
        db.Raw(Qqwry_Builder::Redirect(k_mode_2, country) + Qqwry_Builder::Field("联通"));
    // A country redirect that lands on another redirect is followed once more.
    const std::uint32_t country_hop = db.Raw(Qqwry_Builder::Redirect(k_mode_1, country));

    struct Case {
        const char* name;
        std::string block;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain texts", Qqwry_Builder::Field("美国") + Qqwry_Builder::Field("谷歌"), "美国 谷歌"},
        {"mode 1 to plain texts", Qqwry_Builder::Redirect(k_mode_1, plain_pair), "日本 东京"},
        {"mode 1 to a 0x02 country", Qqwry_Builder::Redirect(k_mode_1, country_redirect_then_area),
         "中国 联通"},
        {"mode 2, area after the block",
         Qqwry_Builder::Redirect(k_mode_2, country) + Qqwry_Builder::Field("移动"), "中国 移动"},
        {"mode 2, area by 0x01",
         Qqwry_Builder::Redirect(k_mode_2, country) + Qqwry_Builder::Redirect(k_mode_1, area),
         "中国 电信"},
        {"mode 2, area by 0x02",
         Qqwry_Builder::Redirect(k_mode_2, country) + Qqwry_Builder::Redirect(k_mode_2, area),
         "中国 电信"},
        {"area redirect to a redirect",
         Qqwry_Builder::Field("韩国") + Qqwry_Builder::Redirect(k_mode_2, redirected_area),
         "韩国 电信"},
        {"country 0x02 to a redirect",
         Qqwry_Builder::Redirect(k_mode_1, db.Raw(Qqwry_Builder::Redirect(k_mode_2, country_hop) +
                                                  Qqwry_Builder::Field("铁通"))),
         "中国 铁通"},
        {"mode 2 country field starting with 0x01 is text",
         Qqwry_Builder::Redirect(k_mode_2, country_hop) + Qqwry_Builder::Field("铁通"),
         "\x01"s + static_cast<char>(country & 0xFF) + " 铁通"},
        {"country field of a mode 1 block starting with 0x01 is text",
         Qqwry_Builder::Redirect(k_mode_1, db.Raw(std::string("\x01"
                                                              "A\0B\0",
                                                              5))),
         "\x01"
         "A B"},
    };
    // The offsets Range returns are where each block lies in the built bytes. They are gathered
    // before Build and used after it.
    std::vector<std::uint32_t> positions;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Case i gets 10.i.0.0 to 10.i.0.255, so the ranges ascend with i and never overlap.
        positions.push_back(db.Range(Ip(10, static_cast<std::uint8_t>(i), 0, 0),
                                     Ip(10, static_cast<std::uint8_t>(i), 0, 255), cases[i].block));
    }
    const std::vector<std::uint8_t> bytes = db.Build();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Read_Location(bytes, positions[i]), cases[i].expected) << cases[i].name;
    }
}

// The placeholder is dropped only when it is the whole area, after spaces (U+3000 too) are trimmed
// and case is ignored. A longer text or an inner space keeps it. The country is never blanked, and
// one space joins the two texts only when both are non-empty.
TEST(ReadLocation, DropsThePlaceholderAreaAndJoinsCountryAndArea) {
    struct Case {
        std::string country;
        std::string area;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"中国", "CZ88.NET", "中国"},
        {"中国", " CZ88.NET", "中国"},
        {"中国", "cz88.net ", "中国"},
        {"中国", "\u3000Cz88.Net\u3000 ", "中国"},
        {"中国", "CZ88.NETS", "中国 CZ88.NETS"},
        {"中国", "CZ88 .NET", "中国 CZ88 .NET"},
        {"", " CZ88.NET", ""},
        {" CZ88.NET", "", " CZ88.NET"},  // the country is never blanked
        {"中国", "", "中国"},
        {"", "电信", "电信"},
        {"", "", ""},
        {"局域网", "局域网", "局域网"},
        {" 中国", "电信 ", " 中国 电信 "},  // kept texts are not trimmed
    };
    for (const Case& c : cases) {
        Qqwry_Builder db;
        const std::uint32_t at =
            db.Range(0, 0, Qqwry_Builder::Field(c.country) + Qqwry_Builder::Field(c.area));
        EXPECT_EQ(Read_Location(db.Build(), at), c.expected)
            << "country '" << c.country << "' area '" << c.area << "'";
    }
}

TEST(ReadLocation, BytesThatAreNoGbkTextBecomeReplacementCharacters) {
    Qqwry_Builder db;
    // The country is A, a 0xFF that starts no GBK pair, and the pair for 中. The area is a lone
    // lead byte 0xB5 that its zero terminator cuts short, so it also becomes U+FFFD.
    const std::uint32_t at = db.Range(0, 0, std::string("A\xFF\xD6\xD0\0\xB5", 6) + "\0"s);
    EXPECT_EQ(Read_Location(db.Build(), at), "A\uFFFD中 \uFFFD");
}

// Ranges 1.0.0.0-1.0.0.255, 2.0.0.0-2.0.0.10 (then a gap), 2.0.1.0-2.0.1.0, 3.0.0.0-3.255.255.255.
std::vector<std::uint8_t> Ranges_Fixture() {
    // Every area is empty, so each lookup yields the bare country text and shows which range was
    // hit.
    Qqwry_Builder db;
    db.Range(Ip(1, 0, 0, 0), Ip(1, 0, 0, 255),
             Qqwry_Builder::Field("一") + Qqwry_Builder::Field(""));
    db.Range(Ip(2, 0, 0, 0), Ip(2, 0, 0, 10),
             Qqwry_Builder::Field("二") + Qqwry_Builder::Field(""));
    db.Range(Ip(2, 0, 1, 0), Ip(2, 0, 1, 0), Qqwry_Builder::Field("三") + Qqwry_Builder::Field(""));
    db.Range(Ip(3, 0, 0, 0), Ip(3, 255, 255, 255),
             Qqwry_Builder::Field("四") + Qqwry_Builder::Field(""));
    return db.Build();
}

// An address counts only when it lies between a range's start and its end. Addresses in the gaps,
// below the first start or above the last end give "".
TEST(LocateIpNumber, FindsTheRangeAtItsEdgesAndNothingInGaps) {
    const std::vector<std::uint8_t> bytes = Ranges_Fixture();
    struct Case {
        std::uint32_t ip;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {Ip(0, 0, 0, 0), ""},         {Ip(0, 255, 255, 255), ""},  // below every range
        {Ip(1, 0, 0, 0), "一"},       {Ip(1, 0, 0, 255), "一"},
        {Ip(1, 0, 1, 0), ""},         {Ip(2, 0, 0, 0), "二"},
        {Ip(2, 0, 0, 10), "二"},      {Ip(2, 0, 0, 11), ""},  // one above an end, in a gap
        {Ip(2, 0, 1, 0), "三"},       {Ip(2, 0, 1, 1), ""},
        {Ip(3, 0, 0, 0), "四"},       {Ip(3, 128, 0, 1), "四"},  // above the last start
        {Ip(3, 255, 255, 255), "四"}, {Ip(4, 0, 0, 0), ""},      // above the last end
        {Ip(255, 255, 255, 255), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Locate_Ip_Number(bytes, c.ip), c.expected) << std::hex << c.ip;
    }
}

// Two records are the smallest index here, where the halving must still reach the last record as
// well as the first.
TEST(LocateIpNumber, FindsBothRangesOfATwoRecordIndex) {
    Qqwry_Builder db;
    db.Range(Ip(1, 0, 0, 0), Ip(1, 255, 255, 255), Qqwry_Builder::Field("一") + "\0"s);
    db.Range(Ip(2, 0, 0, 0), Ip(2, 255, 255, 255), Qqwry_Builder::Field("二") + "\0"s);
    const std::vector<std::uint8_t> bytes = db.Build();
    EXPECT_EQ(Locate_Ip_Number(bytes, Ip(1, 2, 3, 4)), "一");
    EXPECT_EQ(Locate_Ip_Number(bytes, Ip(2, 0, 0, 0)), "二");
    EXPECT_EQ(Locate_Ip_Number(bytes, Ip(2, 9, 9, 9)), "二");
}

// The halving as first described: a recursion that reads each start it compares.
std::uint32_t Recursive_Find(const std::vector<std::uint32_t>& starts, std::uint32_t ip,
                             std::uint32_t lo, std::uint32_t hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    if (mid == lo) {
        return lo;
    }
    // Every call reads the last start of its window, not just the middle one.
    if (ip >= starts[hi - 1]) {
        return hi;
    }
    if (ip < starts[mid - 1]) {
        return Recursive_Find(starts, ip, lo, mid);
    }
    if (ip > starts[mid - 1]) {
        return Recursive_Find(starts, ip, mid, hi);
    }
    // An ip equal to the middle start stops here on that record, which with equal neighbours may
    // not be the later one.
    return mid;
}

TEST(FindIndexRecord, AgreesWithTheRecursiveHalvingOnEveryIndexSize) {
    // A fixed seed, so every run builds the same indexes.
    std::mt19937 random(7);
    for (std::uint32_t count = 3; count <= 40; ++count) {
        std::vector<std::uint32_t> starts;
        // Each start is at least 1 above the one before it, so the starts ascend.
        std::uint32_t next = random() % 100;
        for (std::uint32_t i = 0; i < count; ++i) {
            starts.push_back(next);
            next += 1 + random() % 50;
        }
        // Some equal neighbours too, which real files do not have but the halving must survive.
        if (count % 5 == 0) {
            // The record at count/2 takes its neighbour's start.
            starts[count / 2] = starts[count / 2 - 1];
        }
        Qqwry_Builder db;
        for (std::uint32_t start : starts) {
            // Each range covers one address and holds an empty country and area, since only the
            // record number found is compared.
            db.Range(start, start, "\0\0"s);
        }
        const std::vector<std::uint8_t> bytes = db.Build();
        // Addresses run from 0 to 5 past the last start plus its step, covering below the first
        // start, every start and the space above the last.
        for (std::uint32_t ip = 0; ip <= next + 5; ++ip) {
            ASSERT_EQ(Find_Index_Record(bytes, ip), Recursive_Find(starts, ip, 1, count))
                << "count " << count << " ip " << ip;
        }
    }
}

// 300 wraps to 44, -1 to 255, a missing number to 0. Leading spaces, a plus sign and U+3000 before
// a number are allowed. A number too big for any type ends as 255.
TEST(IpTextToNumber, ReadsEachPartsLeadingNumberCutToEightBits) {
    struct Case {
        const char* text;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"1.2.3.4", Ip(1, 2, 3, 4)},
        {"255.255.255.255", Ip(255, 255, 255, 255)},
        {"1.2.3.300", Ip(1, 2, 3, 44)},
        {"1.2.3.x", Ip(1, 2, 3, 0)},
        {"1.2.3.4x", Ip(1, 2, 3, 4)},
        {" 1. +2.-1.\u30004", Ip(1, 2, 255, 4)},
        {"1..3.4", Ip(1, 0, 3, 4)},
        {"1.2.3.4.", Ip(1, 2, 3, 4)},  // a trailing empty piece does not count
        {"1.2.3.99999999999999999999999", Ip(1, 2, 3, 255)},
        {"localhost", Ip(127, 0, 0, 1)},
        // Not four parts, so the platform resolver reads it: IPv4 shorthand for 1.2.0.3.
        {"1.2.3", Ip(1, 2, 0, 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ip_Text_To_Number(c.text), c.expected) << c.text;
    }
    // A name that fails to resolve counts as 0.0.0.0. Its over-long label is refused by the
    // resolver before any query leaves the machine.
    EXPECT_EQ(Ip_Text_To_Number(std::string(70, 'a') + ".invalid"), 0u);
    // An empty text gives 0 as well.
    EXPECT_EQ(Ip_Text_To_Number(""), 0u);
}

// Exactly `size` bytes on the heap, so that AddressSanitizer reports any read past them.
std::unique_ptr<std::uint8_t[]> Exact_Copy(const std::vector<std::uint8_t>& bytes,
                                           std::size_t size) {
    // A size of 0 still allocates one byte, so the pointer is never null; memcpy then copies
    // nothing.
    auto copy = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
    std::memcpy(copy.get(), bytes.data(), size);
    return copy;
}

TEST(LocateIpNumber, CutOffOrDamagedDatabasesGiveEmptyLocations) {
    Qqwry_Builder db;
    const std::uint32_t country = db.Text("中国");
    const std::uint32_t area = db.Text("电信");
    const std::uint32_t block = db.Range(
        Ip(1, 0, 0, 0), Ip(1, 0, 0, 255),
        Qqwry_Builder::Redirect(k_mode_2, country) + Qqwry_Builder::Redirect(k_mode_1, area));
    db.Range(Ip(2, 0, 0, 0), Ip(2, 0, 0, 255), Qqwry_Builder::Redirect(k_mode_1, country));
    const std::vector<std::uint8_t> whole = db.Build();
    // The uncut file must resolve first, so each empty result below comes from the damage alone.
    ASSERT_EQ(Locate_Ip_Number(whole, Ip(1, 0, 0, 1)), "中国 电信");

    // Every shorter file: the index is cut, so nothing is found, and nothing is read past the end.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        auto copy = Exact_Copy(whole, size);
        // The span covers only the first size bytes, so the index header itself may be cut short.
        const std::span<const std::uint8_t> bytes(copy.get(), size);
        EXPECT_EQ(Locate_Ip_Number(bytes, Ip(1, 0, 0, 1)), "") << size;
        EXPECT_EQ(Locate_Ip_Number(bytes, Ip(2, 0, 0, 1)), "") << size;
        // Read_Location is tried at every offset, with its result ignored, so that
        // AddressSanitizer catches any read past the copy.
        for (std::size_t at = 0; at < size; ++at) {
            (void)Read_Location(bytes, at);
        }
    }

    struct Damage {
        const char* name;
        std::size_t at;
        std::string bytes;
    };
    // The first index offset is the 24-bit little-endian value at bytes 0 to 2. The damages are
    // placed relative to it: an index record is a 4-byte start followed by a 3-byte offset at +4.
    const std::uint32_t first_index = whole[0] | whole[1] << 8 | whole[2] << 16;
    const std::vector<Damage> damages = {
        {"first index past the end", 0, Qqwry_Builder::Le32(0x00FFFFFF)},
        {"negative first index", 0, Qqwry_Builder::Le32(0xFFFFFFF0)},
        {"last index before the first", 4, Qqwry_Builder::Le32(first_index - 8)},
        {"last index past the end", 4, Qqwry_Builder::Le32(first_index + 70)},
        {"record offset past the end", first_index + 4, "\xFF\xFF\x7F"},
        {"country redirect past the end", block + 1, "\xFF\xFF\xFF"},
        {"area redirect past the end", block + 5, "\xFF\xFF\xFF"},
    };
    for (const Damage& damage : damages) {
        // Each damage is applied to a fresh copy of the whole file, so only one fault is present
        // at a time.
        std::vector<std::uint8_t> bytes = whole;
        std::copy(damage.bytes.begin(), damage.bytes.end(), bytes.begin() + damage.at);
        auto copy = Exact_Copy(bytes, bytes.size());
        EXPECT_EQ(Locate_Ip_Number(std::span<const std::uint8_t>(copy.get(), bytes.size()),
                                   Ip(1, 0, 0, 1)),
                  "")
            << damage.name;
    }
}

TEST(ReadLocation, RedirectsOutsideTheFileOrIntoThemselvesEnd) {
    Qqwry_Builder db;
    // 0x02 pointing at its own position: the text read there is the redirect's own bytes.
    const std::uint32_t self = db.Offset();
    db.Raw(Qqwry_Builder::Redirect(k_mode_2, self) + "\0"s);
    const std::uint32_t loop_block = db.Range(0, 0, Qqwry_Builder::Redirect(k_mode_1, self));
    // 0xFFFFFF is the largest 3-byte offset, far past this small file.
    const std::uint32_t far_block = db.Range(1, 1, Qqwry_Builder::Redirect(k_mode_1, 0xFFFFFF));
    const std::uint32_t far_area =
        db.Range(2, 2, Qqwry_Builder::Field("中国") + Qqwry_Builder::Redirect(k_mode_1, 0xFFFFF0));
    std::vector<std::uint8_t> bytes = db.Build();
    // A text without its terminator at the very end of the file.
    const std::size_t open_text = bytes.size();
    bytes.push_back('A');

    // The 0x01 block leads to self, whose 0x02 redirect leads back to self again. That is read as
    // text: the mode byte and the offset's low byte, up to the first zero. The zero written after
    // the 4-byte redirect gives an empty area, so no space is added.
    EXPECT_EQ(Read_Location(bytes, loop_block), "\x02"s + static_cast<char>(self));
    EXPECT_EQ(Read_Location(bytes, far_block), "");
    EXPECT_EQ(Read_Location(bytes, far_area), "");
    EXPECT_EQ(Read_Location(bytes, open_text), "");
    // An offset equal to the file size starts outside the file.
    EXPECT_EQ(Read_Location(bytes, bytes.size()), "");
}

TEST(LocateIpNumber, KnownRangesOfTheInstalledDatabase) {
    // The macro names the installed database path. Bytes() gives nothing when that file is absent,
    // and then the test is skipped.
    Ip_Database_File file(VELKOR_TEST_INSTALLED_IP_DATABASE);
    const std::optional<std::span<const std::uint8_t>> bytes = file.Bytes();
    if (!bytes) {
        GTEST_SKIP() << "the IP database is not installed (scripts/setup installs it)";
    }
    struct Case {
        const char* address;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"0.0.0.0", "IANA 保留地址"},
        {"1.0.0.0", "美国 亚太互联网络信息中心(CloudFlare节点)"},
        {"8.8.8.8", "美国加利福尼亚州圣克拉拉县山景市 谷歌公司DNS服务器"},
        {"127.0.0.1", "本机地址"},  // its area is the placeholder
        {"192.168.1.1", "局域网 对方和您在同一内部网"},
        {"255.255.255.255", "纯真网络 2024年01月17日IP数据"},
    };
    for (const Case& c : cases) {
        // Each address goes through the same text parsing as user input before the lookup.
        EXPECT_EQ(Locate_Ip_Number(*bytes, Ip_Text_To_Number(c.address)), c.expected) << c.address;
    }
}

}  // namespace
}  // namespace velkor
