// The rule road's wiring on the native window: rule selection, menu commands, the popup menu
// (with the same entries in the title-bar menu) and the search window.
#pragma once

#include <memory>

#include "app/menu_command.h"
#include "app/paced_wait.h"
#include "app/rule_selection.h"
#include "ui_win32/main_window.h"
#include "ui_win32/search_box.h"
#include "ui_win32/win32_popup_menu.h"

namespace velkor {

class Win32_Menu_Wiring {
  public:
    // Every reference must outlive this object. Connects the window's menu opener and the
    // window operations of Menu_Operations; the other operations stay empty until connected
    // through Operations().
    Win32_Menu_Wiring(App_State& state, Win32_Main_Window& window, Message_Box_Service& boxes,
                      Wait_Service& wait, const Clock& clock, Address_Opener& opener,
                      Location_Lookup lookup);
    ~Win32_Menu_Wiring();
    Win32_Menu_Wiring(const Win32_Menu_Wiring&) = delete;
    Win32_Menu_Wiring& operator=(const Win32_Menu_Wiring&) = delete;

    // Builds the popup menu and the title-bar menu from the catalogue and the interface texts
    // (start-up, once the texts are applied), without the background service entry.
    void Build_Popup_Menu();

    Menu_Operations& Operations() { return operations_; }
    Menu_Commands& Commands() { return commands_; }
    // Null until the menu is built.
    Win32_Popup_Menu* Popup_Menu() const { return menu_.get(); }
    // The open search window, or null.
    Win32_Search_Box* Open_Search_Window() const;

  private:
    void Open_Search();

    App_State& state_;
    Win32_Main_Window& window_;
    Wait_Service& wait_;
    // A rule's list repaints once per frame while it loads, not once per row.
    Paced_Wait paced_wait_;
    Rule_Selection_Services services_;
    Menu_Operations operations_;
    Menu_Commands commands_;
    std::unique_ptr<Win32_Popup_Menu> menu_;
    std::unique_ptr<Win32_Search_Box> search_box_;
};

}  // namespace velkor
