// The active rules: hosts_list mirrors the Hosts_File, and each change reloads, edits and
// rewrites it.
#include "hosts/active_rules.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "hosts/certificate_check.h"
#include "hosts/hosts_file.h"

namespace velkor {

namespace {

// Fixed English titles for the message boxes; the message texts themselves come from
// context.texts.
constexpr const char* k_failure_title = "Failure";
constexpr const char* k_select_title = "Select!";

// Reads column 0 of each row, in the list's order.
std::vector<std::string> Rows_Of(const Main_Window_View& view, Control list) {
    std::vector<std::string> rows;
    const int count = view.Row_Count(list);
    rows.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        rows.push_back(view.Cell(list, row, 0));
    }
    return rows;
}

// Rows are appended, not replaced: every caller clears hosts_list first, or, for Clear_All, clears
// it right after.
void Load_Rows(const Active_Rules_Context& context) {
    for (const std::string& row : Hosts_Rows(Read_Hosts_Text(context.hosts_file))) {
        context.view.Add_Row(Control::hosts_list, row);
    }
}

void Show_Write_Failed(const Active_Rules_Context& context) {
    context.boxes.Show(context.texts.write_failed, k_failure_title, Message_Icon::Warning,
                       Message_Buttons::Ok);
}

// Runs the certificate step when the rule asks for a check; false when the apply is declined
// after a failed check (the window is then enabled and brought to the front).
bool Certificate_Accepted(const Active_Rules_Context& context, Certificate_Step step) {
    // With the switch off or no hosts to check, the apply goes ahead without disabling the window.
    if (!context.ssl_check_switch || context.ssl_check_hosts.empty()) {
        return true;
    }
    Main_Window_View& view = context.view;
    // The window stays disabled when the candidate is accepted; Update enables it again only after
    // the file is written.
    view.Set_Window_Enabled(false);
    // Ask skips the check, because its failure is already known.
    if (step != Certificate_Step::Ask) {
        const std::string ip =
            view.Cell(Control::Listbox_1, view.Selected_Row(Control::Listbox_1), 0);
        if (Check_Certificate(ip, context.ssl_check_hosts, view, context.wait,
                              context.texts.ssl_checking)) {
            return true;
        }
    }
    // Check_And_Decline never asks. Check_And_Ask and Ask ask, and only Yes applies anyway.
    if (step != Certificate_Step::Check_And_Decline &&
        context.boxes.Show(context.texts.ssl_check_faield, k_failure_title, Message_Icon::Question,
                           Message_Buttons::Yes_No) == Message_Answer::Yes) {
        return true;
    }
    // No later step re-enables the window on a decline, so it is enabled and brought forward here.
    view.Set_Window_Enabled(true);
    view.Bring_To_Front();
    return false;
}

Apply_Outcome Update(Update_Mode mode, const Active_Rules_Context& context, Certificate_Step step) {
    Main_Window_View& view = context.view;
    Load_Rows(context);
    // Load_Only ends after loading. Nothing is written, and the window's height and enabled state
    // are left as they were.
    if (mode == Update_Mode::Load_Only) {
        return Apply_Outcome::Declined;
    }
    // The certificate step only runs when an address is being applied.
    if (mode == Update_Mode::Apply_Ip && !Certificate_Accepted(context, step)) {
        return Apply_Outcome::Declined;
    }

    // For Remove_Rule the address stays empty, so Replace_Rule_Lines only removes the rule's
    // lines.
    std::optional<std::string> ip;
    if (mode == Update_Mode::Apply_Ip) {
        ip = view.Cell(Control::Listbox_1, view.Selected_Row(Control::Listbox_1), 0);
    }
    if (mode == Update_Mode::Clear_All) {
        view.Clear_Rows(Control::hosts_list);
    } else {
        // The rows are read back from the list just loaded, so the file's current lines are
        // edited, not an older view of them.
        const std::vector<std::string> rows = Rows_Of(view, Control::hosts_list);
        const std::vector<std::string> changed =
            Replace_Rule_Lines(rows, Rows_Of(view, Control::Listbox_2), ip, context.rule_name);
        view.Clear_Rows(Control::hosts_list);
        for (const std::string& row : changed) {
            view.Add_Row(Control::hosts_list, row);
        }
    }

    // hosts_list already holds the changed rows, so a failed write leaves the list showing lines
    // the file does not have.
    const bool written = Write_Hosts_File(context);
    if (!written) {
        Show_Write_Failed(context);
    }
    // The height is set and the window enabled whether or not the write succeeded.
    view.Set_Window_Height(Window_Height_For_Hosts_File(context.hosts_file));
    view.Set_Window_Enabled(true);
    return written ? Apply_Outcome::Written : Apply_Outcome::Not_Written;
}

}  // namespace

