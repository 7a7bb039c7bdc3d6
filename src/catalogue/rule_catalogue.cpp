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

// Field numbers start at 1: Field(fields, 3) is fields[2]. Number 0, or one past the end, gives a
// static empty string, so the returned reference stays valid.
const std::string& Field(const std::vector<std::string>& fields, std::size_t number) {
    static const std::string empty;
    return number >= 1 && number <= fields.size() ? fields[number - 1] : empty;
}

std::optional<Rule_Entry> Find_Rule_By_Name(Ini_Text& catalogue, const std::string& name,
                                            bool chinese) {
    for (const std::string& group : Group_Names(catalogue)) {
        for (const std::string& key : Rule_Ids(catalogue, group)) {
            const std::vector<std::string> fields = Entry_Fields(catalogue.Get_Value(group, key));
            // Skips entries shorter than seven fields, entries with another display name, and
            // entries whose English remark contains "sponsored" as Find_No_Case matches it.
            if (fields.size() < k_min_rule_fields ||
                Field(fields, chinese ? k_field_name_zh : k_field_name_en) != name ||
                Find_No_Case(Field(fields, k_field_remark_en), "sponsored") !=
                    std::string_view::npos) {
                continue;
            }
            // The group name is compared exactly, case included.
            const bool reverse_proxy = group == k_reverse_proxy_group;
            Rule_Entry rule;
            rule.name = name;
            // Reverse-proxy rules take their candidates from the group's shared IPLIST value
            // rather than from field 3.
            rule.candidates = Split_Text(reverse_proxy ? catalogue.Get_Value(group, "IPLIST")
                                                       : Field(fields, k_field_ip_list),
                                         ",");
            rule.domains = Split_Text(Field(fields, k_field_domains), ",");
            rule.port = static_cast<int>(Leading_Number(Field(fields, k_field_port)));
            rule.ssl_check_hosts = Field(fields, k_field_ssl_hosts);
            // Reverse-proxy rules keep an empty speed-test address even when field 9 holds one.
            if (!reverse_proxy) {
                rule.speedtest_url = Field(fields, k_field_speedtest_url);
            }
            return rule;
        }
    }
    // Reached only after every group's ID list has been searched without a match.
    return std::nullopt;
}

std::string Id_Text(std::int32_t id) {
    return std::to_string(id);
}

std::int32_t Id_Number(std::string_view text) {
    // Clamped to the int32 range: "3000000000" gives 2147483647, and "-3000000000" gives
    // -2147483648.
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
