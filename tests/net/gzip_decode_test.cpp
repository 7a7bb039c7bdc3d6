// Inflating gzip bodies: whole, in many pieces, damaged and not gzip at all.
#include "net/gzip_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gzip_compress.h"

namespace velkor {
namespace {

using testing::Gzip_Compress;

std::string Decode(std::string_view body) {
    const auto bytes =
        Gzip_Decode(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    return {bytes.begin(), bytes.end()};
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

TEST(GzipDecode, OtherDataGivesNothing) {
    EXPECT_EQ(Decode(""), "");
    EXPECT_EQ(Decode("plain text, not compressed"), "");
    EXPECT_EQ(Decode("\x1f\x8b"), "");  // the magic alone
    // Bytes after the end of the stream are not decoded.
    EXPECT_EQ(Decode(Gzip_Compress("one") + Gzip_Compress("two")), "one");
}

}  // namespace
}  // namespace velkor
