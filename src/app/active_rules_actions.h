// The active rules as the window reaches them: Apply, Clean, the double-click delete, clear
// all, the exports and the first listing, each run with the current rule and the held texts.
#pragma once

#include <filesystem>

#include "app/app_state.h"
#include "hosts/active_rules.h"
#include "hosts/rule_export.h"
#include "platform/clipboard.h"
#include "platform/main_window_view.h"
#include "platform/message_box.h"
#include "platform/wait.h"

namespace velkor {

class Active_Rules_Actions {
  public:
    Active_Rules_Actions(App_State& state, Main_Window_View& view, Message_Box_Service& boxes,
                         Wait_Service& wait, Clipboard& clipboard,
                         std::filesystem::path files_directory);

    // Button Apply clicked.
    void Apply();
    // The apply behind Apply, of the candidate selected now, with `step` for the certificate.
    Apply_Outcome Apply_Selected(Certificate_Step step);
    // Button Clean clicked.
    void Clean();
    // A row of hosts_list double-clicked (the row is selected by then).
    void Delete_Selected_Rule();
    // Menu command 60002 after the user said Yes to the confirmation: every rule removed.
    void Clear_All();
    // Menu commands 60005 (hosts) and 60006 (dnsmasq).
    void Export(Export_Format format);
    // The main window's first activation: hosts_list shows the Hosts_File.
    void List_Active_Rules();

    const std::filesystem::path& Hosts_File() const { return hosts_file_; }

  private:
    Active_Rules_Context Context();

    App_State& state_;
    Main_Window_View& view_;
    Message_Box_Service& boxes_;
    Wait_Service& wait_;
    Clipboard& clipboard_;
    std::filesystem::path hosts_file_;
};

}  // namespace velkor
