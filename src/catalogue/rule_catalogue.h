// How the catalogue lays out groups, rules and guide entries, read the same way by the rule
// selection, the popup menu and the search window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ini_text.h"

namespace velkor {

// The group whose rules share one IP list (its "IPLIST" key) instead of their field 3.
inline constexpr std::string_view k_reverse_proxy_group = "Reverse proxy";
// A piece of the group list that stands for a separator line in the menu.
inline constexpr std::string_view k_group_separator = "|";
// A rule entry with fewer fields is malformed.
inline constexpr std::size_t k_min_rule_fields = 7;

// Fields of a rule entry, numbered from 1 as the catalogue documents them.
enum Rule_Field : std::size_t {
    k_field_name_en = 1,
    k_field_name_zh = 2,
    k_field_ip_list = 3,
    k_field_domains = 4,
    k_field_remark_en = 5,
    k_field_remark_zh = 6,
    k_field_port = 7,
    k_field_ssl_hosts = 8,
    k_field_speedtest_url = 9,
};

// The pieces of section "velkor", key "Group", in catalogue order (separators included).
std::vector<std::string> Group_Names(Ini_Text& catalogue);

// The pieces of `group`'s "ID" list, in catalogue order; none for a separator or a group
// without section.
std::vector<std::string> Rule_Ids(Ini_Text& catalogue, const std::string& group);

// A "|"-separated entry split into its fields (field n at index n - 1).
std::vector<std::string> Entry_Fields(std::string_view entry);

// Field `number` (from 1) of `fields`, or "" when the entry is shorter.
const std::string& Field(const std::vector<std::string>& fields, std::size_t number);

// A rule's fields as measuring and applying need them.
struct Rule_Entry {
    std::string name;  // in the language it was looked up in
    std::vector<std::string> candidates;
    std::vector<std::string> domains;
    int port = 80;
    std::string ssl_check_hosts;
    std::string speedtest_url;
};

// The first well-formed, non-sponsored rule of any group whose display name in the interface
// language (`chinese`: field 2, else field 1) is `name`; none when no rule has it.
std::optional<Rule_Entry> Find_Rule_By_Name(Ini_Text& catalogue, const std::string& name,
                                            bool chinese);

// The decimal text of a command id, as rule ids are compared.
std::string Id_Text(std::int32_t id);

// A catalogue id text read as a leading decimal number, as the menu carries it (no number
// gives 0; out of range saturates).
std::int32_t Id_Number(std::string_view text);

}  // namespace velkor
