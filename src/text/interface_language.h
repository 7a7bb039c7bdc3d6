// The interface language: its two codes and the choice between an English and a Chinese text.
// Every module that words something for the user decides the language here.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velkor {

// The language codes, also the keys of the catalogue's texts in each language.
inline constexpr std::string_view k_language_english = "EN";
inline constexpr std::string_view k_language_chinese = "SC";
// Both, English first.
inline constexpr std::array<std::string_view, 2> k_interface_languages = {k_language_english,
                                                                          k_language_chinese};

// True for the Chinese interface ("SC"); every other code reads English.
bool Is_Chinese(std::string_view language_code);

// True for "EN" and "SC", the two languages the interface knows.
bool Is_Interface_Language(std::string_view language_code);

// `chinese` for the Chinese interface, `english` for every other.
std::string By_Language(std::string_view language_code, std::string_view english,
                        std::string_view chinese);

}  // namespace velkor
