// Every change to the active rules: apply, clean, clear all and the double-click delete, each
// reloading the Hosts_File into hosts_list first and writing it back afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_window_view.h"
#include "platform/message_box.h"
#include "platform/wait.h"

namespace velkor {

enum class Update_Mode {
    Load_Only,    // fill hosts_list from the file, nothing else
    Apply_Ip,     // the selected candidate for every domain of the rule
    Remove_Rule,  // the lines of the rule's domains removed
    Clear_All,    // every line removed
};

// Interface texts the changes show, by their catalogue keys.
struct Active_Rules_Texts {
    std::string no_select_hosts;   // NoSelectHosts
    std::string no_select_ip;      // NoSelectIP
    std::string write_failed;      // Write_Failed
    std::string ssl_check_faield;  // SSL_Check_Faield
    std::string ssl_checking;      // SSL_CHECKING
};

// What a change works with; built by the caller from the current state for each change.
struct Active_Rules_Context {
    Main_Window_View& view;
    Message_Box_Service& boxes;
    Wait_Service& wait;
    std::filesystem::path hosts_file;
    std::string rule_name;        // Current_Rule_Name, may be empty
    std::string ssl_check_hosts;  // Ssl_Check_Hosts, "" for none
    bool ssl_check_switch = true;
    Active_Rules_Texts texts;
};

// The rows without the lines of `domains` (Is_Rule_Line; empty domains match nothing), then,
// with an address, one line per domain naming it under `rule_name`: what Apply and Clean do to
// the file's lines.
std::vector<std::string> Replace_Rule_Lines(const std::vector<std::string>& rows,
                                            const std::vector<std::string>& domains,
                                            const std::optional<std::string>& address,
                                            const std::string& rule_name);

// Apply without the window: the Hosts_File read, the rule's lines replaced by lines naming
// `address`, the file rewritten. False when it could not be written (the file is unchanged).
bool Apply_Address_To_Hosts_File(const std::filesystem::path& hosts_file,
                                 const std::vector<std::string>& domains,
                                 const std::string& address, const std::string& rule_name);

// Appends the file's rows to hosts_list and, by mode, checks the candidate's certificate,
// removes and adds rows, writes the file and sets the window height from it.
void Update_Active_Rules(Update_Mode mode, const Active_Rules_Context& context);

// Writes the rows of hosts_list to the Hosts_File; false when the write failed.
bool Write_Hosts_File(const Active_Rules_Context& context);

// What an apply does about the certificate check (when the switch and the rule ask for one).
enum class Certificate_Step {
    Check_And_Ask,      // the Apply button: check; on a failure ask whether to apply anyway
    Check_And_Decline,  // check; on a failure apply nothing and ask nothing
    Ask,                // the check is known to have failed: only ask
};

enum class Apply_Outcome { Written, Not_Written, Declined };

// The apply of the selected candidate as Apply runs it (hosts_list reloaded, the rule's lines
// replaced, the file written, the window height set), with `step` for the certificate.
// Declined when the certificate step applied nothing; Not_Written when the write failed (the
// Write_Failed message has been shown).
Apply_Outcome Apply_Selected_Candidate(const Active_Rules_Context& context, Certificate_Step step);

// Button Apply: the selected candidate becomes the answer for every domain of the rule.
void On_Apply_Clicked(const Active_Rules_Context& context);
// Button Clean: the lines of the rule's domains are removed.
void On_Clean_Clicked(const Active_Rules_Context& context);
// Double-click on hosts_list: the selected line is removed at once.
void On_Active_Rule_Double_Clicked(const Active_Rules_Context& context);
// Clear all (after the user confirmed it): every line is removed.
void Clear_All_Active_Rules(const Active_Rules_Context& context);
// The first activation of the main window: hosts_list shows the file.
void Load_Active_Rules(const Active_Rules_Context& context);

}  // namespace velkor
