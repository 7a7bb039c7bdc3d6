// Inflating gzip and deflate bodies: whole, in many pieces, damaged, not compressed at all, and
// within the limit on what is kept.
#include "net/gzip_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compress.h"

namespace velkor {
namespace {

using testing::Compress;
using testing::Compression_Wrapper;
using testing::Gzip_Compress;

Inflated_Body Inflate(std::string_view body, Content_Coding coding, std::size_t limit) {
    return Inflate_Body(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()),
                        coding, limit);
}

std::string Decode(std::string_view body, Content_Coding coding = Content_Coding::Gzip) {
    const Inflated_Body inflated = Inflate(body, coding, SIZE_MAX);
    EXPECT_FALSE(inflated.over_limit);
    return {inflated.bytes.begin(), inflated.bytes.end()};
}

// Text that compresses poorly enough to span many 8192-byte input pieces.
std::string Varied_Text(std::size_t size) {
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += "rule" + std::to_string(state % 100000) + "=" + std::to_string(state >> 8) + "\r\n";
    }
    return text;
}

TEST(GzipDecode, DecodesWholeStreams) {
    const std::string varied = Varied_Text(300000);
    const std::string repetitive(1 << 20, 'x');  // tiny input, output spans many pieces
    for (const std::string& text :
         {std::string("a"), std::string("[velkor]\r\n"), varied, repetitive}) {
        EXPECT_EQ(Decode(Gzip_Compress(text)), text) << "size " << text.size();
    }
    EXPECT_EQ(Decode(Gzip_Compress("")), "");
}

TEST(GzipDecode, DamagedStreamsGiveWhatWasDecodedBeforeTheDamage) {
    const std::string text = Varied_Text(300000);
    std::string compressed = Gzip_Compress(text);

    const std::string truncated = Decode(compressed.substr(0, compressed.size() / 2));
    EXPECT_GT(truncated.size(), 8192u);
    EXPECT_LT(truncated.size(), text.size());
    EXPECT_TRUE(text.starts_with(truncated)) << "not a prefix of the original";

    for (std::size_t i = compressed.size() / 2; i < compressed.size(); ++i) {
        compressed[i] = static_cast<char>(0xFF);
    }
    // Garbage may still decode to something before the decoder finds an error; what came
    // before the damage is there intact.
    const std::string garbled = Decode(compressed);
    EXPECT_NE(garbled, text);
    EXPECT_TRUE(garbled.starts_with(truncated.substr(0, truncated.size() - 8192)))
        << "lost the data before the damage";

    // A stream whose checksum is wrong still yields its data: the damage is found at the end.
    std::string bad_crc = Gzip_Compress("hello");
    bad_crc[bad_crc.size() - 8] ^= 0x01;
    EXPECT_EQ(Decode(bad_crc), "hello");
}

TEST(DeflateDecode, DecodesZlibAndRawStreams) {
    const std::string varied = Varied_Text(100000);
    for (const std::string& text : {std::string("[velkor]\r\n"), varied}) {
        EXPECT_EQ(Decode(Compress(text, Compression_Wrapper::Zlib), Content_Coding::Deflate), text);
        EXPECT_EQ(Decode(Compress(text, Compression_Wrapper::Raw), Content_Coding::Deflate), text);
    }
    EXPECT_EQ(Decode("plain text, not compressed", Content_Coding::Deflate), "");
}

TEST(InflateBody, KeepsNoMoreThanTheLimit) {
    // A bomb: a few kilobytes that inflate to 64 MiB.
    const std::string bomb_text(std::size_t{64} << 20, '\0');
    struct Case {
        const char* name;
        Content_Coding coding;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"gzip", Content_Coding::Gzip, Gzip_Compress(bomb_text)},
        {"zlib", Content_Coding::Deflate, Compress(bomb_text, Compression_Wrapper::Zlib)},
        {"raw", Content_Coding::Deflate, Compress(bomb_text, Compression_Wrapper::Raw)},
    };
    constexpr std::size_t k_limit = 100000;
    for (const Case& each : cases) {
        ASSERT_LT(each.body.size(), 200000u) << each.name;
        const Inflated_Body inflated = Inflate(each.body, each.coding, k_limit);
        EXPECT_TRUE(inflated.over_limit) << each.name;
        EXPECT_LE(inflated.bytes.size(), k_limit) << each.name;
    }
    // Exactly the limit is within it.
    const std::string text = Varied_Text(50000);
    const Inflated_Body exact = Inflate(Gzip_Compress(text), Content_Coding::Gzip, text.size());
    EXPECT_FALSE(exact.over_limit);
    EXPECT_EQ(std::string(exact.bytes.begin(), exact.bytes.end()), text);
    EXPECT_TRUE(Inflate(Gzip_Compress(text), Content_Coding::Gzip, text.size() - 1).over_limit);
}

TEST(GzipDecode, OtherDataGivesNothing) {
    EXPECT_EQ(Decode(""), "");
    EXPECT_EQ(Decode("plain text, not compressed"), "");
    EXPECT_EQ(Decode("\x1f\x8b"), "");  // the magic alone
    // Bytes after the end of the stream are not decoded.
    EXPECT_EQ(Decode(Gzip_Compress("one") + Gzip_Compress("two")), "one");
}

}  // namespace
}  // namespace velkor
