// The interface language from its code.
#include "text/interface_language.h"

namespace velkor {

// The match is exact and case-sensitive, so "sc" or "SC " read as English.
bool Is_Chinese(std::string_view language_code) {
    return language_code == k_language_chinese;
}

bool Is_Interface_Language(std::string_view language_code) {
    return language_code == k_language_english || language_code == k_language_chinese;
}

// Copies the chosen view into its own string, so the result outlives both arguments.
std::string By_Language(std::string_view language_code, std::string_view english,
                        std::string_view chinese) {
    return std::string(Is_Chinese(language_code) ? chinese : english);
}

}  // namespace velkor
