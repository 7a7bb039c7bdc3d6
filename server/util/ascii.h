// ASCII case folding for names, keys and messages (DNS compares names case-insensitively in
// ASCII only).
#pragma once

#include <string>
#include <string_view>

namespace velkor::server {

// "Example.ORG" -> "example.org"; bytes outside A-Z are kept as they are.
std::string To_Lower_Ascii(std::string_view text);

// The first letter lowered: "Address already in use" -> "address already in use".
std::string Lower_First_Ascii(std::string text);

}  // namespace velkor::server
