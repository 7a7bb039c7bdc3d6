// Start, stop, watchdog and clean-up of the DNS server program.
#include "dns/dns_service.h"

#include <random>

#include "contract/server_contract.h"
#include "dns/forward_target.h"
#include "dns/port53_check.h"
#include "dns/process_lookup.h"
#include "dns/service_messages.h"
#include "platform/stop_signal.h"
#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {

namespace {
// Stop_Service_Elsewhere checks the mark this often. With k_elsewhere_stop_ms at 5000, that is at
// most 100 checks.
constexpr int k_elsewhere_poll_ms = 50;
}  // namespace

Dns_Service::Dns_Service(Dns_Service_Services services, Dns_Service_Setup setup)
    : services_(std::move(services)), setup_(std::move(setup)), mark_(setup_.mark_directory) {}

void Dns_Service::Show(const std::string& text, const char* title, Message_Icon icon) {
    services_.boxes.Show(text, title, icon, Message_Buttons::Ok);
}

// The caption is the only record of whether the service is running, so it must match the texts
// given to Set_Texts.
void Dns_Service::Start_Stop_Service() {
    std::string caption = services_.view.Text(Control::Start_Service);
    if (caption == texts_.start_service) {
        Start();
    } else if (caption == texts_.stop_service) {
        Stop_Service_Path();
    }
}

// Undoes the three disables done at the start of Start.
void Dns_Service::Re_Enable() {
    services_.view.Set_Enabled(Control::LISTEN_IP, true);
    services_.view.Set_Enabled(Control::UPSTREAM_DNS, true);
    services_.view.Set_Window_Enabled(true);
}

// The process is killed by name twice, 50 ms apart, followed by a 200 ms pause: 250 ms of waiting
// in all.
void Dns_Service::Kill_Twice() {
    Kill_Process_By_Name(services_.processes, setup_.program_name);
    services_.wait.Wait_Ms(50);
    Kill_Process_By_Name(services_.processes, setup_.program_name);
    services_.wait.Wait_Ms(200);
}

// service_process_ is left as it is. Callers that are done with the server reset it to 0
// themselves.
void Dns_Service::End_Own_Server() {
    if (service_process_ != 0) {
        services_.launcher.End(service_process_);
    }
}

// Find_Process_Id returns -1 when no process has the program's name. Otherwise, the pid still
// found after Kill_Twice is reported to the user.
bool Dns_Service::End_Leftover_Server() {
    if (services_.processes.Find_Process_Id(setup_.program_name) == -1) {
        return true;
    }
    Kill_Twice();
    int left = services_.processes.Find_Process_Id(setup_.program_name);
    if (left == -1) {
        return true;
    }
    Show(texts_.backend_close_failed + " " + std::to_string(left), "Error", Message_Icon::Error);
    return false;
}

