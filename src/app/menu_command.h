// Menu_Command: what a chosen menu entry does, for the fixed commands, the guide pages and the
// rules (the menu and the search window both end here).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "app/rule_selection.h"

namespace velkor {

// The operations a command reaches outside this module. Each does nothing while it is empty.
struct Menu_Operations {
    // Connected by the window.
    std::function<void()> close_window;     // exit: the window closes and runs its clean-up
    std::function<void()> minimise_window;  // minimise
    std::function<void()> open_search;      // opens the search window without waiting for it
    std::function<void()> hide_window;      // the main window, once the search window is open
    // Replaces the caption of the menu entry `id`, keeping its icon.
    std::function<void(std::int32_t id, const std::string& text)> set_entry_text;
    // A rule selection ended the program (no IP database): run the window's clean-up (no DNS
    // server may outlive the tool) and leave with exit code 0.
    std::function<void()> end_program;

    // Connected by the active rules and measurement modules.
    std::function<void()> clear_all_active_rules;  // after the user confirmed
    std::function<void()> export_hosts;            // active rules to the clipboard, hosts lines
    std::function<void()> export_dnsmasq;          // the same as dnsmasq lines
    // "Find the fastest": starts the search, or stops the one running. While it runs, every
    // other command but exit and minimise is ignored (they would change the list under it).
    std::function<void()> find_fastest;
    std::function<bool()> find_fastest_running;
    std::function<void()> stop_find_fastest;
    // "Background service": turns the DNS service without the window on or off.
    std::function<void()> background_service;
    // Asked when the checking mode changed, with the new mode: a note added to the message
    // that tells the user (how to allow ICMP where it cannot be used), or "".
    std::function<std::string(const std::string& mode)> checking_mode_note;
};

class Menu_Commands {
  public:
    // Every reference must outlive this object.
    Menu_Commands(App_State& state, Rule_Selection_Services& services, Menu_Operations& operations);

    // Runs the command `id`: the fixed ids first, then the guide entries, then the rules.
    // May be entered again while an earlier call waits.
    void Menu_Command(std::int32_t id);

    // Raised while a guide page is being opened (one second): guide ids then go to the rules.
    bool Guide_Opening() const { return guide_opening_; }

  private:
    void Switch_Ssl_Check();
    void Switch_Checking_Mode();
    void Clear_All();
    // True when `id` names a guide entry with an address, which has been opened; `id` becomes 0
    // when it names a guide entry at all.
    bool Open_Guide(std::int32_t& id);
    void Select(std::int32_t id);

    App_State& state_;
    Rule_Selection_Services& services_;
    Menu_Operations& operations_;
    bool guide_opening_ = false;
};

// Waits this long after a mode switch and after opening a guide page.
inline constexpr int k_menu_command_wait_ms = 1000;

}  // namespace velkor
