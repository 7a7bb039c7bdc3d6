// The DNS service's controls, settings and texts taken from the main window, the
// Settings_File and the catalogue.
#pragma once

#include "app/app_state.h"
#include "app/main_window_view.h"
#include "app/settings_file.h"
#include "dns/address_lists.h"
#include "dns/dns_service.h"
#include "dns/service_settings.h"
#include "dns/service_view.h"

namespace velkor {

// LISTEN_IP, UPSTREAM_DNS, Start_Service and the window, through the main window's view.
class Window_Service_View final : public Service_View {
  public:
    explicit Window_Service_View(Main_Window_View& view) : view_(view) {}
    void Clear_Items(Service_List list) override;
    void Add_Item(Service_List list, const std::string& text) override;
    int Item_Count(Service_List list) const override;
    std::string Item_Text(Service_List list, int index) const override;
    int Current_Index(Service_List list) const override;
    void Set_Current_Index(Service_List list, int index) override;
    void Set_List_Enabled(Service_List list, bool enabled) override;
    std::string Button_Caption() const override;
    void Set_Button_Caption(const std::string& text) override;
    void Set_Window_Enabled(bool enabled) override;

  private:
    Main_Window_View& view_;
};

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
