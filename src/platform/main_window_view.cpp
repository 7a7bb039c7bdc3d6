// Object names of the main window's controls.
#include "platform/main_window_view.h"

namespace velkor {

// The switch covers each of the 17 enumerators, so every defined value gets its object name.
std::string_view Control_Name(Control control) {
    switch (control) {
        case Control::Listbox_1:
            return "Listbox_1";
        case Control::Listbox_2:
            return "Listbox_2";
        case Control::Listbox_3:
            return "Listbox_3";
        case Control::hosts_list:
            return "hosts_list";
        case Control::IMG_1:
            return "IMG_1";
        // The enumerator is named for its use; the form names this label 标签1, so the two differ
        // here and for the progress bar.
        case Control::Speedtest_Tips_Label:
            return "标签1";
        case Control::LISTEN_IP:
            return "LISTEN_IP";
        case Control::UPSTREAM_DNS:
            return "UPSTREAM_DNS";
        case Control::Remark:
            return "Remark";
        case Control::Tips_box:
            return "Tips_box";
        case Control::Check:
            return "Check";
        case Control::Apply:
            return "Apply";
        case Control::Clean:
            return "Clean";
        case Control::Start_Service:
            return "Start_Service";
        case Control::Blog:
            return "Blog";
        case Control::Progress_Bar:
            return "进度条1";
        case Control::Control_button:
            return "Control_button";
    }
    // Reached only for a value outside the enumeration, such as one cast from an integer; the
    // caller then gets an empty name.
    return "";
}

}  // namespace velkor
