// The rule the user selected last: what applying, measuring and testing speed work on.
#pragma once

#include <string>

namespace velkor {

// Set by every rule selection; nothing else clears it.
struct Current_Rule {
    std::string name;             // Current_Rule_Name
    int port = 80;                // Rule_Port
    std::string ssl_check_hosts;  // Ssl_Check_Hosts: comma-separated names, "" for none
    std::string speedtest_url;    // Speedtest_Url: "" for none
};

}  // namespace velkor
