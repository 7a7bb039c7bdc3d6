// Adapters between the DNS service and the window, the Settings_File and the catalogue.
#include "app/dns_service_wiring.h"

#include "app/interface_text.h"

namespace velkor {
namespace {

Control Control_Of(Service_List list) {
    return list == Service_List::Listen_Ip ? Control::LISTEN_IP : Control::UPSTREAM_DNS;
}

}  // namespace

void Window_Service_View::Clear_Items(Service_List list) {
    view_.Clear_Items(Control_Of(list));
}
void Window_Service_View::Add_Item(Service_List list, const std::string& text) {
    view_.Add_Item(Control_Of(list), text);
}
int Window_Service_View::Item_Count(Service_List list) const {
    return view_.Item_Count(Control_Of(list));
}
std::string Window_Service_View::Item_Text(Service_List list, int index) const {
    return view_.Item_Text(Control_Of(list), index);
}
int Window_Service_View::Current_Index(Service_List list) const {
    return view_.Current_Index(Control_Of(list));
}
void Window_Service_View::Set_Current_Index(Service_List list, int index) {
    view_.Set_Current_Index(Control_Of(list), index);
}
void Window_Service_View::Set_List_Enabled(Service_List list, bool enabled) {
    view_.Set_Enabled(Control_Of(list), enabled);
}
std::string Window_Service_View::Button_Caption() const {
    return view_.Text(Control::Start_Service);
}
void Window_Service_View::Set_Button_Caption(const std::string& text) {
    view_.Set_Text(Control::Start_Service, text);
}
void Window_Service_View::Set_Window_Enabled(bool enabled) {
    view_.Set_Window_Enabled(enabled);
}

Service_Texts Dns_Service_Texts(App_State& state) {
    Service_Texts texts;
    texts.language_code = state.language_code;
    texts.start_service = Interface_Text(state.catalogue, state.language_code, "Start_Service");
    texts.stop_service = Interface_Text(state.catalogue, state.language_code, "Stop_Service");
    texts.please_setting = state.held_texts.please_setting;
    texts.backend_close_failed = state.held_texts.backend_close_failed;
    texts.dns_service_failed = state.held_texts.dns_service_failed;
    texts.dns_service_up = state.held_texts.dns_service_up;
    texts.failed_to_listen = state.held_texts.failed_to_listen;
    return texts;
}

std::string Listen_Ip_Prompt(App_State& state) {
    return Interface_Text(state.catalogue, state.language_code, "Listen_IP");
}

void Fill_Address_Lists(Address_Lists& lists, App_State& state) {
    lists.Fill_Listen_Addresses(Listen_Ip_Prompt(state));
    lists.Fill_Upstream_Resolvers(state.catalogue, state.language_code);
}

}  // namespace velkor
