// Fuzzes the decipherment: arbitrary hexadecimal text, and arbitrary clear framings enciphered
// here and checked against the framing rules.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/cipher.h"

namespace {

const std::string k_pass_phrase = "Fuzz123";

std::string Encipher_Clear(std::vector<std::uint8_t> clear) {
    // Made once per process. DES-ECB sits in OpenSSL 3's legacy provider, so that provider is
    // loaded into a private library context.
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
        OSSL_PROVIDER_load(made, "legacy");
        return made;
    }();
    static EVP_CIPHER* des = EVP_CIPHER_fetch(context, "DES-ECB", nullptr);
    // The same XOR folding as the key derivation under test, written out separately so that the
    // two are checked against each other.
    unsigned char key[8] = {};
    for (std::size_t i = 0; i < k_pass_phrase.size(); ++i) {
        key[i % 8] ^= static_cast<unsigned char>(k_pass_phrase[i]);
    }
    // Leaves room for one extra block, the most the encrypt calls could add.
    std::vector<std::uint8_t> out(clear.size() + 8);
    int written = 0;
    int tail = 0;
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(cipher, des, key, nullptr, nullptr);
    // No padding: clear is whole blocks, so the hex covers exactly clear.size() bytes, and the
    // framing inside them is what Decipher_Hex_Text must judge.
    EVP_CIPHER_CTX_set_padding(cipher, 0);
    EVP_EncryptUpdate(cipher, out.data(), &written, clear.data(), static_cast<int>(clear.size()));
    EVP_EncryptFinal_ex(cipher, out.data() + written, &tail);
    EVP_CIPHER_CTX_free(cipher);
    out.resize(static_cast<std::size_t>(written + tail));
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint8_t b : out) {
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex;
}

// What the framing rules give for `clear` (a whole number of blocks).
std::string Expected_Payload(const std::vector<std::uint8_t>& clear) {
    const std::uint64_t total = clear.size();
    if (total < 8) {
        return "";
    }
    // clear[3] is widened first because a byte of 0x80 or more, shifted by 24, does not fit an
    // int.
    const std::uint64_t n =
        clear[0] | clear[1] << 8 | clear[2] << 16 | static_cast<std::uint64_t>(clear[3]) << 24;
    if (n == 0 || n + 4 > total || total >= n + 12) {
        return "";
    }
    std::string payload(clear.begin() + 4, clear.begin() + 4 + static_cast<std::ptrdiff_t>(n));
    // With no NUL, find gives npos and substr keeps the whole payload.
    return payload.substr(0, payload.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // The first input byte picks the mode. Even feeds raw text to hex parsing and decipherment,
    // which only must not crash. Odd checks framed clear texts against Expected_Payload.
    if (data[0] % 2 == 0) {
        std::string hex = rest;
        // Works on a copy, since Hex_To_Bytes may put a "0" in front of its argument.
        velkor::Hex_To_Bytes(hex);
        velkor::Decipher_Hex_Text(rest, k_pass_phrase);
        return 0;
    }
    // Clear framing with a small, fuzzer-chosen length so that valid frames are common.
    std::vector<std::uint8_t> clear(rest.begin(), rest.end());
    // Pads to whole 8-byte blocks with zeros: 5 bytes become 8, and 9 become 16.
    clear.resize((clear.size() + 7) / 8 * 8, 0);
    if (clear.empty()) {
        return 0;
    }
    const std::string got = velkor::Decipher_Hex_Text(Encipher_Clear(clear), k_pass_phrase);
    // abort makes the fuzzer report this input as a crash.
    if (got != Expected_Payload(clear)) {
        std::abort();
    }
    const std::string text = got;
    // Every payload that deciphered must also survive a round trip through Encipher_Text.
    if (!text.empty() && velkor::Decipher_Hex_Text(velkor::Encipher_Text(text, k_pass_phrase),
                                                   k_pass_phrase) != text) {
        std::abort();
    }
    return 0;
}
