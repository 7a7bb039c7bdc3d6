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
    std::vector<Search_Row> rows;  // catalogue order; up to the malformed entry when there is one
    // A listed rule's entry has fewer than 7 fields: the window tells the user and closes.
    bool data_exception = false;
};

// Every rule, group by group, in catalogue order. `english` is the "EN" interface; every other
// language shows the Chinese names.
Search_Rows Rule_Search_Rows(Ini_Text& catalogue, bool english);

// True when `keyword` occurs, letter case ignored, in the group, name and extra texts joined.
bool Matches_Keyword(const Search_Row& row, std::string_view keyword);

}  // namespace velkor
