// The interface language from a locale identifier.
#include "app/language.h"

#include "text/interface_language.h"

namespace velkor {

std::string Language_Code_For_Lcid(std::uint32_t lcid) {
    // Compared as decimal text, as the locale identifier is stored.
    return std::string(std::to_string(lcid) == "2052" ? k_language_chinese : k_language_english);
}

}  // namespace velkor
