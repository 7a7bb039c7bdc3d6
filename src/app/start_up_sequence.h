// The start-up sequence that runs once the main window exists, and the ways it can end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "catalogue/catalogue_loading.h"
#include "hosts/hosts_file.h"
#include "net/page_fetcher.h"
#include "platform/clock.h"
#include "platform/main_window_view.h"
#include "platform/message_box.h"
#include "platform/run_directory.h"
#include "platform/single_instance.h"

namespace velkor {

// Places in the sequence whose work is done by the popup menu and the address lists. Each does
// nothing until the module that owns it overrides it.
class Later_Start_Up_Steps {
  public:
    virtual ~Later_Start_Up_Steps() = default;
    virtual void Build_Popup_Menu() {}
    virtual void Fill_Address_Lists() {}
    virtual void Restore_Saved_Positions() {}
};

// Follows the sequence's long waits for a start-up window: the catalogue sources (Trying), the
// window's preparation and the banner picture, and whether the user has given up. Each does
// nothing until overridden.
class Start_Up_Watch : public Catalogue_Load_Watch {
  public:
    virtual void Preparing_Window() {}
    virtual void Fetching_Banner() {}
};

// What the start-up window says while the sequence waits.
enum class Start_Up_Stage {
    Starting,
    Primary_Source,
    First_Fallback,
    Second_Fallback,
    Preparing_Window,
    Banner,
    Quitting,
};
Start_Up_Stage Stage_Of(Catalogue_Source source);
// The stage's text in the interface language ("SC" Chinese, anything else English).
std::string Start_Up_Stage_Text(const std::string& language_code, Start_Up_Stage stage);
// The caption of the start-up window's button that ends the tool.
std::string Start_Up_Quit_Text(const std::string& language_code);

struct Start_Up_Services {
    Main_Window_View& view;
    Message_Box_Service& boxes;
    Single_Instance& single_instance;
    const Clock& clock;
    Later_Start_Up_Steps& later_steps;
    // The catalogue and the banner picture come through it.
    Page_Fetcher& fetcher;
    // Lets the window repaint before each blocking fetch; may be empty.
    std::function<void()> process_events;
    // Told of the long waits; may be null.
    Start_Up_Watch* watch = nullptr;
};

struct Start_Up_Settings {
    std::uint32_t system_lcid = 1033;
    // Where the companion files lie and where the tool's own files are.
    Tool_Folders folders;
    Catalogue_Addresses sources;
    std::string pass_phrase;
    std::string default_click_hex;  // enciphered, like the sources
};

enum class Start_Up_End {
    Running,               // the window is dressed; run the event loop
    Another_Copy_Running,  // told the user, asked the running copy to show itself
    No_Companion_File,     // told the user
    No_Catalogue,          // the catalogue loading told the user
    Quit,                  // the user gave up during a fetch
};

inline constexpr const char* k_instance_name = "Velkor_Consoles_DNS";
inline constexpr const char* k_instance_mark_prefix = "Brenwald770_";
inline constexpr const char* k_version_label = "1.5";

// "Velkor Vururure DNS - Checking Mode: TCP - Ver.1.5" and its Chinese form.
std::string Window_Caption(const std::string& language_code, const std::string& checking_mode,
                           const std::string& version_label);

// True when the run directory holds at least one of the tool's companion files.
bool Has_Companion_File(const std::filesystem::path& run_directory);

// The hidden country list (Listbox_3) filled from the built-in country table: English name in
// column 0, Chinese name in column 1.
void Fill_Country_Table(Main_Window_View& view);

// Runs every step in order; stops at the first step that ends the program.
Start_Up_End Run_Start_Up_Sequence(App_State& state, const Start_Up_Settings& settings,
                                   Start_Up_Services& services);

}  // namespace velkor
