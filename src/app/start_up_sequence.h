// The start-up sequence that runs once the main window exists, and the ways it can end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "app/main_window_view.h"
#include "catalogue/catalogue_loading.h"
#include "hosts/hosts_file.h"
#include "net/page_fetcher.h"
#include "platform/clock.h"
#include "platform/message_box.h"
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
};

struct Start_Up_Settings {
    std::uint32_t system_lcid = 1033;
    // Where the companion files lie.
    std::filesystem::path run_directory;
    // Where the tool's own files are (Files_Directory); the run directory when empty.
    std::filesystem::path files_directory;
    Catalogue_Addresses sources;
    std::string pass_phrase;
    std::string default_click_hex;  // enciphered, like the sources
};

enum class Start_Up_End {
    Running,               // the window is dressed; run the event loop
    Another_Copy_Running,  // told the user, asked the running copy to show itself
    No_Companion_File,     // told the user
    No_Catalogue,          // the catalogue loading told the user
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
