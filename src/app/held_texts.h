// Interface texts fetched once at start-up and shown later by the menu, the checks and the
// DNS service; each member is named after its catalogue key.
#pragma once

#include <string>

namespace velkor {

struct Held_Texts {
    std::string current_version;          // Current_Version
    std::string exit;                     // Exit
    std::string ssl_check;                // SSL_CHECK
    std::string mode_switch;              // Mode_Switch
    std::string clear_all;                // Clear_all
    std::string clear_tips;               // Clear_tips
    std::string please_setting;           // PleaseSetting
    std::string searh;                    // Searh
    std::string process;                  // Process
    std::string time_out;                 // Time_Out
    std::string time_out_tcp;             // Time_Out_TCP
    std::string no_select_ip;             // NoSelectIP
    std::string write_failed;             // Write_Failed
    std::string no_select_hosts;          // NoSelectHosts
    std::string export_all_active_rules;  // Export_all_active_rules
    std::string dns_service_failed;       // DNS_Service_Failed
    std::string backend_close_failed;     // Backend_Close_Failed
    std::string dns_service_up;           // DNS_Service_UP
    std::string failed_to_listen;         // Failed_To_Listen
    std::string ssl_check_faield;         // SSL_Check_Faield
    std::string ssl_checking;             // SSL_CHECKING
};

}  // namespace velkor
