// The fixed commands, guide pages and rule selection behind Menu_Command.
#include "app/menu_command.h"

#include "app/popup_menu.h"
#include "catalogue/rule_catalogue.h"
#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

void Call(const std::function<void()>& operation) {
    // An empty std::function throws bad_function_call when called, so any operation left
    // unconnected is skipped instead.
    if (operation) {
        operation();
    }
}

}  // namespace

Menu_Commands::Menu_Commands(App_State& state, Rule_Selection_Services& services,
                             Menu_Operations& operations)
    : state_(state), services_(services), operations_(operations) {}

void Menu_Commands::Menu_Command(std::int32_t id) {
    // A search counts as running only when the probe is connected and reports true.
    const bool finding = operations_.find_fastest_running && operations_.find_fastest_running();
    // While a search runs, rules, guides and switches are dropped. find_fastest still passes so it
    // can stop the search, and exit and minimise pass too.
    if (finding && id != k_id_find_fastest && id != k_id_exit && id != k_id_minimise) {
        return;
    }
    // Stops the running search before exit closes the window.
    if (finding && id == k_id_exit) {
        Call(operations_.stop_find_fastest);
    }
    // Each command that gets this far first resets the progress bar to 0 of 100 and hides it.
    services_.view.Set_Progress(0, 100);
    services_.view.Set_Visible(Control::Progress_Bar, false);

    switch (id) {
        case k_id_ssl_switch:
            Switch_Ssl_Check();
            return;
        case k_id_export_hosts:
            Call(operations_.export_hosts);
            return;
        case k_id_export_dnsmasq:
            Call(operations_.export_dnsmasq);
            return;
        case k_id_search:
            // open_search does not wait for the search window, so the main window is hidden right
            // after it opens.
            Call(operations_.open_search);
            Call(operations_.hide_window);
            return;
        case k_id_clear_all:
            Clear_All();
            return;
        case k_id_find_fastest:
            Call(operations_.find_fastest);
            return;
        case k_id_mode_switch:
            Switch_Checking_Mode();
            return;
        case k_id_background_service:
            Call(operations_.background_service);
            return;
        case k_id_exit:
            // The window is gone after this: no rule or guide may run on it.
            Call(operations_.close_window);
            return;
        case k_id_minimise:
            Call(operations_.minimise_window);
            return;
        default:
            break;
    }
    // Ids that are not fixed commands are tried as guide entries first. A guide entry with no
    // address reaches Select with id 0, because Open_Guide zeroed it. An id not in GUIDE reaches
    // Select unchanged.
    if (!Open_Guide(id)) {
        Select(id);
    }
}

void Menu_Commands::Switch_Ssl_Check() {
    const bool chinese = Is_Chinese(state_.language_code);
    // The switch is flipped before the message, so the message and the entry caption both show the
    // new state.
    state_.ssl_check_switch = !state_.ssl_check_switch;
    const bool on = state_.ssl_check_switch;
    if (chinese) {
        services_.boxes.Show(on ? "SSL证书开关 : 开启" : "SSL证书开关 : 关闭", "模式切换",
                             Message_Icon::Information, Message_Buttons::Ok);
    } else {
        services_.boxes.Show(on ? "SSL Check: Turn ON" : "SSL Check: Turn OFF", "Mode Switch",
                             Message_Icon::Information, Message_Buttons::Ok);
    }
    if (operations_.set_entry_text) {
        operations_.set_entry_text(
            k_id_ssl_switch,
            chinese ? (on ? "SSL证书检测开关 - 开启" : "SSL证书检测开关 - 关闭")
                    : (on ? "SSL Check Switch - Turn ON" : "SSL Check Switch - Turn OFF"));
    }
}

void Menu_Commands::Switch_Checking_Mode() {
    Main_Window_View& view = services_.view;
    const std::string old_mode = state_.checking_mode;
    // Only ICMP and TCP are switched. Any other stored mode is left unchanged and is reported as
    // it stands.
    const std::string new_mode = old_mode == "ICMP" ? "TCP" : "ICMP";
    if (old_mode == "ICMP" || old_mode == "TCP") {
        state_.checking_mode = new_mode;
        // Every occurrence of the old mode in the caption is replaced. For example, a caption
        // containing "TCP" gets each "TCP" turned into "ICMP".
        view.Set_Window_Caption(Replace_All(view.Window_Caption_Text(), old_mode, new_mode));
    }
    // Read after the switch, so the note and the message use the mode now in force.
    const std::string& mode = state_.checking_mode;
    const std::string note =
        operations_.checking_mode_note ? operations_.checking_mode_note(mode) : std::string();
    if (Is_Chinese(state_.language_code)) {
        services_.boxes.Show("测速模式已切换为: " + mode + note, "模式切换",
                             Message_Icon::Information, Message_Buttons::Ok);
    } else {
        services_.boxes.Show("Checking Mode Switch to: " + mode + note, "Mode Switch",
                             Message_Icon::Information, Message_Buttons::Ok);
    }
    if (operations_.set_entry_text) {
        // For example, the held mode_switch text followed by " - ICMP".
        operations_.set_entry_text(k_id_mode_switch, state_.held_texts.mode_switch + " - " + mode);
    }
    services_.wait.Wait_Ms(k_menu_command_wait_ms);
}

void Menu_Commands::Clear_All() {
    Message_Answer answer = services_.boxes.Show(state_.held_texts.clear_tips, "continue?",
                                                 Message_Icon::Question, Message_Buttons::Yes_No);
    // Only an explicit Yes clears the active rules. No, or closing the box, leaves them.
    if (answer == Message_Answer::Yes) {
        Call(operations_.clear_all_active_rules);
    }
}

bool Menu_Commands::Open_Guide(std::int32_t& id) {
    // The one-second wait below lets window events run, so Menu_Command can be entered again.
    // While that happens, guide ids return false with id untouched and are sent on to the rules.
    if (guide_opening_) {
        return false;
    }
    std::string address;
    bool named = false;
    // The keys come from GUIDE's comma-separated ID list, and the first key whose number equals id
    // wins.
    for (const std::string& key : Split_Text(state_.catalogue.Get_Value("GUIDE", "ID"), ",")) {
        if (Id_Number(key) == id) {
            // The guide page address is field 3 of the entry.
            address = Field(Entry_Fields(state_.catalogue.Get_Value("GUIDE", key)), 3);
            named = true;
            break;
        }
    }
    if (!named) {
        return false;
    }
    // Any id named in GUIDE is zeroed, even when its address is empty, so the guide's id never
    // reaches the rule selection.
    id = 0;
    if (address.empty()) {
        return false;
    }
    // Stays raised across the wait that follows Open, which is what Guide_Opening reports.
    guide_opening_ = true;
    // The opener hands only http and https addresses to the browser.
    services_.opener.Open(address);
    services_.wait.Wait_Ms(k_menu_command_wait_ms);
    guide_opening_ = false;
    return true;
}

void Menu_Commands::Select(std::int32_t id) {
    // Only an End_Program result ends the program, and then through end_program.
    if (Select_Rule(state_, id, services_) == Rule_Selection_End::End_Program) {
        Call(operations_.end_program);
    }
}

}  // namespace velkor
