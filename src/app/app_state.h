// The tool's application state: the values every module reads, set up by the start-up sequence.
#pragma once

#include <string>

#include "app/banner_ad.h"
#include "app/fastest_choice.h"
#include "app/held_texts.h"
#include "catalogue/catalogue_loading.h"
#include "catalogue/current_rule.h"
#include "catalogue/ini_text.h"
#include "measure/icmp_echo.h"

namespace velkor {

struct App_State {
    Ini_Text catalogue;
    Catalogue_Source catalogue_source = Catalogue_Source::Primary;
    std::string language_code = "EN";  // "SC" or "EN"
    std::string checking_mode;         // "ICMP" or "TCP"
    std::string version_label;
    Current_Rule current_rule;
    bool ssl_check_switch = false;
    Banner_Ad banner_ad;
    Held_Texts held_texts;
    // How to allow ICMP, told once with the checking-mode message (measure_commands.h).
    Icmp_Permission_Note icmp_permission_note;
    // How Find the fastest and the background re-checks choose (Settings_File).
    Choice_Settings choice_settings;
};

}  // namespace velkor
