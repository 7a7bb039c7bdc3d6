// The DNS service's settings and texts taken from the Settings_File and the catalogue.
#pragma once

#include "app/app_state.h"
#include "app/settings_file.h"
#include "dns/address_lists.h"
#include "dns/dns_service.h"
#include "dns/service_settings.h"

namespace velkor {

class Settings_File_Service_Settings final : public Service_Settings {
  public:
    explicit Settings_File_Service_Settings(const Settings_File& file) : file_(file) {}
    std::string Read(const std::string& key, const std::string& default_value) const override {
        return file_.Read(key, default_value);
    }
    void Write(const std::string& key, const std::string& value) override {
        file_.Write(key, value);
    }

  private:
    const Settings_File& file_;
};

// The texts of the service in the interface language: the two captions looked up in the
// catalogue, the messages from the held texts.
Service_Texts Dns_Service_Texts(App_State& state);

// The prompt of LISTEN_IP, looked up again at every refill.
std::string Listen_Ip_Prompt(App_State& state);

// Start-up step 19: both lists filled.
void Fill_Address_Lists(Address_Lists& lists, App_State& state);

}  // namespace velkor
