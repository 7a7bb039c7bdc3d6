// The system's DES-ECB against the classic known answer, and the inputs it refuses.
#include "platform/des_cipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velkor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The clear text is the same eight-byte block twice, so in ECB mode both enciphered halves must
// equal the one expected block. Deciphering that output must then give back the clear text byte
// for byte.
TEST(RunDesEcb, GivesTheKnownAnswerBothWaysBlockByBlock) {
    const Des_Key key = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const Bytes clear = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                         0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const Bytes block = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
    Bytes enciphered;
    ASSERT_TRUE(Run_Des_Ecb(key, clear, enciphered, true));
    Bytes expected = block;
    expected.insert(expected.end(), block.begin(), block.end());  // ECB: equal blocks stay equal
    EXPECT_EQ(enciphered, expected);
    Bytes deciphered;
    ASSERT_TRUE(Run_Des_Ecb(key, enciphered, deciphered, false));
    EXPECT_EQ(deciphered, clear);
}

TEST(RunDesEcb, RefusesInputThatIsNotWholeBlocks) {
    const Des_Key key{};
    Bytes out;
    // The sizes are zero, under one block, one byte either side of a block, and one byte short of
    // two blocks. None is a positive multiple of eight bytes, and each must be refused both when
    // enciphering and when deciphering.
    for (std::size_t size : {0u, 1u, 7u, 9u, 15u}) {
        EXPECT_FALSE(Run_Des_Ecb(key, Bytes(size, 0x41), out, true)) << size << " bytes";
        EXPECT_FALSE(Run_Des_Ecb(key, Bytes(size, 0x41), out, false)) << size << " bytes";
    }
}

}  // namespace
}  // namespace velkor
