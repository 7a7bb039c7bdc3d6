// Hexadecimal text and the DES-ECB enciphering of the tool's source addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkor {

// Hexadecimal text to bytes, two digits a byte, the first giving the high four bits; digits in
// either case. An odd-length text gets a "0" in front (the caller's text too). A character that
// is not a hexadecimal digit counts as the digit 0.
std::vector<std::uint8_t> Hex_To_Bytes(std::string& text);

// The pass phrase built into this build (a build setting).
const std::string& Built_In_Pass_Phrase();

// Deciphers upper- or lower-case hexadecimal text (DES-ECB, key from the pass phrase, clear form
// = 32-bit little-endian length, payload, 0 to 7 bytes of padding); the payload ends at its
// first NUL. "" when it does not decipher or the framing is wrong.
std::string Decipher_Hex_Text(const std::string& hex,
                              const std::string& pass_phrase = Built_In_Pass_Phrase());

// The inverse, for maintainers: upper-case hexadecimal text that Decipher_Hex_Text turns back
// into `text`; "" for an empty text.
std::string Encipher_Text(const std::string& text,
                          const std::string& pass_phrase = Built_In_Pass_Phrase());

}  // namespace velkor
