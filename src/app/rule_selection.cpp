// Finding a rule by id and filling the candidate list, the domain list, the remark and the
// caption from it.
#include "app/rule_selection.h"

#include <unordered_set>
#include <vector>

#include "catalogue/rule_catalogue.h"
#include "catalogue/shown_location.h"
#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

constexpr std::string_view k_loading_en = "Loading....please wait!";
constexpr std::string_view k_loading_zh = "正在加载中....请稍候!";

// The hidden country list as the English location column reads it.
Country_Names Read_Country_Names(const Main_Window_View& view) {
    Country_Names names;
    int rows = view.Row_Count(Control::Listbox_3);
    for (int row = 0; row < rows; ++row) {
        names.Add(view.Cell(Control::Listbox_3, row, 0), view.Cell(Control::Listbox_3, row, 1));
    }
    return names;
}

Rule_Selection_End Select_Entry(App_State& state, const std::string& group, const std::string& key,
                                Rule_Selection_Services& services) {
    Main_Window_View& view = services.view;
    const bool chinese = Is_Chinese(state.language_code);
    const std::string loading(chinese ? k_loading_zh : k_loading_en);

    // A malformed entry (one bad line of a downloaded catalogue) is told and changes nothing:
    // the window, the current rule, the active rules and a running DNS service stay as they were.
    const bool reverse_proxy = group == k_reverse_proxy_group;
    std::vector<std::string> fields = Entry_Fields(state.catalogue.Get_Value(group, key));
    if (fields.size() < k_min_rule_fields) {
        services.boxes.Show("Data exception", reverse_proxy ? "Error1" : "Error2",
                            Message_Icon::Warning, Message_Buttons::Ok);
        return Rule_Selection_End::Running;
    }

    view.Set_Text(Control::Tips_box, "Tips");
    view.Set_Window_Enabled(false);
    view.Clear_Rows(Control::Listbox_2);
    view.Add_Row(Control::Listbox_2, loading);
    Current_Rule& rule = state.current_rule;
    rule.ssl_check_hosts.clear();
    view.Set_Visible(Control::Speedtest_Tips_Label, false);
    rule.speedtest_url.clear();

    std::string ip_list;
    rule.port = static_cast<int>(Leading_Number(Field(fields, k_field_port)));
    if (fields.size() >= k_field_ssl_hosts) {
        rule.ssl_check_hosts = Field(fields, k_field_ssl_hosts);
    }
    if (reverse_proxy) {
        ip_list = state.catalogue.Get_Value(group, "IPLIST");
    } else {
        ip_list = Field(fields, k_field_ip_list);
        if (!Field(fields, k_field_speedtest_url).empty()) {
            rule.speedtest_url = Field(fields, k_field_speedtest_url);
            view.Set_Visible(Control::Speedtest_Tips_Label, true);
        }
    }

    const std::string& domains = Field(fields, k_field_domains);
    if (Find_No_Case(Field(fields, k_field_remark_en), "sponsored") != std::string_view::npos) {
        // The opener hands only http and https addresses to the browser.
        services.opener.Open("http://" + domains);
        view.Clear_Rows(Control::Listbox_1);
        view.Clear_Rows(Control::Listbox_2);
        view.Set_Window_Enabled(true);
        return Rule_Selection_End::Running;
    }

    const std::string& name = Field(fields, chinese ? k_field_name_zh : k_field_name_en);
    view.Set_Window_Caption("Velkor Vururure DNS - " + group + " - " + name +
                            (chinese ? " - 测速模式: " : " - Checking Mode: ") +
                            state.checking_mode);
    rule.name = name;
    view.Set_Text(Control::Remark, Backslash_N_To_Crlf(Field(
                                       fields, chinese ? k_field_remark_zh : k_field_remark_en)));
    const bool warning = view.Text(Control::Remark).find("!!") != std::string::npos;
    // Without "!!" the remark takes the palette's text colour, which reads on any theme.
    view.Set_Text_Color(Control::Remark, warning
                                             ? std::optional<std::uint32_t>(k_remark_warning_rgb)
                                             : std::nullopt);

    view.Clear_Rows(Control::Listbox_1);
    Country_Names countries;
    if (!chinese) {
        countries = Read_Country_Names(view);
    }
    std::vector<std::string_view> candidates = Split_Views(ip_list, ",");
    const std::string total = " / " + std::to_string(candidates.size());
    // The list was emptied above and the window is disabled, so only this loop adds rows:
    // remembering them here answers "is it listed already" without reading the list back.
    std::unordered_set<std::string> listed;
    for (std::size_t j = 1; j <= candidates.size(); ++j) {
        const std::string candidate(candidates[j - 1]);
        if (listed.insert(To_Lower_Ascii(candidate)).second) {
            int row = view.Add_Row(Control::Listbox_1, candidate);
            services.wait.Process_Events();
            std::string location;
            if (candidate.find(':') != std::string::npos) {
                location = "IPV6";
            } else {
                Location_Answer answer = services.lookup(candidate);
                if (answer.end_program) {
                    return Rule_Selection_End::End_Program;
                }
                location = std::move(answer.location);
            }
            view.Set_Cell(Control::Listbox_1, row, 1,
                          chinese ? Shown_Location_Chinese(location)
                                  : Shown_Location_English(location, countries));
        }
        view.Set_Cell(Control::Listbox_2, 0, 0, loading + "  " + std::to_string(j) + total);
    }

    view.Clear_Rows(Control::Listbox_2);
    for (std::string_view domain : Split_Views(domains, ",")) {
        view.Add_Row(Control::Listbox_2, std::string(domain));
    }
    view.Set_Window_Enabled(true);
    return Rule_Selection_End::Running;
}

}  // namespace

Rule_Selection_End Select_Rule(App_State& state, std::int32_t id,
                               Rule_Selection_Services& services) {
    const std::string wanted = Id_Text(id);
    for (const std::string& group : Group_Names(state.catalogue)) {
        for (const std::string& key : Rule_Ids(state.catalogue, group)) {
            if (key == wanted) {
                if (Select_Entry(state, group, key, services) == Rule_Selection_End::End_Program) {
                    return Rule_Selection_End::End_Program;
                }
                break;
            }
        }
    }
    return Rule_Selection_End::Running;
}

}  // namespace velkor
