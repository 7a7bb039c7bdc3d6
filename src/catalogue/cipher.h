// Hexadecimal text and the DES-ECB enciphering of the tool's source addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkor {

// Hexadecimal text to bytes. An odd-length text gets a "0" in front (the caller's text too).
std::vector<std::uint8_t> Hex_To_Bytes(std::string& text);

// The pass phrase built into this build (a build setting).
const std::string& Built_In_Pass_Phrase();

// Deciphers upper- or lower-case hexadecimal text; "" when it does not decipher.
std::string Decipher_Hex_Text(const std::string& hex,
                              const std::string& pass_phrase = Built_In_Pass_Phrase());

// The inverse, for maintainers: upper-case hexadecimal text that Decipher_Hex_Text turns back
// into `text`.
std::string Encipher_Text(const std::string& text,
                          const std::string& pass_phrase = Built_In_Pass_Phrase());

}  // namespace velkor
