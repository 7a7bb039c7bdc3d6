// Listing the rules for the search window and matching a keyword.
#include "catalogue/rule_search.h"

#include "catalogue/rule_catalogue.h"
#include "text/text_rules.h"

namespace velkor {

// Each group's rules are read in catalogue order. An entry is skipped when it has fewer fields
// than the index of the name field for the interface language. The Chinese interface shows the
// group's "ZH" value in place of the group name.
Search_Rows Rule_Search_Rows(Ini_Text& catalogue, bool english) {
    Search_Rows result;
    for (const std::string& group : Group_Names(catalogue)) {
        const std::string group_shown = english ? group : catalogue.Get_Value(group, "ZH");
        for (const std::string& key : Rule_Ids(catalogue, group)) {
            std::vector<std::string> fields = Entry_Fields(catalogue.Get_Value(group, key));
            if (fields.size() < (english ? k_field_name_en : k_field_name_zh)) {
                continue;
            }
            const std::string& name_en = Field(fields, k_field_name_en);
            const std::string& name_zh = Field(fields, k_field_name_zh);
            Search_Row row;
            row.group = group_shown;
            row.id = key;
            if (english) {
                row.name = name_en;
                // The remark comes first, then the shown name, then the other language's name. A
                // keyword in either language's name therefore finds the row, whichever interface
                // is shown.
                row.extra = Field(fields, k_field_remark_en) + name_en + name_zh;
            } else {
                row.name = name_zh;
                row.extra = Field(fields, k_field_remark_zh) + name_zh + name_en;
            }
            result.rows.push_back(std::move(row));
        }
    }
    return result;
}

bool Matches_Keyword(const Search_Row& row, std::string_view keyword) {
    // The three texts are joined with no separator, so a keyword can match across a boundary. For
    // example, name "ab" followed by extra "cd" matches "bc".
    return Find_No_Case(row.group + row.name + row.extra, keyword) != std::string::npos;
}

}  // namespace velkor
