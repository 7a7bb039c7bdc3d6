// The DNS service's settings and texts taken from the Settings_File and the catalogue.
#pragma once

#include <functional>

#include "app/app_state.h"
#include "app/settings_file.h"
#include "app/start_up_sequence.h"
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

// The places of the start-up sequence that a window fills: its popup menu, built by
// `build_popup_menu`, and the DNS service's two lists with their saved positions.
class Window_Later_Steps final : public Later_Start_Up_Steps {
  public:
    Window_Later_Steps(App_State& state, Address_Lists& lists,
                       std::function<void()> build_popup_menu)
        : state_(state), lists_(lists), build_popup_menu_(std::move(build_popup_menu)) {}
    void Build_Popup_Menu() override { build_popup_menu_(); }
    void Fill_Address_Lists() override { velkor::Fill_Address_Lists(lists_, state_); }
    void Restore_Saved_Positions() override {
        lists_.Restore_Saved_Positions(state_.language_code);
    }

  private:
    App_State& state_;
    Address_Lists& lists_;
    std::function<void()> build_popup_menu_;
};

}  // namespace velkor
