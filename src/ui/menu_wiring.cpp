// Connecting the menu commands to the main window, the popup menu and the search window.
#include "ui/menu_wiring.h"

#include <QCoreApplication>

namespace velkor {

Menu_Wiring::Menu_Wiring(App_State& state, Main_Window& window, Message_Box_Service& boxes,
                         Wait_Service& wait, const Clock& clock, Address_Opener& opener,
                         Location_Lookup lookup)
    : state_(state),
      window_(window),
      wait_(wait),
      paced_wait_(wait, clock),
      services_{window, boxes, paced_wait_, opener, std::move(lookup)},
      commands_(state, services_, operations_) {
    operations_.close_window = [this] { window_.close(); };
    operations_.minimise_window = [this] { window_.showMinimized(); };
    operations_.open_search = [this] { Open_Search(); };
    // Only while the search window stands: the tool must never be left without any window.
    operations_.hide_window = [this] {
        if (search_box_ && search_box_->isVisible()) {
            window_.hide();
        }
    };
    operations_.set_entry_text = [this](std::int32_t id, const std::string& text) {
        if (menu_) {
            menu_->Set_Entry_Text(id, text);
        }
    };
    // Closing runs the window's clean-up; the event loops then end and main returns 0.
    operations_.end_program = [this] {
        window_.close();
        QCoreApplication::exit(0);
    };
    window_.Set_Menu_Opener([this](const QPoint& global) {
        if (menu_) {
            // Find the fastest needs a rule with candidates (or a run to stop).
            menu_->Set_Entry_Enabled(k_id_find_fastest, window_.Row_Count(Control::Listbox_1) > 0);
            menu_->Open_At(global);
        }
    });
}

Menu_Wiring::~Menu_Wiring() {
    delete search_box_.data();
}

void Menu_Wiring::Build_Popup_Menu() {
    menu_ = std::make_unique<Qt_Popup_Menu>(
        velkor::Build_Popup_Menu(state_), [this](std::int32_t id) { commands_.Menu_Command(id); });
}

void Menu_Wiring::Open_Search() {
    if (search_box_) {
        search_box_->raise();
        search_box_->activateWindow();
        return;
    }
    Search_Box::Hooks hooks;
    hooks.choose = [this](std::int32_t id) { commands_.Menu_Command(id); };
    hooks.show_main_window = [this] { window_.Restore(); };
    auto* box = new Search_Box(state_, wait_, std::move(hooks));
    box->Fill();
    search_box_ = box;
    box->show();
    box->activateWindow();
}

}  // namespace velkor
