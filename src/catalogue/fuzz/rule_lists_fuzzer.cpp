// Fuzzes what the rule lists read from outside: a catalogue's groups and rules as the search
// window lists them, and location texts as the two languages show them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalogue/ini_text.h"
#include "catalogue/rule_catalogue.h"
#include "catalogue/rule_search.h"
#include "catalogue/shown_location.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    velkor::Country_Names countries;
    countries.Add("China", "中国");
    countries.Add("Europe", "欧洲");
    countries.Add("", "空");
    const std::string english = velkor::Shown_Location_English(input, countries);
    const std::string chinese = velkor::Shown_Location_Chinese(input);
    // Every shown text is made of the location's own pieces or a table name (the country list
    // above, or the English name of a range that is not on the internet).
    const bool table_name = english == "China" || english == "Europe" ||
                            english == "This computer" || english == "Private network" ||
                            english == "Link-local" || english == "Carrier-grade NAT";
    Require(english.size() <= input.size() || table_name);
    Require(chinese.size() <= input.size());

    velkor::Ini_Text catalogue;
    std::string text = input;
    catalogue.Load_Text(text);
    for (bool in_english : {true, false}) {
        velkor::Search_Rows rows = velkor::Rule_Search_Rows(catalogue, in_english);
        for (const velkor::Search_Row& row : rows.rows) {
            Require(velkor::Matches_Keyword(row, row.name));
            Require(velkor::Matches_Keyword(row, ""));
        }
    }
    for (const std::string& group : velkor::Group_Names(catalogue)) {
        for (const std::string& id : velkor::Rule_Ids(catalogue, group)) {
            (void)velkor::Id_Number(id);
            (void)velkor::Entry_Fields(catalogue.Get_Value(group, id));
        }
    }
    return 0;
}
