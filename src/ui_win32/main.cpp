// Program entry on Windows: builds the services and the native main window, runs the start-up
// sequence and the message loop; with --serve, the DNS service without the window instead.
#include <windows.h>

#include <commctrl.h>

#include <iostream>

#include "app/active_rules_actions.h"
#include "app/app_state.h"
#include "app/choice_recheck.h"
#include "app/dns_service_wiring.h"
#include "app/find_fastest.h"
#include "app/headless_service.h"
#include "app/language.h"
#include "app/measure_commands.h"
#include "app/start_up_sequence.h"
#include "app/statistics_visit.h"
#include "app/web_endpoint.h"
#include "catalogue/catalogue_loading.h"
#include "catalogue/cipher.h"
#include "dns/address_lists.h"
#include "dns/dns_service.h"
#include "dns/server_config.h"
#include "dns/server_output_log.h"
#include "dns/service_mark.h"
#include "measure/ip_database_lookup.h"
#include "net/event_loop_page_fetcher.h"
#include "net/page_fetcher.h"
#include "platform/clock.h"
#include "platform/local_addresses.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "platform/run_directory.h"
#include "platform/socket_table.h"
#include "platform/tcp_probe.h"
#include "ui_win32/main_window.h"
#include "ui_win32/menu_wiring.h"
#include "ui_win32/message_loop.h"
#include "ui_win32/server_log_window.h"
#include "ui_win32/start_up_window.h"
#include "ui_win32/win32_address_opener.h"
#include "ui_win32/win32_clipboard.h"
#include "ui_win32/win32_event_runner.h"
#include "ui_win32/win32_message_box.h"
#include "ui_win32/win32_single_instance.h"
#include "ui_win32/win32_timer.h"
#include "ui_win32/win32_wait.h"

namespace {

// The DNS service without the window, with this build's catalogue sources. A program of the
// window subsystem has no console: its lines go to the console it was started from, if any.
int Serve() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* ignored = nullptr;
        freopen_s(&ignored, "CONOUT$", "w", stderr);
    }
    return static_cast<int>(velkor::Run_Headless_Service(velkor::This_Build_Headless_Setup()));
}

}  // namespace

