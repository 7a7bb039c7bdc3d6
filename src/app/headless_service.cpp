// The service without the window: the checks of its inputs, the window's start-up steps that
// the DNS service needs, the same supervisor and re-checks, and a loop in place of the event
// loop.
#include "app/headless_service.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>
#include <thread>

#include "app/app_state.h"
#include "app/apply_interface_texts.h"
#include "app/choice_recheck.h"
#include "app/dns_service_wiring.h"
#include "app/headless_view.h"
#include "app/language.h"
#include "app/settings_file.h"
#include "app/start_up_sequence.h"
#include "catalogue/catalogue_loading.h"
#include "catalogue/cipher.h"
#include "dns/address_lists.h"
#include "dns/dns_service.h"
#include "dns/service_mark.h"
#include "dns/service_messages.h"
#include "hosts/hosts_file.h"
#include "net/page_fetcher.h"
#include "platform/clock.h"
#include "platform/local_addresses.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "platform/run_directory.h"
#include "platform/service_manager.h"
#include "platform/socket_table.h"
#include "platform/stop_signal.h"
#include "platform/tcp_probe.h"
#include "text/interface_language.h"
#include "text/text_rules.h"

namespace velkor {
namespace {

using Line_Sink = std::function<void(std::string_view line)>;

// A box's text on one line: its line breaks become spaces.
std::string One_Line(std::string_view text) {
    // A "\r\n" pair is skipped at its '\r', and its '\n' becomes a single space. Any lone '\r' or
    // '\n' also becomes a space. Example: "Error\r\nRetry" becomes "Error Retry"; blanks at both
    // ends are then trimmed.
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        line += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
    }
    const std::string_view trimmed = Trim_Blanks(line);
    return std::string(trimmed);
}

// The window's message boxes as lines: "Title: text". A question is answered No: nothing is
// done without the user.
class Line_Boxes final : public Message_Box_Service {
  public:
    explicit Line_Boxes(Line_Sink say) : say_(std::move(say)) {}
    // Text that is empty after One_Line says nothing and is not counted, so Said shows whether a
    // box really spoke. Ok boxes answer Ok, Retry_Cancel answers Cancel so nothing retries without
    // the user, and every other kind answers No.
    Message_Answer Show(const std::string& text, const std::string& title, Message_Icon,
                        Message_Buttons buttons) override {
        const std::string line = One_Line(text);
        if (!line.empty()) {
            say_(title.empty() ? line : title + ": " + line);
            ++said_;
        }
        switch (buttons) {
            case Message_Buttons::Ok:
            case Message_Buttons::Ok_Cancel:
                return Message_Answer::Ok;
            case Message_Buttons::Retry_Cancel:
                return Message_Answer::Cancel;
            default:
                return Message_Answer::No;
        }
    }

    // How many lines the boxes have said so far.
    int Said() const { return said_; }

