// The DNS service's settings and texts from the Settings_File and the catalogue.
#include "app/dns_service_wiring.h"

#include "app/interface_text.h"

namespace velkor {

// The two captions are looked up in the catalogue at every call. The messages are copied from
// held_texts, and the language code goes along with them.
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

// The listen list is filled with a freshly looked-up prompt. The upstream resolvers come from the
// catalogue in the interface language.
void Fill_Address_Lists(Address_Lists& lists, App_State& state) {
    lists.Fill_Listen_Addresses(Listen_Ip_Prompt(state));
    lists.Fill_Upstream_Resolvers(state.catalogue, state.language_code);
}

}  // namespace velkor
