// ASCII case folding.
#include "util/ascii.h"

namespace velkor::server {

namespace {
// Only the bytes A to Z change; any other byte, including those above 127, is returned as it is.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

std::string To_Lower_Ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

std::string Lower_First_Ascii(std::string text) {
    // An empty string comes back unchanged.
    if (!text.empty()) {
        text[0] = Lower(text[0]);
    }
    return text;
}

}  // namespace velkor::server