  private:
    Line_Sink say_;
    int said_ = 0;
};

// Waits without a window: nothing to process meanwhile.
class Sleeping_Wait final : public Wait_Service {
  public:
    void Process_Events() override {}
    // Blocks the calling thread for the whole wait, since there are no window events to keep
    // processing.
    void Wait_Ms(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

// A timer the loop below drives: due every period from the moment it was set.
class Loop_Timer final : public Timer {
  public:
    explicit Loop_Timer(const Clock& clock) : clock_(clock) {}
    // A negative period is clamped to 0, which stops the timer. The first tick is counted from the
    // moment of this call.
    void Set_Period_Ms(int milliseconds) override {
        period_ = std::max(milliseconds, 0);
        next_ = clock_.Tick_Ms() + period_;
    }
    int Period_Ms() const override { return period_; }
    // Milliseconds until the next tick; none while stopped.
    std::optional<std::int64_t> Until_Due() const {
        if (period_ == 0) {
            return std::nullopt;
        }
        return std::max<std::int64_t>(next_ - clock_.Tick_Ms(), 0);
    }
    // True once per period, when the tick is due; the next one is counted from now.
    bool Take_Tick() {
        // The next tick counts from when this one is taken, not from when it was due. So a tick
        // taken late at 1700 with period 500 is next due at 2200, and missed periods never pile
        // up.
        if (period_ == 0 || clock_.Tick_Ms() < next_) {
            return false;
        }
        next_ = clock_.Tick_Ms() + period_;
        return true;
    }

  private:
    const Clock& clock_;
    int period_ = 0;
    std::int64_t next_ = 0;
};

// The catalogue's fetch gives up when a stop is asked for meanwhile.
class Stop_Watch final : public Catalogue_Load_Watch {
  public:
    explicit Stop_Watch(const Stop_Signal& stop) : stop_(stop) {}
    // Lets the catalogue fetch end as soon as the process is asked to stop, even while it waits on
    // the network.
    bool Quit_Requested() const override { return stop_.Requested(); }

  private:
    const Stop_Signal& stop_;
};

enum class File_State { Missing, Unreadable, Readable };

// not_found is tested first, so a missing file is told apart from one whose status cannot be read.
// Anything but a regular file, such as a folder, counts as unreadable. Finally a real open decides
// whether it can be read.
File_State State_Of(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return File_State::Missing;
    }
    if (error || status.type() != std::filesystem::file_type::regular) {
        return File_State::Unreadable;
    }
    std::ifstream in(file, std::ios::binary);
    return in ? File_State::Readable : File_State::Unreadable;
}

// What is wrong with the settings for serving, "" when nothing is.
std::string Settings_Problem(const std::string& language, const Settings_File& settings) {
    // The checks run in order: the file itself, then the listen address, then the upstream
    // resolver. The first problem found is the only one reported.
    const std::string path = settings.Path().string();
    switch (State_Of(settings.Path())) {
        case File_State::Missing:
            return By_Language(language,
                               "No settings file: " + path +
                                   " does not exist. Start the window once, choose the listen "
                                   "address and the upstream resolver there, then start this "
                                   "service again.",
                               "没有设置文件: " + path +
                                   " 不存在。请先打开一次窗口, 选择监听地址和上游DNS, "
                                   "然后再启动本服务。");
        case File_State::Unreadable:
            return By_Language(language, "The settings file " + path + " cannot be read.",
                               "无法读取设置文件 " + path + "。");
        case File_State::Readable:
            break;
    }
    // Either a saved address text or a positive list position counts as a chosen listen address.
    const bool listen_chosen = !settings.Read(Settings_File::k_listen_ip_address, "").empty() ||
                               Leading_Number(settings.Read(Settings_File::k_listen_ip, "0")) > 0;
    if (!listen_chosen) {
        return By_Language(language,
                           "The settings file " + path +
                               " chooses no listen address: choose one in the window's "
                               "listen address list.",
                           "设置文件 " + path + " 未选择监听地址: 请在窗口的监听地址列表中选择。");
    }
    // A missing key reads as "0", so an absent resolver choice is refused the same way as an
    // unchosen one.
    if (Leading_Number(settings.Read(Settings_File::k_upstream_dns, "0")) <= 0) {
        return By_Language(language,
                           "The settings file " + path +
                               " chooses no upstream resolver: choose one in the window's "
                               "upstream DNS list.",
                           "设置文件 " + path + " 未选择上游DNS: 请在窗口的上游DNS列表中选择。");
    }
    return {};
}

// What is wrong with the active rules for serving, "" when nothing is.
std::string Active_Rules_Problem(const std::string& language,
                                 const std::filesystem::path& hosts_file) {
    const std::string path = hosts_file.string();
    // The file's state is checked before it is read. Then the content is checked for a damaged
    // line, and only then for having no entries at all.
    switch (State_Of(hosts_file)) {
        case File_State::Missing:
            return By_Language(language,
                               "No active rules: " + path +
                                   " does not exist. Apply a candidate in the window first.",
                               "没有活动规则: " + path + " 不存在。请先在窗口中应用一个IP。");
        case File_State::Unreadable:
            return By_Language(language, "The active rules file " + path + " cannot be read.",
                               "无法读取活动规则文件 " + path + "。");
        case File_State::Readable:
            break;
    }
    const std::string text = Read_Hosts_Text(hosts_file);
    if (std::optional<Hosts_Problem> problem = Find_Hosts_Problem(text)) {
        const std::string line = std::to_string(problem->line);
        return By_Language(language,
                           "The active rules file " + path + " is damaged: line " + line + ", " +
                               problem->why +
                               ". Correct or delete that line, or clear the rules and apply "
                               "them again in the window.",
                           "活动规则文件 " + path + " 已损坏: 第 " + line + " 行, " + problem->why +
                               "。请修改或删除该行, 或在窗口中清除后重新应用规则。");
    }
    if (Count_Hosts_Entries(text) == 0) {
        return By_Language(
            language, "No active rules in " + path + ": apply a candidate in the window first.",
            "活动规则文件 " + path + " 中没有规则: 请先在窗口中应用一个IP。");
    }
    return {};
}

}  // namespace

// Examples: {"--serve"} gives Serve. {"--serve", "-x"} and {"--serve", "--serve"} give Usage.
// {"-x"} and {} give Window.
Program_Road Road_From_Arguments(const std::vector<std::string>& arguments) {
    const bool serve =
        std::find(arguments.begin(), arguments.end(), k_serve_option) != arguments.end();
    if (!serve) {
        return Program_Road::Window;
    }
    return arguments.size() == 1 ? Program_Road::Serve : Program_Road::Usage;
}

std::string Usage_Line() {
    return "usage: velkor-consoles-dns [--serve]  (--serve: the DNS service without the window, "
           "until SIGTERM or SIGINT)";
}

Headless_Exit Run_Headless_Service(const Headless_Setup& setup) {
    // Each default sink writes to standard error. Lines get a line end and are flushed with it,
    // while the server's raw output is written as it comes and flushed after each piece.
    const Line_Sink say = setup.write_line ? setup.write_line : [](std::string_view line) {
        std::cerr << line << std::endl;
    };
    const auto write_output = setup.write_output ? setup.write_output : [](std::string_view bytes) {
        std::cerr.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cerr.flush();
    };
    Stop_Signal stop;
    App_State state;
    // The language comes from the system's LCID. It decides which language every line said below
    // uses.
    state.language_code = Language_Code_For_Lcid(setup.system_lcid);
    const std::string& language = state.language_code;
    const Tool_Folders& folders = setup.folders;

    // The inputs first, each refused with one line before anything is read from the network
    // or written.
    Settings_File settings_file(folders.Files());
    // The settings are checked first, then the active rules, then whether another service already
    // runs. Every refusal is one line, said before the network is used or any file is written.
    if (std::string problem = Settings_Problem(language, settings_file); !problem.empty()) {
        say(problem);
        return Headless_Exit::Not_Configured;
    }
    const std::filesystem::path hosts_file = Run_File(folders.Files(), k_hosts_file_name);
    if (std::string problem = Active_Rules_Problem(language, hosts_file); !problem.empty()) {
        say(problem);
        return Headless_Exit::Not_Configured;
    }
    Service_Mark mark(setup.mark_directory);
    if (std::optional<Service_Record> other = mark.Other()) {
        say(Already_Running_Message(language, *other));
        return Headless_Exit::Already_Running;
    }

    // The window's start-up steps that the service needs: the catalogue, its texts, the
    // address lists and the saved choices, the start values of the switches.
    Headless_View view;
    Line_Boxes boxes(say);
    Http_Page_Fetcher fetcher;
    Stop_Watch watch(stop);
    Catalogue_Load_Outcome loaded = Load_Catalogue(state.catalogue, setup.sources, language, boxes,
                                                   fetcher, setup.pass_phrase, {}, &watch);
    // Ending on a quit or a stop gives Stopped rather than Failed, so the user unit does not start
    // it again.
    if (loaded.quit || stop.Requested()) {
        return Headless_Exit::Stopped;
    }
    if (!loaded.loaded) {
        return Headless_Exit::Failed;  // the loading said why
    }
    state.catalogue_source = loaded.source;
    // These start values stand in for the switches the window would have set at start-up.
    state.checking_mode = "TCP";
    state.version_label = k_version_label;
    state.ssl_check_switch = true;
    // Missing keys fall back to a recheck of "60", no IPv6 preference and a minimum speed of "0".
    state.choice_settings =
        Parse_Choice_Settings(settings_file.Read(Settings_File::k_recheck_seconds, "60"),
                              settings_file.Read(Settings_File::k_prefer_ipv6, "0"),
                              settings_file.Read(Settings_File::k_minimum_speed_mbps, "0"));
    Apply_Interface_Texts(state, view);

    Settings_File_Service_Settings service_settings(settings_file);
    System_Local_Addresses local_addresses;
    Address_Lists lists(view, service_settings, local_addresses, boxes);
    Fill_Address_Lists(lists, state);
    lists.Restore_Saved_Positions(language);
    // The saved listen address could not be restored. The extra line is said only when the
    // settings hold no address text; otherwise the lists have already said why.
    if (view.Current_Index(Control::LISTEN_IP) <= 0) {
        // Gone with the network it belonged to (the lists said so), or not there yet at boot:
        // a later start may find it.
        if (settings_file.Read(Settings_File::k_listen_ip_address, "").empty()) {
            say(By_Language(language,
                            "The listen address chosen in " + settings_file.Path().string() +
                                " is not in the list of this computer's addresses now.",
                            "设置文件 " + settings_file.Path().string() +
                                " 中选择的监听地址现在不在本机地址列表中。"));
        }
        return Headless_Exit::Failed;
    }
    const int upstream = view.Current_Index(Control::UPSTREAM_DNS);
    const int resolvers = static_cast<int>(lists.Upstream_Targets().size());
    // A valid choice lies between 1 and the number of upstream targets. Example: with 3 targets, a
    // saved 4 is refused and the user is sent to the window.
    if (upstream <= 0 || upstream > resolvers) {
        say(By_Language(
            language,
            "The settings file " + settings_file.Path().string() + " chooses upstream resolver " +
                settings_file.Read(Settings_File::k_upstream_dns, "0") +
                ", which the catalogue does not have (it has " + std::to_string(resolvers) +
                "): choose one in the window.",
            "设置文件 " + settings_file.Path().string() + " 选择的上游DNS " +
                settings_file.Read(Settings_File::k_upstream_dns, "0") + " 不在目录中(目录中有 " +
                std::to_string(resolvers) + " 个): 请在窗口中重新选择。"));
        return Headless_Exit::Not_Configured;
    }

    // The supervisor the window uses, as the background holder of the user's service mark.
    System_Clock clock;
    Sleeping_Wait wait;
    // This timer is handed to the service, which sets its period; the loop below ticks it.
    Loop_Timer process_check(clock);
    System_Processes processes;
    processes.Set_Output_Sink(write_output);
    System_Socket_Table sockets;
    Dns_Service dns_service(
        {view, lists, boxes, wait, process_check, processes, processes, sockets, fetcher,
         service_settings, clock, Probe_Tcp_Port},
        {folders, setup.program_name, setup.mark_directory, Service_Holder::Background});
    // The captions tell the supervisor whether it runs; a catalogue without them must not
    // leave the two alike.
    Service_Texts texts = Dns_Service_Texts(state);
    // Example: both captions empty gives "Start_Service" and "Start_Service (Stop_Service)", so
    // the two always differ.
    if (texts.start_service.empty()) {
        texts.start_service = "Start_Service";
    }
    if (texts.stop_service.empty() || texts.stop_service == texts.start_service) {
        texts.stop_service = texts.start_service + " (Stop_Service)";
    }
    dns_service.Set_Texts(texts);
    // The button shows the start caption, so the call below reads the service as not running and
    // starts it.
    view.Set_Text(Control::Start_Service, texts.start_service);
    const int said_before = boxes.Said();
    dns_service.Start_Stop_Service();
    // 0 means no server process is running, so the start failed.
    const int server = dns_service.Service_Process();
    if (server == 0) {
        // Its box said why, unless the catalogue left that text empty.
        if (boxes.Said() == said_before) {
            say(By_Language(language, "The DNS service did not start.", "DNS服务未能启动。"));
        }
        return Headless_Exit::Failed;
    }
    const std::string listen =
        view.Item_Text(Control::LISTEN_IP, view.Current_Index(Control::LISTEN_IP));
    const std::string resolver = view.Item_Text(Control::UPSTREAM_DNS, upstream);
    const std::string serving = By_Language(
        language,
        "Serving on " + listen + ", forwarding to " + resolver + ", from " + hosts_file.string() +
            " (DNS server process " + std::to_string(server) + ")",
        "正在服务: 监听 " + listen + ", 转发至 " + resolver + ", 规则 " + hosts_file.string() +
            " (DNS服务器进程 " + std::to_string(server) + ")");
    say(serving);
    // The service manager is told it is ready only after the server started and the line was said.
    Notify_Service_Manager("READY=1\nSTATUS=" + serving);

    // The background re-checks, as the window runs them while its service runs.
    Loop_Timer recheck_timer(clock);
    Choice_Recheck recheck({state,
                            recheck_timer,
                            clock,
                            [&dns_service] { return dns_service.Service_Process() != 0; },
                            [] { return false; },
                            [&say](const std::string& note) { say(note); },
                            {}},
                           hosts_file);
    recheck.Start();

    // Stays Stopped unless the server is found to have ended by itself.
    Headless_Exit ending = Headless_Exit::Stopped;
    while (!stop.Requested()) {
        // The wait is at most one second and no longer than until the nearest due timer; stopped
        // timers are ignored. Example: process check due in 250 ms and recheck in 4000 ms gives a
        // 250 ms wait.
        std::int64_t wait_ms = 1000;
        for (const Loop_Timer* timer : {&process_check, &recheck_timer}) {
            if (std::optional<std::int64_t> due = timer->Until_Due()) {
                wait_ms = std::min(wait_ms, *due);
            }
        }
        // True means a stop was asked for during the wait, so the loop ends without taking any
        // tick.
        if (stop.Wait_Ms(static_cast<int>(wait_ms))) {
            break;
        }
        if (process_check.Take_Tick()) {
            dns_service.Process_Check_Tick();
            // The server ended by itself: its captured error output, on one line, tells why, and
            // the exit is Failed so the unit restarts it.
            if (dns_service.Service_Process() == 0) {
                std::string said = One_Line(processes.Error_Output(server));
                say(By_Language(language,
                                "The DNS server (process " + std::to_string(server) +
                                    ") has ended" + (said.empty() ? "." : ": " + said),
                                "DNS服务器(进程 " + std::to_string(server) + ")已退出" +
                                    (said.empty() ? "。" : ": " + said)));
                ending = Headless_Exit::Failed;
                break;
            }
        }
        if (recheck_timer.Take_Tick()) {
            recheck.Tick();
        }
    }
    // Only a server still running is ended. When it ended by itself, there is nothing left to
    // stop.
    if (dns_service.Service_Process() != 0) {
        Notify_Service_Manager("STOPPING=1");
        say(By_Language(language, "Stopping (" + stop.Reason() + "): ending the DNS server.",
                        "正在停止(" + stop.Reason() + "): 结束DNS服务器。"));
        dns_service.Start_Stop_Service();
        // The server is still there after the stop, so the exit is Failed even though a stop was
        // asked for.
        if (dns_service.Service_Process() != 0) {
            return Headless_Exit::Failed;  // its box named the process that is left
        }
        say(By_Language(language, "Stopped.", "已停止。"));
    }
    return ending;
}

Headless_Setup This_Build_Headless_Setup() {
    Headless_Setup setup;
    setup.folders.run_directory = Run_Directory();
    // Nothing is made on disk before the service starts: a missing folder is a missing file.
    setup.folders.files_directory =
        Files_Directory(setup.folders.run_directory, /*make_missing=*/false);
    setup.mark_directory = Service_Mark_Directory(setup.folders);
    setup.sources = Built_In_Catalogue_Addresses();
    setup.pass_phrase = Built_In_Pass_Phrase();
    setup.system_lcid = System_Default_Lcid();
    return setup;
}

}  // namespace velkor
