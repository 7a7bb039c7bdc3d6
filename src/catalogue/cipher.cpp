// Hexadecimal text and the DES-ECB enciphering of the tool's source addresses.
#include "catalogue/cipher.h"

#include <cstddef>

#include "catalogue/build_settings.h"
#include "platform/des_cipher.h"

namespace velkor {

namespace {

// Number of bytes in the little-endian length field that opens every clear text, ahead of the
// payload.
constexpr std::size_t k_length_size = 4;
constexpr char k_upper_digits[] = "0123456789ABCDEF";

// Folds the pass phrase into the key by XOR: byte i lands on key byte i modulo the block size, so
// with 8-byte blocks a 10-byte phrase puts its bytes 8 and 9 onto key bytes 0 and 1.
Des_Key Key_From(const std::string& pass_phrase) {
    Des_Key key{};
    for (std::size_t i = 0; i < pass_phrase.size(); ++i) {
        key[i % k_des_block_size] ^= static_cast<std::uint8_t>(pass_phrase[i]);
    }
    return key;
}

bool Run_Des(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out,
             const std::string& pass_phrase, bool encipher) {
    return Run_Des_Ecb(Key_From(pass_phrase), in, out, encipher);
}

int Digit_Value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 0;
}

}  // namespace

std::vector<std::uint8_t> Hex_To_Bytes(std::string& text) {
    if (text.size() % 2 != 0) {
        // The caller's text itself gets the digit: "ABC" becomes "0ABC" and gives the bytes 0x0A
        // and 0xBC.
        text.insert(text.begin(), '0');
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(Digit_Value(text[i]) * 16 + Digit_Value(text[i + 1])));
    }
    return bytes;
}

const std::string& Built_In_Pass_Phrase() {
    static const std::string pass_phrase = VELKOR_BUILD_PASS_PHRASE;
    return pass_phrase;
}

std::string Decipher_Hex_Text(const std::string& hex, const std::string& pass_phrase) {
    // Copied because Hex_To_Bytes may put a digit in front of its argument, and `hex` is const.
    std::string digits = hex;
    const std::vector<std::uint8_t> enciphered = Hex_To_Bytes(digits);
    std::vector<std::uint8_t> clear;
    if (!Run_Des(enciphered, clear, pass_phrase, false)) {
        return "";
    }
    // Length, payload, padding of 0 to 7 bytes: n > 0, n + 4 <= T, T < n + 12.
    const std::size_t total = clear.size();
    const std::uint64_t n =
        static_cast<std::uint64_t>(clear[0]) | static_cast<std::uint64_t>(clear[1]) << 8 |
        static_cast<std::uint64_t>(clear[2]) << 16 | static_cast<std::uint64_t>(clear[3]) << 24;
    // Worked example with 8-byte blocks: n = 5 needs 9 <= T < 17, so only T = 16 passes; n = 4
    // passes only with T = 8. T at n + 12 or more would mean a whole spare block of padding.
    if (n == 0 || n + k_length_size > total || total >= n + 12) {
        return "";
    }
    std::string payload(clear.begin() + k_length_size,
                        clear.begin() + static_cast<std::ptrdiff_t>(k_length_size + n));
    // With n = 3 and the payload bytes "a", NUL, "b", the result is "a".
    const std::size_t nul = payload.find('\0');
    if (nul != std::string::npos) {
        payload.resize(nul);
    }
    return payload;
}

std::string Encipher_Text(const std::string& text, const std::string& pass_phrase) {
    // Keeps n within the 32-bit length field, with room left for rounding up to a whole block.
    if (text.empty() || text.size() > 0xFFFFFFFFu - k_des_block_size) {
        return "";
    }
    const std::size_t n = text.size();
    // Rounds length field plus payload up to whole blocks: n = 5 gives (4 + 5 + 7) / 8 * 8 = 16
    // with 8-byte blocks. The vector's zero fill supplies the padding.
    const std::size_t total =
        (k_length_size + n + k_des_block_size - 1) / k_des_block_size * k_des_block_size;
    std::vector<std::uint8_t> clear(total, 0);
    for (std::size_t i = 0; i < k_length_size; ++i) {
        clear[i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    for (std::size_t i = 0; i < n; ++i) {
        clear[k_length_size + i] = static_cast<std::uint8_t>(text[i]);
    }
    std::vector<std::uint8_t> enciphered;
    if (!Run_Des(clear, enciphered, pass_phrase, true)) {
        return "";
    }
    std::string hex;
    hex.reserve(enciphered.size() * 2);
    for (std::uint8_t byte : enciphered) {
        // High four bits first, the order Hex_To_Bytes reads back.
        hex.push_back(k_upper_digits[byte >> 4]);
        hex.push_back(k_upper_digits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace velkor
