// The active rules wired to the main window, the current rule and the held texts.
#include "app/active_rules_actions.h"

#include <utility>

#include "hosts/hosts_file.h"
#include "platform/run_directory.h"

namespace velkor {

// The hosts file path is fixed once here from files_directory, and Hosts_File returns it.
Active_Rules_Actions::Active_Rules_Actions(App_State& state, Main_Window_View& view,
                                           Message_Box_Service& boxes, Wait_Service& wait,
                                           Clipboard& clipboard,
                                           std::filesystem::path files_directory)
    : state_(state),
      view_(view),
      boxes_(boxes),
      wait_(wait),
      clipboard_(clipboard),
      hosts_file_(Run_File(files_directory, k_hosts_file_name)) {}

// The context is built anew on each call, so each action sees the current rule and the SSL check
// switch as they are at that moment. The held texts go in the order the message list of
// Active_Rules_Context takes them.
Active_Rules_Context Active_Rules_Actions::Context() {
    const Held_Texts& held = state_.held_texts;
    return {view_,
            boxes_,
            wait_,
            hosts_file_,
            state_.current_rule.name,
            state_.current_rule.ssl_check_hosts,
            state_.ssl_check_switch,
            {held.no_select_hosts, held.no_select_ip, held.write_failed, held.ssl_check_faield,
             held.ssl_checking}};
}

void Active_Rules_Actions::Apply() {
    On_Apply_Clicked(Context());
}

Apply_Outcome Active_Rules_Actions::Apply_Selected(Certificate_Step step) {
    return Apply_Selected_Candidate(Context(), step);
}

void Active_Rules_Actions::Clean() {
    On_Clean_Clicked(Context());
}

// A double-click removes the rule of the row that is already selected, through the same context as
// Apply and Clean.
void Active_Rules_Actions::Delete_Selected_Rule() {
    On_Active_Rule_Double_Clicked(Context());
}

void Active_Rules_Actions::Clear_All() {
    Clear_All_Active_Rules(Context());
}

// Export takes no context: it needs only the view, the clipboard, the message boxes and the
// language code.
void Active_Rules_Actions::Export(Export_Format format) {
    Export_Rules(format, view_, clipboard_, boxes_, state_.language_code);
}

void Active_Rules_Actions::List_Active_Rules() {
    Load_Active_Rules(Context());
}

}  // namespace velkor
