// The interface texts of the window and the held texts, in the order they are fetched.
#include "app/apply_interface_texts.h"

#include <string_view>

#include "app/interface_text.h"

namespace velkor {
namespace {

// Where a fetched text goes: Held into a Held_Texts member, Text as a control's caption, Column_0
// to Column_2 as the title of that column, Combo_Item as an added item.
enum class Target { Held, Text, Column_0, Column_1, Column_2, Combo_Item };

// The control matters for every target except Held, and held matters only for Held. Each helper
// below fills exactly the field its target reads and leaves the other at its default.
struct Text_Place {
    std::string_view key;
    Target target;
    Control control = Control::Check;         // for everything but Held
    std::string Held_Texts::*held = nullptr;  // for Held
};

constexpr Text_Place Held(std::string_view key, std::string Held_Texts::*member) {
    return {key, Target::Held, Control::Check, member};
}
constexpr Text_Place Shown(std::string_view key, Target target, Control control) {
    return {key, target, control, nullptr};
}

// The table order is both the fetch order and the order Applied_Interface_Text_Keys reports. Keys
// are looked up exactly as written, so each one, Searh and SSL_Check_Faield included, must match
// its catalogue key letter for letter.
const Text_Place k_places[] = {
    Held("Current_Version", &Held_Texts::current_version),
    Shown("Check", Target::Text, Control::Check),
    Shown("Apply", Target::Text, Control::Apply),
    Shown("Clean", Target::Text, Control::Clean),
    Shown("Start_Service", Target::Text, Control::Start_Service),
    Shown("Blog", Target::Text, Control::Blog),
    Held("Exit", &Held_Texts::exit),
    Held("SSL_CHECK", &Held_Texts::ssl_check),
    Held("Mode_Switch", &Held_Texts::mode_switch),
    Held("Clear_all", &Held_Texts::clear_all),
    Held("Clear_tips", &Held_Texts::clear_tips),
    Held("PleaseSetting", &Held_Texts::please_setting),
    Held("Searh", &Held_Texts::searh),
    Held("Process", &Held_Texts::process),
    Held("Time_Out", &Held_Texts::time_out),
    Held("Time_Out_TCP", &Held_Texts::time_out_tcp),
    Held("NoSelectIP", &Held_Texts::no_select_ip),
    Held("Write_Failed", &Held_Texts::write_failed),
    Held("NoSelectHosts", &Held_Texts::no_select_hosts),
    Held("Export_all_active_rules", &Held_Texts::export_all_active_rules),
    Held("DNS_Service_Failed", &Held_Texts::dns_service_failed),
    Held("Backend_Close_Failed", &Held_Texts::backend_close_failed),
    Held("DNS_Service_UP", &Held_Texts::dns_service_up),
    Held("Failed_To_Listen", &Held_Texts::failed_to_listen),
    Held("SSL_Check_Faield", &Held_Texts::ssl_check_faield),
    Held("SSL_CHECKING", &Held_Texts::ssl_checking),
    Shown("Speedtest_Tips", Target::Text, Control::Speedtest_Tips_Label),
    Shown("IP", Target::Column_0, Control::Listbox_1),
    Shown("Location", Target::Column_1, Control::Listbox_1),
    Shown("Delay", Target::Column_2, Control::Listbox_1),
    Shown("Hosts_rules_domain", Target::Column_0, Control::Listbox_2),
    Shown("Listen_IP", Target::Combo_Item, Control::LISTEN_IP),
    Shown("Up_Stream_DNS", Target::Combo_Item, Control::UPSTREAM_DNS),
};

}  // namespace

// The keys are read from the same table, so this list always matches what Apply_Interface_Texts
// fetches, in the same order.
std::vector<std::string_view> Applied_Interface_Text_Keys() {
    std::vector<std::string_view> keys;
    for (const Text_Place& place : k_places) {
        keys.push_back(place.key);
    }
    return keys;
}

void Apply_Interface_Texts(App_State& state, Main_Window_View& view) {
    for (const Text_Place& place : k_places) {
        // Each text is fetched in the language code the state holds at this call, before its
        // target is looked at.
        std::string text =
            Interface_Text(state.catalogue, state.language_code, std::string(place.key));
        // The switch has no default case, so a new Target value needs its own case here or its
        // text goes nowhere.
        switch (place.target) {
            case Target::Held:
                // This is a pointer-to-member write: the entry's held names the receiving field,
                // for example Exit goes into held_texts.exit.
                state.held_texts.*place.held = std::move(text);
                break;
            case Target::Text:
                view.Set_Text(place.control, text);
                break;
            // Listbox_1 gets titles for columns 0, 1 and 2; Listbox_2 gets a title for column 0
            // only.
            case Target::Column_0:
                view.Set_Column_Title(place.control, 0, text);
                break;
            case Target::Column_1:
                view.Set_Column_Title(place.control, 1, text);
                break;
            case Target::Column_2:
                view.Set_Column_Title(place.control, 2, text);
                break;
            // Listen_IP and Up_Stream_DNS are added as items of their lists, not set as captions.
            case Target::Combo_Item:
                view.Add_Item(place.control, text);
                break;
        }
    }
}

}  // namespace velkor
