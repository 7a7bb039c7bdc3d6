// What the active rules tests share: a run directory, the window stand-in, scripted boxes and
// waits, and a guard that takes away root's right to ignore file permissions.
#pragma once

#ifndef _WIN32
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "app/active_rules_actions.h"
#include "app/app_state.h"
#include "app/recording_view.h"
#include "support/fake_message_box.h"
#include "support/temp_dir.h"

namespace velkor::testing {

// Counts the waits; window events are nobody's business here.
class Counting_Wait final : public Wait_Service {
  public:
    void Process_Events() override { ++events; }
    void Wait_Ms(int milliseconds) override { waited_ms += milliseconds; }
    int events = 0;
    int waited_ms = 0;
};

class Scripted_Clipboard final : public Clipboard {
  public:
    bool Set_Text(const std::string& text) override {
        ++calls;
        if (fail) {
            return false;
        }
        content = text;
        return true;
    }
    bool fail = false;
    int calls = 0;
    std::string content;
};

#ifdef _WIN32
// Windows gives no process a right to ignore file permissions that a test would take away.
class Without_File_Override {};
#else
// While alive, the calling thread runs without the capabilities that let root write where
// the permission bits say no (a normal user's view of the file system). Does nothing for a
// user that never had them.
class Without_File_Override {
  public:
    Without_File_Override() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        }
        active_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~Without_File_Override() {
        if (active_) {
            syscall(SYS_capset, &header_, saved_);
        }
    }
    Without_File_Override(const Without_File_Override&) = delete;
    Without_File_Override& operator=(const Without_File_Override&) = delete;

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};
#endif

// A run directory, the app state with a current rule and the held texts, and the actions
// wired to a recording window.
class Active_Rules_Fixture {
  public:
    Active_Rules_Fixture() : view(log), actions(state, view, boxes, wait, clipboard, dir.path()) {
        state.language_code = "EN";
        state.ssl_check_switch = true;
        state.held_texts.no_select_hosts = "Select a rule first";
        state.held_texts.no_select_ip = "Select an IP first";
        state.held_texts.write_failed = "Could not write the hosts file";
        state.held_texts.ssl_check_faield = "Certificate check failed, apply anyway?";
        state.held_texts.ssl_checking = "Checking the certificate...";
        state.held_texts.clear_tips = "Remove every active rule?";
        view.texts["Remark"] = "Velkor Vururure DNS | Ver: 1.5";
    }

    // Shows a rule as rule selection would: its domains and candidates.
    void Show_Rule(const std::string& name, const std::vector<std::string>& domains,
                   const std::vector<std::string>& candidates, int selected = 0,
                   const std::string& ssl_check_hosts = "") {
        state.current_rule.name = name;
        state.current_rule.ssl_check_hosts = ssl_check_hosts;
        view.rows["Listbox_1"].clear();
        view.rows["Listbox_2"].clear();
        view.selected["Listbox_1"].clear();
        for (const std::string& domain : domains) {
            view.Add_Row(Control::Listbox_2, domain);
        }
        for (const std::string& candidate : candidates) {
            view.Add_Row(Control::Listbox_1, candidate);
        }
        if (selected >= 0) {
            view.Set_Row_Selected(Control::Listbox_1, selected, true);
        }
    }

    std::filesystem::path Hosts_File() const { return dir / "Velkor_Consoles_DNS.hosts"; }
    std::string File_Text() const { return Temp_Dir::read(Hosts_File()); }
    void Write_File(const std::string& text) const { dir.write("Velkor_Consoles_DNS.hosts", text); }

    std::vector<std::string> Active_Rows() const {
        std::vector<std::string> rows;
        for (int row = 0; row < view.Row_Count(Control::hosts_list); ++row) {
            rows.push_back(view.Cell(Control::hosts_list, row, 0));
        }
        return rows;
    }

    Temp_Dir dir;
    std::vector<std::string> log;
    App_State state;
    Recording_View view;
    Fake_Message_Box boxes;
    Counting_Wait wait;
    Scripted_Clipboard clipboard;
    Active_Rules_Actions actions;
};

}  // namespace velkor::testing
