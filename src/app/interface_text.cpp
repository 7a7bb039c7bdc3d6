// Interface texts looked up in the catalogue's "language" section.
#include "app/interface_text.h"

#include "text/text_rules.h"

namespace velkor {

std::string Interface_Text(const Ini_Text& catalogue, const std::string& language_code,
                           const std::string& key) {
    return Backslash_N_To_Crlf(catalogue.Get_Value("language", key + "_" + language_code));
}

}  // namespace velkor
