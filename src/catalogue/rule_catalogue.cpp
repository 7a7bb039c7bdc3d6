// Reading groups, rule ids and entry fields out of the catalogue.
#include "catalogue/rule_catalogue.h"

#include <limits>

#include "text/text_rules.h"

namespace velkor {

std::vector<std::string> Group_Names(Ini_Text& catalogue) {
    return Split_Text(catalogue.Get_Value("velkor", "Group"), ",");
}

std::vector<std::string> Rule_Ids(Ini_Text& catalogue, const std::string& group) {
    return Split_Text(catalogue.Get_Value(group, "ID"), ",");
}

std::vector<std::string> Entry_Fields(std::string_view entry) {
    return Split_Text(entry, "|");
}

const std::string& Field(const std::vector<std::string>& fields, std::size_t number) {
    static const std::string empty;
    return number >= 1 && number <= fields.size() ? fields[number - 1] : empty;
}

std::string Id_Text(std::int32_t id) {
    return std::to_string(id);
}

std::int32_t Id_Number(std::string_view text) {
    std::int64_t number = Leading_Number(text);
    if (number > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (number < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(number);
}

}  // namespace velkor