// The lists and the window are disabled first. Every refusal below re-enables them, except where
// Show_Service_Elsewhere takes over and enables the window itself.
void Dns_Service::Start() {
    Main_Window_View& view = services_.view;
    view.Set_Enabled(Control::LISTEN_IP, false);
    view.Set_Enabled(Control::UPSTREAM_DNS, false);
    view.Set_Window_Enabled(false);

    // One service per user: the one another process runs is shown, never doubled.
    if (std::optional<Service_Record> other = mark_.Other()) {
        // Only the window with a known pid can take over showing the other service. The background
        // holder, or a record without a pid, gets the refusal instead.
        if (setup_.holder == Service_Holder::Window && other->pid != 0) {
            Show_Service_Elsewhere(*other);
        } else {
            Show(Already_Running_Message(texts_.language_code, *other), "Error",
                 Message_Icon::Error);
            Re_Enable();
        }
        return;
    }

    int listen_index = view.Current_Index(Control::LISTEN_IP);
    int upstream_index = view.Current_Index(Control::UPSTREAM_DNS);
    const std::vector<Upstream_Resolver>& targets = services_.lists.Upstream_Targets();
    // Position 0 of each list is the prompt, and UPSTREAM_DNS item i maps to targets[i - 1]. With
    // 3 targets, index 4 is refused here rather than read past the end.
    if (listen_index <= 0 || upstream_index <= 0 ||
        static_cast<std::size_t>(upstream_index) > targets.size()) {
        Show(texts_.please_setting, "Error", Message_Icon::Error);
        Re_Enable();
        return;
    }
    // The target is catalogue text that lands inside the server's configuration: refuse what
    // the forward directive does not take before anything is ended, written or started.
    const Upstream_Resolver& resolver = targets[static_cast<std::size_t>(upstream_index) - 1];
    // This check comes before the mark is taken or any process is ended, so a refused target
    // leaves everything as it was.
    if (std::string problem = Forward_Target_Problem(resolver.target); !problem.empty()) {
        Show(By_Language(
                 texts_.language_code,
                 "The upstream resolver \"" + resolver.name + "\" (catalogue entry \"" +
                     resolver.key + "\") has a forward target the DNS server cannot take: " +
                     problem + ".\r\nThe DNS service was not started.",
                 "上游DNS \"" + resolver.name + "\"(目录条目 \"" + resolver.key +
                     "\")的转发目标无法被DNS服务器接受: " + problem + "。\r\nDNS服务未启动。"),
             "Error", Message_Icon::Error);
        Re_Enable();
        return;
    }
    // Held from here until the service stops, so that no other copy starts beside it (without
    // a runtime folder to hold it in, the service runs unmarked, as before there was one).
    if (mark_.Take() == Instance_Lock::Result::Held_Elsewhere) {
        std::optional<Service_Record> other = mark_.Other();
        if (setup_.holder == Service_Holder::Window && other && other->pid != 0) {
            Show_Service_Elsewhere(*other);
            return;
        }
        Show(Already_Running_Message(texts_.language_code, other.value_or(Service_Record{})),
             "Error", Message_Icon::Error);
        Re_Enable();
        return;
    }
    // The mark is released on every failure, so the next click can take it again.
    if (!Start_Own_Server(listen_index, upstream_index, resolver)) {
        mark_.Release();
    }
}

