// Interface texts: words of the window, menu and messages, taken from the catalogue.
#pragma once

#include <string>

#include "catalogue/ini_text.h"

namespace velkor {

// The value of key + "_" + language_code in section "language" of the catalogue, with its
// line breaks expanded (Backslash_N_To_Crlf); "" when the catalogue has no such key.
std::string Interface_Text(const Ini_Text& catalogue, const std::string& language_code,
                           const std::string& key);

}  // namespace velkor
