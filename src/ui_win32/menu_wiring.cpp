// Connecting the menu commands to the native main window, its popup menu and the search window.
#include "ui_win32/menu_wiring.h"

#include "app/popup_menu.h"

namespace velkor {

Win32_Menu_Wiring::Win32_Menu_Wiring(App_State& state, Win32_Main_Window& window,
                                     Message_Box_Service& boxes, Wait_Service& wait,
                                     const Clock& clock, Address_Opener& opener,
                                     Location_Lookup lookup)
    : state_(state),
      window_(window),
      wait_(wait),
      paced_wait_(wait, clock),
      services_{window, boxes, paced_wait_, opener, std::move(lookup)},
      commands_(state, services_, operations_) {
    // The window closes from the message loop, after the command that asked for it has
    // returned: its clean-up runs there and the loop ends with it.
    operations_.close_window = [this] { PostMessageW(window_.Handle(), WM_CLOSE, 0, 0); };
    operations_.minimise_window = [this] { ShowWindow(window_.Handle(), SW_MINIMIZE); };
    operations_.open_search = [this] { Open_Search(); };
    // Only while the search window stands: the tool must never be left without any window.
    operations_.hide_window = [this] {
        if (Open_Search_Window() != nullptr) {
            ShowWindow(window_.Handle(), SW_HIDE);
        }
    };
    operations_.set_entry_text = [this](std::int32_t id, const std::string& text) {
        if (menu_) {
            menu_->Set_Entry_Text(id, text);
        }
    };
    // The window's clean-up runs as it closes; its end posts the quit message and the tool
    // leaves with exit code 0.
    operations_.end_program = [this] { PostMessageW(window_.Handle(), WM_CLOSE, 0, 0); };
    window_.Set_Menu_Opener([this](POINT screen) {
        if (menu_) {
            // Find the fastest needs a rule with candidates (or a run to stop).
            menu_->Set_Entry_Enabled(k_id_find_fastest, window_.Row_Count(Control::Listbox_1) > 0);
            menu_->Open_At(screen);
        }
    });
}

Win32_Menu_Wiring::~Win32_Menu_Wiring() = default;

void Win32_Menu_Wiring::Build_Popup_Menu() {
    // The DNS service without the window is a systemd user service, which Windows does not have.
    Popup_Menu_Tree tree = velkor::Build_Popup_Menu(state_, /*background_service=*/false);
    menu_.reset();  // its hook on the window goes before the new one's comes
    menu_ = std::make_unique<Win32_Popup_Menu>(
        tree, window_.Handle(), [this](std::int32_t id) { commands_.Menu_Command(id); });
    menu_->Fill_System_Menu();
}

Win32_Search_Box* Win32_Menu_Wiring::Open_Search_Window() const {
    return search_box_ && search_box_->Is_Open() ? search_box_.get() : nullptr;
}

void Win32_Menu_Wiring::Open_Search() {
    if (Win32_Search_Box* open = Open_Search_Window()) {
        SetForegroundWindow(open->Handle());
        return;
    }
    Win32_Search_Box::Hooks hooks;
    hooks.choose = [this](std::int32_t id) { commands_.Menu_Command(id); };
    hooks.show_main_window = [this] { window_.Restore(); };
    search_box_ = std::make_unique<Win32_Search_Box>(state_.catalogue, state_.language_code, wait_,
                                                     std::move(hooks));
    search_box_->Fill();
    search_box_->Show();
}

}  // namespace velkor
