// The menu entry that turns the DNS service without the window on or off for the user: the
// systemd user unit velkor-consoles-dns.service, enabled with "systemctl --user enable --now"
// and disabled with "systemctl --user disable --now". It asks first, hands the window's own
// service over to the unit, says what it did or why it could not, and shows the service that
// runs afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dns/dns_service.h"
#include "platform/main_window_view.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/wait.h"

namespace velkor {

// The user unit of the package (/usr/lib/systemd/user/velkor-consoles-dns.service).
inline constexpr const char* k_user_unit = "velkor-consoles-dns";

// The system's systemctl, looked for in /usr/bin and /bin; "" when it has none.
std::filesystem::path Systemctl_Program();

class Background_Service {
  public:
    static constexpr int k_query_timeout_ms = 10000;
    // A start waits until the service serves (it tells the user manager so), or fails.
    static constexpr int k_switch_timeout_ms = 120000;

    struct Services {
        Main_Window_View& view;
        Message_Box_Service& boxes;
        Wait_Service& wait;
        Dns_Service& dns_service;
        // The systemctl program run ("" when the system has none).
        std::filesystem::path systemctl;
    };

    Background_Service(Services services, std::string language_code);

    // The menu entry: asks whether to turn the service on (or off), then does it.
    void Command();

  private:
    enum class Unit_State { On, Off, Not_Installed, Unknown };

    Command_Result Systemctl(const std::vector<std::string>& arguments, int timeout_ms);
    Unit_State Query(std::string& said);
    void Turn_On();
    void Turn_Off();
    void Say(const std::string& english, const std::string& chinese, Message_Icon icon);

    Services services_;
    std::string language_code_;
};

}  // namespace velkor