bool Dns_Service::Start_Own_Server(int listen_index, int upstream_index,
                                   const Upstream_Resolver& resolver) {
    Main_Window_View& view = services_.view;
    End_Own_Server();
    if (!End_Leftover_Server()) {
        Re_Enable();
        return false;
    }
    std::string listen_address = view.Item_Text(Control::LISTEN_IP, listen_index);
    // The machine's own addresses as LISTEN_IP lists them, for 0.0.0.0 beside a holder.
    std::vector<std::string> machine_addresses;
    for (int i = 1; i < view.Item_Count(Control::LISTEN_IP); ++i) {
        machine_addresses.push_back(view.Item_Text(Control::LISTEN_IP, i));
    }
    Listen_Plan plan =
        Check_Port53_Conflict(listen_address, machine_addresses, texts_.language_code,
                              services_.sockets, services_.boxes);
    if (plan.conflict) {
        Re_Enable();
        return false;
    }

    // The generator is seeded from the clock. Ports are drawn from 1025 .. 30000. busy is
    // incremented before the comparison, so 101 busy ports in a row end the start.
    std::mt19937 random(
        static_cast<std::uint32_t>(services_.clock.Now().time_since_epoch().count()));
    std::uniform_int_distribution<int> draw(k_lowest_ready_port, k_highest_ready_port);
    int port = draw(random);
    int busy = 0;
    while (services_.port_in_use("127.0.0.1", port)) {
        if (++busy > k_busy_probe_limit) {
            Show(texts_.failed_to_listen, "Error", Message_Icon::Error);
            Re_Enable();
            return false;
        }
        port = draw(random);
    }
    ready_port_ = port;

    const std::filesystem::path& files = setup_.folders.Files();
    std::string reason;
    if (!Write_Server_Config(files,
                             Server_Config_Text(Join_Text(plan.bind_addresses, " "),
                                                Reformat_Forward_Target(resolver.target), port),
                             &reason)) {
        // A write failure always shows some reason, even when Write_Server_Config gave none.
        if (reason.empty()) {
            reason = "write error";
        }
        Show(
            Config_Write_Failed_Message(texts_.language_code, files / k_server_config_name, reason),
            "Error", Message_Icon::Error);
        Re_Enable();
        return false;
    }

    // The mark is noted before launch with no server pid and serving false. Another process
    // calling Other() sees the service as starting, not absent.
    service_process_ = 0;
    mark_.Note(
        {Current_Process_Id(), setup_.holder, false, 0, listen_address, upstream_index, files});
    // A stored "1" under the debug key launches the server shown, which on_launch learns through
    // its flag.
    bool shown = services_.settings.Read(k_debug_key, "0") == "1";
    const std::filesystem::path program = setup_.folders.run_directory / setup_.program_name;
    service_process_ = services_.launcher.Launch(
        {program, files, {"-conf", k_server_config_name}, shown, k_lifeline_variable});
    if (service_process_ != 0 && on_launch) {
        on_launch(shown);
    }

    // There are up to 5 attempts with 500 ms pauses. Fetch_Page keeps the window's events flowing
    // while it waits. A failed launch (0) still waits through all the pauses before failing.
    for (int attempt = 0; attempt < k_readiness_attempts; ++attempt) {
        if (service_process_ != 0) {
            std::string address = "http://127.0.0.1:" + std::to_string(port) + "/ready";
            if (services_.fetcher.Fetch_Page(address,
                                             [this] { services_.wait.Process_Events(); }) == "OK") {
                view.Set_Text(Control::Start_Service, texts_.stop_service);
                std::string note = Left_Out_Note(texts_.language_code, plan);
                Show(note.empty() ? texts_.dns_service_up
                                  : texts_.dns_service_up + "\r\n\r\n" + note,
                     "Done", Message_Icon::Information);
                view.Set_Window_Enabled(true);
                services_.process_check_timer.Set_Period_Ms(k_process_check_ms);
                // The mark is noted again, now serving and with the server's pid, so another
                // window's tick sees the change and refreshes its view.
                mark_.Note({Current_Process_Id(), setup_.holder, true, service_process_,
                            listen_address, upstream_index, files});
                return true;
            }
        }
        services_.wait.Wait_Ms(k_readiness_pause_ms);
    }
    // The server's own words say why; it is ended first so that all of them have arrived.
    const bool launched = service_process_ != 0;
    End_Own_Server();
    std::string details =
        Start_Failure_Details(texts_.language_code, launched, program,
                              launched ? services_.launcher.Error_Output(service_process_) : "");
    Show(details.empty() ? texts_.dns_service_failed
                         : texts_.dns_service_failed + "\r\n\r\n" + details,
         "Failure", Message_Icon::Error);
    // Any process with the program's name is also killed, so nothing is left listening after a
    // failed start.
    Kill_Twice();
    service_process_ = 0;
    Re_Enable();
    return false;
}

// A service shown from another process is stopped by asking that process. Only this supervisor's
// own server is ended here.
void Dns_Service::Stop_Service_Path() {
    if (elsewhere_.pid != 0) {
        Stop_Service_Elsewhere();
        return;
    }
    // The watchdog is stopped first so a tick cannot run Start_Stop_Service again during the stop.
    services_.process_check_timer.Set_Period_Ms(0);
    services_.view.Set_Window_Enabled(false);
    End_Own_Server();
    // When a process is left, the caption still says stop and the mark stays held, so the user can
    // try again.
    if (!End_Leftover_Server()) {
        services_.view.Set_Window_Enabled(true);
        return;
    }
    services_.view.Set_Text(Control::Start_Service, texts_.start_service);
    Kill_Twice();
    service_process_ = 0;
    // The mark is released only after the server processes have been killed.
    mark_.Release();
    Re_Enable();
}

void Dns_Service::Stop_Service_Elsewhere() {
    services_.process_check_timer.Set_Period_Ms(0);
    services_.view.Set_Window_Enabled(false);
    const int pid = elsewhere_.pid;
    Ask_Process_To_Stop(pid);
    // It ends its server and then itself; the mark is free once it has.
    for (int waited = 0; waited < k_elsewhere_stop_ms; waited += k_elsewhere_poll_ms) {
        std::optional<Service_Record> other = mark_.Other();
        if (!other || other->pid != pid) {
            Stopped_Quietly();
            return;
        }
        services_.wait.Wait_Ms(k_elsewhere_poll_ms);
    }
    Show(texts_.backend_close_failed + " " + std::to_string(pid), "Error", Message_Icon::Error);
    services_.view.Set_Window_Enabled(true);
}

