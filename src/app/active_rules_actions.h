// The active rules as the window reaches them: Apply, Clean, the double-click delete, clear
// all, the exports and the first listing, each run with the current rule and the held texts.
#pragma once

#include <filesystem>

#include "app/app_state.h"
#include "app/main_window_view.h"
#include "hosts/active_rules.h"
#include "hosts/active_rules_view.h"
#include "hosts/rule_export.h"
#include "platform/clipboard.h"
#include "platform/message_box.h"
#include "platform/wait.h"

namespace velkor {

// The main window seen through the controls the active rules use.
class Main_Window_Active_Rules_View final : public Active_Rules_View {
  public:
    explicit Main_Window_Active_Rules_View(Main_Window_View& view) : view_(view) {}

    int Row_Count(Rules_List list) const override;
    std::string Row_Text(Rules_List list, int row) const override;
    int Selected_Row(Rules_List list) const override;
    void Add_Row(Rules_List list, const std::string& text) override;
    void Remove_Row(Rules_List list, int row) override;
    void Clear_Rows(Rules_List list) override;
    std::string Remark() const override;
    void Set_Remark(const std::string& text) override;
    void Set_Window_Height(int height) override;
    void Set_Window_Enabled(bool enabled) override;
    void Bring_To_Front() override;

  private:
    Main_Window_View& view_;
};

class Active_Rules_Actions {
  public:
    Active_Rules_Actions(App_State& state, Main_Window_View& view, Message_Box_Service& boxes,
                         Wait_Service& wait, Clipboard& clipboard,
                         std::filesystem::path run_directory);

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
    Main_Window_Active_Rules_View view_;
    Message_Box_Service& boxes_;
    Wait_Service& wait_;
    Clipboard& clipboard_;
    std::filesystem::path hosts_file_;
};

}  // namespace velkor
