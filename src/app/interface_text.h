// Interface texts: words of the window, menu and messages, taken from the catalogue.
#pragma once

#include <string>

#include "catalogue/ini_text.h"

namespace velkor {

// Every two-character sequence backslash, "n" replaced by CR LF.
std::string Expand_Line_Breaks(std::string text);

// The value of key + "_" + language_code in section "language" of the catalogue, with its
// line breaks expanded; "" when the catalogue has no such key.
std::string Interface_Text(Ini_Text& catalogue, const std::string& language_code,
                           const std::string& key);

}  // namespace velkor