std::vector<std::string> Replace_Rule_Lines(const std::vector<std::string>& rows,
                                            const std::vector<std::string>& domains,
                                            const std::optional<std::string>& address,
                                            const std::string& rule_name) {
    // An empty domain text would match every line without a dot (hand-written comments
    // among them), so it takes part in nothing.
    std::vector<std::string> used;
    for (const std::string& domain : domains) {
        if (!domain.empty()) {
            used.push_back(domain);
        }
    }
    std::vector<std::string> kept;
    for (const std::string& row : rows) {
        if (std::none_of(used.begin(), used.end(),
                         [&row](const std::string& domain) { return Is_Rule_Line(row, domain); })) {
            kept.push_back(row);
        }
    }
    // Without an address (Clean), nothing is added, so the rule's lines simply disappear.
    if (address) {
        for (const std::string& domain : used) {
            kept.push_back(Rule_Line(*address, domain, rule_name));
        }
    }
    return kept;
}

bool Apply_Address_To_Hosts_File(const std::filesystem::path& hosts_file,
                                 const std::vector<std::string>& domains,
                                 const std::string& address, const std::string& rule_name) {
    return Write_Hosts_File(hosts_file, Replace_Rule_Lines(Hosts_Rows(Read_Hosts_Text(hosts_file)),
                                                           domains, address, rule_name));
}

void Update_Active_Rules(Update_Mode mode, const Active_Rules_Context& context) {
    Update(mode, context, Certificate_Step::Check_And_Ask);
}

Apply_Outcome Apply_Selected_Candidate(const Active_Rules_Context& context, Certificate_Step step) {
    // Update appends the file's rows, so the list is emptied first to avoid showing every row
    // twice.
    context.view.Clear_Rows(Control::hosts_list);
    return Update(Update_Mode::Apply_Ip, context, step);
}

bool Write_Hosts_File(const Active_Rules_Context& context) {
    return Write_Hosts_File(context.hosts_file, Rows_Of(context.view, Control::hosts_list));
}

void On_Apply_Clicked(const Active_Rules_Context& context) {
    Main_Window_View& view = context.view;
    // An empty candidate list shows NoSelectHosts; a list with no row selected shows NoSelectIP
    // instead.
    if (view.Row_Count(Control::Listbox_1) == 0) {
        context.boxes.Show(context.texts.no_select_hosts, k_failure_title, Message_Icon::Question,
                           Message_Buttons::Ok);
        return;
    }
    if (view.Selected_Row(Control::Listbox_1) < 0) {
        context.boxes.Show(context.texts.no_select_ip, k_select_title, Message_Icon::Question,
                           Message_Buttons::Ok);
        return;
    }
    // The outcome is not needed here, because Update has already shown any Write_Failed message.
    Apply_Selected_Candidate(context, Certificate_Step::Check_And_Ask);
}

void On_Clean_Clicked(const Active_Rules_Context& context) {
    Main_Window_View& view = context.view;
    // Clean needs both the domain list and the candidate list filled, although only the domains
    // are used.
    if (view.Row_Count(Control::Listbox_2) == 0 || view.Row_Count(Control::Listbox_1) == 0) {
        context.boxes.Show(context.texts.no_select_hosts, k_failure_title, Message_Icon::Question,
                           Message_Buttons::Ok);
        return;
    }
    view.Clear_Rows(Control::hosts_list);
    // Update_Active_Rules passes Check_And_Ask, but the certificate step is only reached for
    // Apply_Ip.
    Update_Active_Rules(Update_Mode::Remove_Rule, context);
}

void On_Active_Rule_Double_Clicked(const Active_Rules_Context& context) {
    Main_Window_View& view = context.view;
    const int row = view.Selected_Row(Control::hosts_list);
    if (row < 0) {
        return;
    }
    // The row leaves the list before the write. If the write fails, the list is loaded again from
    // the file so that it matches the file once more.
    view.Remove_Row(Control::hosts_list, row);
    if (!Write_Hosts_File(context)) {
        Show_Write_Failed(context);
        view.Clear_Rows(Control::hosts_list);
        Update_Active_Rules(Update_Mode::Load_Only, context);
    }
}

void Clear_All_Active_Rules(const Active_Rules_Context& context) {
    // hosts_list is not cleared first: Update loads the file and then clears every row anyway.
    Update_Active_Rules(Update_Mode::Clear_All, context);
}

void Load_Active_Rules(const Active_Rules_Context& context) {
    // Cleared first, because loading appends the file's rows to whatever the list already holds.
    context.view.Clear_Rows(Control::hosts_list);
    Update_Active_Rules(Update_Mode::Load_Only, context);
}

}  // namespace velkor