int main(int argc, char** argv) {
    switch (velkor::Road_From_Arguments(std::vector<std::string>(argv + 1, argv + argc))) {
        case velkor::Program_Road::Serve:
            return Serve();
        case velkor::Program_Road::Usage: {
            const std::string usage = velkor::Usage_Line();
            MessageBoxA(nullptr, usage.c_str(), velkor::k_dns_server_program, MB_ICONERROR);
            return static_cast<int>(velkor::Headless_Exit::Usage);
        }
        case velkor::Program_Road::Window:
            break;
    }
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                      ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);

    // On the screen at once: the catalogue sources can take up to 45 s before the main window.
    const std::string start_up_language =
        velkor::Language_Code_For_Lcid(velkor::System_Default_Lcid());
    velkor::Win32_Start_Up_Window start_up(velkor::Win32_Start_Up_Window::Texts{
        [start_up_language](velkor::Start_Up_Stage stage) {
            return velkor::Start_Up_Stage_Text(start_up_language, stage);
        },
        [start_up_language](velkor::Catalogue_Source source) {
            return velkor::Start_Up_Stage_Text(start_up_language, velkor::Stage_Of(source));
        },
        velkor::Start_Up_Quit_Text(start_up_language)});
    start_up.Show();
    velkor::ui_win32::Process_Pending_Messages();

    velkor::App_State state;
    velkor::System_Clock clock;
    velkor::Win32_Wait wait;
    velkor::Win32_Address_Opener opener;
    velkor::Win32_Single_Instance single_instance;
    velkor::Http_Page_Fetcher fetcher;

    velkor::Win32_Main_Window window(
        opener, {velkor::About_Page_Address(), [&state] { return state.banner_ad.click_url; }});
    window.Set_Quit_On_Destroy(true);
    velkor::Win32_Message_Box boxes(window.Handle());
    velkor::Ip_Location_Database locations(
        boxes, velkor::Run_Directory() / std::string(velkor::k_ip_database_file_name));
    velkor::Win32_Menu_Wiring menu(
        state, window, boxes, wait, clock, opener, [&locations](const std::string& address) {
            velkor::Ip_Location_Result result = locations.Lookup_Ip_Location(address);
            return velkor::Location_Answer{result.location, result.end_program};
        });
    single_instance.Set_Restore_Handler([&window] { window.Restore(); });

    velkor::Start_Up_Settings settings;
    settings.system_lcid = velkor::System_Default_Lcid();
    settings.folders.run_directory = velkor::Run_Directory();
    settings.folders.files_directory = velkor::Files_Directory(settings.folders.run_directory);

    // The DNS service: the address lists, the supervisor and the DEBUG log of the server.
    velkor::Settings_File settings_file(settings.folders.Files());
    state.choice_settings = velkor::Parse_Choice_Settings(
        settings_file.Read(velkor::Settings_File::k_recheck_seconds, "60"),
        settings_file.Read(velkor::Settings_File::k_prefer_ipv6, "0"),
        settings_file.Read(velkor::Settings_File::k_minimum_speed_mbps, "0"));
    velkor::Settings_File_Service_Settings service_settings(settings_file);
    velkor::System_Local_Addresses local_addresses;
    velkor::Address_Lists address_lists(window, service_settings, local_addresses, boxes);
    // The log outlives the launcher, whose reading threads write into it.
    velkor::Server_Output_Log server_output;
    velkor::System_Processes processes;
    velkor::System_Socket_Table sockets;
    processes.Set_Output_Sink(
        [&server_output](std::string_view bytes) { server_output.Append(bytes); });
    velkor::Dns_Service dns_service(
        {window, address_lists, boxes, wait, window.Process_Check_Timer(), processes, processes,
         sockets, fetcher, service_settings, clock, velkor::Probe_Tcp_Port},
        {.folders = settings.folders,
         .mark_directory = velkor::Service_Mark_Directory(settings.folders)});
    velkor::Win32_Server_Log_Window server_log(
        [&server_output](std::uint64_t& seen) { return server_output.Lines_Since(seen); },
        velkor::k_dns_server_program, velkor::Server_Output_Log::k_kept_lines);
    dns_service.on_launch = [&server_log, &window](bool shown) {
        if (shown && !server_log.Is_Visible()) {
            server_log.Show_Beside(window.Handle());
        }
    };
    velkor::Window_Later_Steps later_steps(state, address_lists,
                                           [&menu] { menu.Build_Popup_Menu(); });
    menu.Operations().checking_mode_note = [&state](const std::string& mode) {
        return velkor::Checking_Mode_Note(state, mode);
    };
    settings.sources = velkor::Built_In_Catalogue_Addresses();
    settings.pass_phrase = velkor::Built_In_Pass_Phrase();
    settings.default_click_hex = velkor::Default_Click_Hex();
    const auto process_events = [] { velkor::ui_win32::Process_Pending_Messages(); };
    // The start-up's fetches leave the start-up window alive (its Quit button works at once).
    velkor::Event_Loop_Page_Fetcher start_up_fetcher(fetcher, velkor::Run_Handling_Messages);
    velkor::Start_Up_Services services{window,         boxes,       single_instance,
                                       clock,          later_steps, start_up_fetcher,
                                       process_events, &start_up};

    const velkor::Start_Up_End start_up_end =
        velkor::Run_Start_Up_Sequence(state, settings, services);
    const bool quit = start_up.Quit_Requested();
    start_up.Finish();
    if (quit) {
        return 0;  // also when Quit came while a message box was up
    }
    switch (start_up_end) {
        case velkor::Start_Up_End::Running:
            break;
        case velkor::Start_Up_End::Another_Copy_Running:
        case velkor::Start_Up_End::Quit:
            return 0;
        case velkor::Start_Up_End::No_Companion_File:
        case velkor::Start_Up_End::No_Catalogue:
            return 1;
    }

    velkor::Statistics_Visit statistics(fetcher);
    statistics.Start(velkor::Statistics_Page_Address());

    dns_service.Set_Texts(velkor::Dns_Service_Texts(state));
    dns_service.tell = [&window, &server_output](const std::string& note) {
        window.Set_Text(velkor::Control::Remark, note);
        server_output.Append(note + "\n");
    };
    window.Set_Service_Handlers({
        [&dns_service] { dns_service.Start_Stop_Service(); },
        [&dns_service] { dns_service.Process_Check_Tick(); },
        [&address_lists, &state] {
            address_lists.Fill_Listen_Addresses(velkor::Listen_Ip_Prompt(state));
        },
        [&address_lists](int index) { address_lists.Listen_Ip_Picked(index); },
        [&address_lists](int index) { address_lists.Upstream_Dns_Picked(index); },
    });

    // Apply, Clean, the activation of a row of the active rules (delete), the first listing of
    // the active rules, and the popup menu's clear all (the menu has asked first) and exports.
    velkor::Win32_Clipboard clipboard;
    velkor::Active_Rules_Actions active_rules(state, window, boxes, wait, clipboard,
                                              settings.folders.Files());
    window.Set_Active_Rules_Handlers({[&active_rules] { active_rules.Apply(); },
                                      [&active_rules] { active_rules.Clean(); },
                                      [&active_rules] { active_rules.Delete_Selected_Rule(); }});

    // Check, the speed test of an activated row and Find the fastest (stopped by Esc or by its
    // menu entry again); no other measurement starts while it runs.
    velkor::Find_Fastest find_fastest(state, window, boxes, wait, clock, active_rules);
    window.Set_Check_Handler([&] { velkor::Check_Clicked(state, window, boxes, wait); });
    window.Set_Listbox_1_Double_Click_Handler([&] {
        if (!find_fastest.Running()) {
            velkor::Listbox_1_Double_Clicked(state, window, wait, clock);
        }
    });
    window.Set_Escape_Handler([&find_fastest] { find_fastest.Stop(); });
    // A run ends with its window: nothing is applied after the window is gone.
    window.Set_Close_Handler([&find_fastest] { find_fastest.Stop(); });
    menu.Operations().find_fastest = [&find_fastest] { find_fastest.Command(); };
    menu.Operations().find_fastest_running = [&find_fastest] { return find_fastest.Running(); };
    menu.Operations().stop_find_fastest = [&find_fastest] { find_fastest.Stop(); };
    menu.Operations().clear_all_active_rules = [&active_rules] { active_rules.Clear_All(); };
    menu.Operations().export_hosts = [&active_rules] {
        active_rules.Export(velkor::Export_Format::Hosts);
    };
    menu.Operations().export_dnsmasq = [&active_rules] {
        active_rules.Export(velkor::Export_Format::Dnsmasq);
    };
    window.Set_First_Activation([&active_rules] { active_rules.List_Active_Rules(); });

    // A DNS service of this user that another copy of the program runs is shown as running.
    dns_service.Show_Running_Service();

    // While the DNS service runs, the applied addresses are probed in the background and a dead
    // one is replaced; the tips line and the server log say so.
    velkor::Choice_Recheck* recheck_target = nullptr;
    velkor::Win32_Timer recheck_timer([&recheck_target] {
        if (recheck_target != nullptr) {
            recheck_target->Tick();
        }
    });
    velkor::Choice_Recheck recheck(
        {state, recheck_timer, clock, [&dns_service] { return dns_service.Service_Process() != 0; },
         [&find_fastest, &window] { return find_fastest.Running() || !window.Is_Window_Enabled(); },
         [&window, &server_output](const std::string& message) {
             window.Set_Text(velkor::Control::Remark, message);
             server_output.Append(message + "\n");
         },
         [&active_rules] { active_rules.List_Active_Rules(); }},
        active_rules.Hosts_File());
    recheck_target = &recheck;
    recheck.Start();
    window.Show();
    window.Bring_To_Front();
    const int exit_code = velkor::ui_win32::Run_Message_Loop();
    recheck_target = nullptr;
    // The main window is gone: no server outlives it.
    dns_service.Window_Destroyed();
    return exit_code;
}
