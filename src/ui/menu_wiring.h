// The rule road's wiring: rule selection, menu commands, the popup menu and the search window,
// connected to the main window.
#pragma once

#include <QPointer>
#include <memory>

#include "app/menu_command.h"
#include "app/paced_wait.h"
#include "app/rule_selection.h"
#include "ui/main_window.h"
#include "ui/qt_popup_menu.h"
#include "ui/search_box.h"

namespace velkor {

class Menu_Wiring {
  public:
    // Every reference must outlive this object. Connects the window's menu opener and the
    // window operations of Menu_Operations; the other operations stay empty until connected
    // through Operations().
    Menu_Wiring(App_State& state, Main_Window& window, Message_Box_Service& boxes,
                Wait_Service& wait, const Clock& clock, Address_Opener& opener,
                Location_Lookup lookup);
    ~Menu_Wiring();

    // Builds the popup menu from the catalogue and the interface texts (start-up, once the
    // texts are applied).
    void Build_Popup_Menu();

    Menu_Operations& Operations() { return operations_; }
    Menu_Commands& Commands() { return commands_; }
    // Null until the menu is built.
    Qt_Popup_Menu* Popup_Menu() const { return menu_.get(); }
    // The open search window, or null.
    Search_Box* Open_Search_Window() const { return search_box_.data(); }

  private:
    void Open_Search();

    App_State& state_;
    Main_Window& window_;
    Wait_Service& wait_;
    // A rule's list repaints once per frame while it loads, not once per row.
    Paced_Wait paced_wait_;
    Rule_Selection_Services services_;
    Menu_Operations operations_;
    Menu_Commands commands_;
    std::unique_ptr<Qt_Popup_Menu> menu_;
    QPointer<Search_Box> search_box_;
};

}  // namespace velkor
