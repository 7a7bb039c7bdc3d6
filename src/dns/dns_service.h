// The DNS service supervisor: starts the server program on the chosen listen address and
// upstream, waits for its readiness page, watches it, and ends it on stop and at the close.
// One service runs per user: a supervisor that finds the user's service mark held by another
// process shows that service (the window) or refuses to start (the service without the window),
// and never starts a second server beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "dns/address_lists.h"
#include "dns/server_config.h"
#include "dns/service_mark.h"
#include "dns/service_settings.h"
#include "net/page_fetcher.h"
#include "platform/clock.h"
#include "platform/main_window_view.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/run_directory.h"
#include "platform/socket_table.h"
#include "platform/timer.h"
#include "platform/wait.h"
#include "text/interface_language.h"

namespace velkor {

// Interface texts the service shows, looked up once the catalogue is loaded.
struct Service_Texts {
    // k_language_english or k_language_chinese
    std::string language_code{k_language_english};
    std::string start_service;         // Start_Service: the caption while stopped
    std::string stop_service;          // Stop_Service: the caption while running
    std::string please_setting;        // PleaseSetting
    std::string backend_close_failed;  // Backend_Close_Failed
    std::string dns_service_failed;    // DNS_Service_Failed
    std::string dns_service_up;        // DNS_Service_UP
    std::string failed_to_listen;      // Failed_To_Listen
};

struct Dns_Service_Services {
    Main_Window_View& view;
    const Address_Lists& lists;
    Message_Box_Service& boxes;
    Wait_Service& wait;
    Timer& process_check_timer;
    Process_Launcher& launcher;
    Process_Table& processes;
    Socket_Table& sockets;
    Page_Fetcher& fetcher;
    Service_Settings& settings;
    const Clock& clock;
    // Whether a TCP port of an IPv4 address already has a listener (Probe_Tcp_Port).
    std::function<bool(const std::string& address, int port)> port_in_use;
};

struct Dns_Service_Setup {
    // The server program lies in the run directory; the Server_Config is written in the
    // folder of the tool's files, where the server runs (it reads the Hosts_File there).
    Tool_Folders folders;
    // The server's file name in the run directory, which is also the name its processes are
    // found and ended by.
    std::string program_name = k_dns_server_program;
    // Where the user's service mark lies (Service_Mark_Directory); empty: no mark, so the
    // service of another process is never seen.
    std::filesystem::path mark_directory;
    // Who this supervisor is. The window shows a service another process runs and ends it on
    // Stop; the background service refuses to start beside one.
    Service_Holder holder = Service_Holder::Window;
};

class Dns_Service {
  public:
    static constexpr int k_process_check_ms = 5000;
    static constexpr int k_readiness_attempts = 5;
    static constexpr int k_readiness_pause_ms = 500;
    static constexpr int k_lowest_ready_port = 1025;
    static constexpr int k_highest_ready_port = 30000;
    static constexpr int k_busy_probe_limit = 100;
    // How long Stop waits for a service of another process to end.
    static constexpr int k_elsewhere_stop_ms = 5000;

    Dns_Service(Dns_Service_Services services, Dns_Service_Setup setup);

    // Must be set before the first click (the catalogue's texts come after construction).
    void Set_Texts(Service_Texts texts) { texts_ = std::move(texts); }

    // A click on Start_Service: starts when the caption is the Start_Service text, stops when
    // it is the Stop_Service text, nothing otherwise. While another process of the user runs
    // the service, the window shows that one instead of starting, and Stop asks it to end.
    void Start_Stop_Service();
    // A tick of process_check_timer: a server that is gone returns the window to stopped; so
    // does a service of another process that has ended.
    void Process_Check_Tick();
    // The main window is being destroyed: no server of its own may outlive it. A service that
    // another process runs goes on.
    void Window_Destroyed();

    // When another process of the user runs the service, shows it as running (the caption,
    // its listen address and resolver, the lists disabled, the watchdog on) and says so
    // through `tell`; true when one runs. Nothing when this supervisor runs its own.
    bool Show_Running_Service();

    // The server launched by the last start; 0 when none.
    int Service_Process() const { return service_process_; }
    // The process that runs the service shown (Show_Running_Service); 0 when none.
    int Service_Elsewhere() const { return elsewhere_.pid; }
    // The readiness page's port of the last start.
    int Ready_Port() const { return ready_port_; }
    // Called with the shown flag right after each launch (the log window opens for a shown
    // server); may be empty.
    std::function<void(bool shown)> on_launch;
    // The tips line and the server log: a service of another process shown here, and why.
    // May be empty.
    std::function<void(const std::string& note)> tell;

  private:
    void Start();
    // The start once the mark is held; false when it failed (the user was told).
    bool Start_Own_Server(int listen_index, int upstream_index, const Upstream_Resolver& resolver);
    void Stop_Service_Path();
    // Asks the process that runs the service shown to end, and waits for it.
    void Stop_Service_Elsewhere();
    void Show_Service_Elsewhere(const Service_Record& record);
    // Back to the stopped state without a word.
    void Stopped_Quietly();
    void Re_Enable();
    void Kill_Twice();
    // Ends the server this supervisor launched, whether or not the process table can see it.
    void End_Own_Server();
    // Kills by name twice with the pauses; true when no such process remains, else tells the
    // user which one is left.
    bool End_Leftover_Server();
    void Show(const std::string& text, const char* title, Message_Icon icon);

    Dns_Service_Services services_;
    Dns_Service_Setup setup_;
    Service_Texts texts_;
    Service_Mark mark_;
    // The service of another process shown in the window; pid 0 when none.
    Service_Record elsewhere_;
    int service_process_ = 0;
    int ready_port_ = 0;
};

}  // namespace velkor
