// The search window's rows: every rule of the catalogue with the texts a keyword is matched
// against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ini_text.h"

namespace velkor {

// Sort keys of the search window's rows.
inline constexpr std::string_view k_search_match_key = "1";
inline constexpr std::string_view k_search_other_key = "999";

struct Search_Row {
    std::string name;   // column 0: the rule's name in the interface language
    std::string group;  // column 1: the group name (English) or its "ZH" name
    std::string id;     // column 2: the rule id as listed
    std::string extra;  // column 4: remark and both names, searched too
};

struct Search_Rows {
    std::vector<Search_Row> rows;  // catalogue order
};

// Every rule, group by group, in catalogue order. `english` is the "EN" interface; every other
// language shows the Chinese names. An entry without the name of its language is left out, as
// the menu leaves it out; one with fewer than 7 fields is listed like any other (choosing it
// tells "Data exception", as from the menu), so one bad line does not hide the rest.
Search_Rows Rule_Search_Rows(Ini_Text& catalogue, bool english);

// True when `keyword` occurs, letter case ignored, in the group, name and extra texts joined.
bool Matches_Keyword(const Search_Row& row, std::string_view keyword);

}  // namespace velkor