void Dns_Service::Stopped_Quietly() {
    services_.process_check_timer.Set_Period_Ms(0);
    services_.view.Set_Text(Control::Start_Service, texts_.start_service);
    // The empty record returns Service_Elsewhere to 0, so the next click starts this supervisor's
    // own server.
    elsewhere_ = Service_Record{};
    Re_Enable();
}

// The check is skipped while this supervisor runs its own server, even if the mark names another
// process.
bool Dns_Service::Show_Running_Service() {
    if (service_process_ != 0) {
        return false;
    }
    std::optional<Service_Record> other = mark_.Other();
    if (!other || other->pid == 0) {
        return false;
    }
    Show_Service_Elsewhere(*other);
    return true;
}

void Dns_Service::Show_Service_Elsewhere(const Service_Record& record) {
    Main_Window_View& view = services_.view;
    // The note is sent only for a pid not shown before. A tick where the same process only begins
    // serving refreshes the view silently.
    const bool already_shown = elsewhere_.pid != 0 && elsewhere_.pid == record.pid;
    elsewhere_ = record;
    view.Set_Text(Control::Start_Service, texts_.stop_service);
    if (!record.listen_address.empty()) {
        int found = -1;
        // The search starts at 1 to skip the prompt and stops at the first match.
        for (int i = 1; i < view.Item_Count(Control::LISTEN_IP) && found < 0; ++i) {
            if (view.Item_Text(Control::LISTEN_IP, i) == record.listen_address) {
                found = i;
            }
        }
        if (found < 0) {
            // Not among this machine's addresses as the list has them now: shown all the same.
            view.Add_Item(Control::LISTEN_IP, record.listen_address);
            found = view.Item_Count(Control::LISTEN_IP) - 1;
        }
        view.Set_Current_Index(Control::LISTEN_IP, found);
    }
    // Position 0 is the prompt, so only 1 .. count - 1 is selected. A stale position leaves the
    // current selection unchanged.
    if (record.upstream_position > 0 &&
        record.upstream_position < view.Item_Count(Control::UPSTREAM_DNS)) {
        view.Set_Current_Index(Control::UPSTREAM_DNS, record.upstream_position);
    }
    view.Set_Enabled(Control::LISTEN_IP, false);
    view.Set_Enabled(Control::UPSTREAM_DNS, false);
    view.Set_Window_Enabled(true);
    // The watchdog runs so that Process_Check_Tick follows the other process's mark.
    services_.process_check_timer.Set_Period_Ms(k_process_check_ms);
    if (tell && !already_shown) {
        tell(Running_Elsewhere_Note(texts_.language_code, record, setup_.folders.Files()));
    }
}

// For a shown service, only the mark is consulted; a record without a pid is ignored. For its own
// server, a launcher that reports it gone runs the stop path through the caption.
void Dns_Service::Process_Check_Tick() {
    if (elsewhere_.pid != 0) {
        std::optional<Service_Record> other = mark_.Other();
        if (!other) {
            Stopped_Quietly();
        } else if (other->pid != 0 &&
                   (other->pid != elsewhere_.pid || other->serving != elsewhere_.serving)) {
            // Started again by its service manager, or now serving: shown as it is now.
            Show_Service_Elsewhere(*other);
        }
        return;
    }
    if (service_process_ != 0 && !services_.launcher.Running(service_process_)) {
        Start_Stop_Service();
    }
}

// Processes are killed by name only when no other process holds the mark. Unlike Kill_Twice, there
// is no pause after the second kill. The mark is released in either case.
void Dns_Service::Window_Destroyed() {
    End_Own_Server();
    // The server of a service another process runs is that process's to end.
    if (elsewhere_.pid == 0 && !mark_.Other()) {
        Kill_Process_By_Name(services_.processes, setup_.program_name);
        services_.wait.Wait_Ms(50);
        Kill_Process_By_Name(services_.processes, setup_.program_name);
    }
    mark_.Release();
}

}  // namespace velkor
