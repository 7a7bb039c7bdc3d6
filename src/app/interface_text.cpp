// Interface texts looked up in the catalogue's "language" section.
#include "app/interface_text.h"

namespace velkor {

std::string Expand_Line_Breaks(std::string text) {
    std::string::size_type at = 0;
    while ((at = text.find("\\n", at)) != std::string::npos) {
        text.replace(at, 2, "\r\n");
        at += 2;
    }
    return text;
}

std::string Interface_Text(Ini_Text& catalogue, const std::string& language_code,
                           const std::string& key) {
    return Expand_Line_Breaks(catalogue.Get_Value("language", key + "_" + language_code));
}

}  // namespace velkor
