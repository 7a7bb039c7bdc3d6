// The machine of the tests of the DNS service without the window: a private network namespace
// (its own 127.0.0.1 and port 53), a loopback web server handing out a small catalogue, the
// user's folders (run directory with the real server program under a name of the test's own,
// files folder, runtime folder), the service started as its own process (serve_driver) with a
// readiness socket standing in for the user manager's, and DNS questions to its server.
// Needs root (the namespace, port 53).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dns_service_wiring.h"
#include "app/settings_file.h"
#include "delay_network/network_namespace.h"
#include "dns/address_lists.h"
#include "dns/dns_service.h"
#include "dns_stub/dns_query.h"
#include "net/page_fetcher.h"
#include "platform/clock.h"
#include "platform/local_addresses.h"
#include "platform/process.h"
#include "platform/socket_table.h"
#include "platform/tcp_probe.h"
#include "support/await.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "text/text_rules.h"

extern char** environ;

namespace velkor::testing {

inline constexpr char k_serve_domain[] = "dl.serve.test";
inline constexpr char k_serve_rule[] = "Serve rule";

class Serve_Fixture {
  public:
    using Steady = std::chrono::steady_clock;

    // "" when the machine is ready, else why the test cannot run here.
    std::string Prepare() {
        if (geteuid() != 0) {
            return "needs root: a private network namespace and port 53";
        }
        if (std::string why = delay_network::Enter_Private_Namespace(); !why.empty()) {
            return why;
        }
        for (const auto& folder : {run, files, runtime}) {
            std::filesystem::create_directories(folder);
        }
        static int count = 0;
        program_name = "vd9-" + std::to_string(getpid()) + "-" + std::to_string(++count) +
                       "-Velkor_Consoles_DNS.coredns";
        std::filesystem::copy_file(VELKOR_SERVER_PROGRAM, run / program_name);
        web = std::make_unique<Http_Server>("127.0.0.1");
        web->Serve("/console_rules.ini", Http_Response::Text(Catalogue_Text()));
        notify_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string notify = (root / "notify").string();
        std::strncpy(address.sun_path, notify.c_str(), sizeof address.sun_path - 1);
        if (bind(notify_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return "no readiness socket";
        }
        return {};
    }

    ~Serve_Fixture() {
        for (pid_t pid : started_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int pid; (pid = processes.Find_Process_Id(program_name)) != -1;) {
            processes.Terminate(pid);
        }
        if (notify_fd_ >= 0) {
            close(notify_fd_);
        }
    }

    // The catalogue: the service's texts, one upstream resolver, and one rule whose first
    // candidate no route reaches and whose second is this namespace's own web server.
    std::string Catalogue_Text() const {
        const std::string port = web ? std::to_string(web->Port()) : "80";
        return "[language]\r\n"
               "Start_Service_EN=Start DNS\r\nStart_Service_SC=启动DNS服务\r\n"
               "Stop_Service_EN=Stop DNS\r\nStop_Service_SC=停止DNS服务\r\n"
               "DNS_Service_UP_EN=The DNS service is running.\r\n"
               "DNS_Service_UP_SC=DNS服务已启动。\r\n"
               "DNS_Service_Failed_EN=The DNS service did not start.\r\n"
               "DNS_Service_Failed_SC=DNS服务启动失败。\r\n"
               "PleaseSetting_EN=Choose the listen IP and the upstream DNS first.\r\n"
               "PleaseSetting_SC=请先选择监听IP和上游DNS。\r\n"
               "Backend_Close_Failed_EN=The DNS server could not be ended:\r\n"
               "Backend_Close_Failed_SC=无法结束DNS服务器:\r\n"
               "Failed_To_Listen_EN=No free port.\r\nFailed_To_Listen_SC=没有空闲端口。\r\n"
               "Listen_IP_EN=Listen IP\r\nListen_IP_SC=监听IP\r\n"
               "Up_Stream_DNS_EN=Upstream DNS\r\nUp_Stream_DNS_SC=上游DNS\r\n"
               "[DNS_UPStream]\r\nID=lab\r\nlab=Lab upstream|实验上游|127.0.0.3\r\n"
               "[velkor]\r\nGroup=Lab\r\n"
               "[Lab]\r\nID=7\r\n7=" +
               std::string(k_serve_rule) + "|服务规则|10.99.0.1,127.0.0.1|" + k_serve_domain +
               "|r|r|" + port + "\r\n#end_velkor\r\n";
    }

    void Write_Settings(const std::string& extra = "") const {
        Write(
            files / "Velkor_Consoles_DNS.ini",
            "[Velkor]\r\nListen_IP=2\r\nListen_IP_Address=127.0.0.1\r\nUpStream_DNS=1\r\n" + extra);
    }
    void Write_Hosts(const std::string& address) const {
        Write(files / "Velkor_Consoles_DNS.hosts",
              address + " \t" + k_serve_domain + " \t#" + k_serve_rule + "\r\n");
    }
    static void Write(const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // Starts the service as a process of its own, its lines going to a file; `locale` sets its
    // language.
    pid_t Start(const std::string& locale = "C") {
        Drain_Notes();
        const std::string err =
            (root / ("serve" + std::to_string(started_.size()) + ".err")).string();
        err_files_.push_back(err);
        // Everything is made before the fork: the child of a process with threads may only
        // make system calls.
        std::vector<std::string> words = {VELKOR_SERVE_DRIVER,
                                          run.string(),
                                          files.string(),
                                          runtime.string(),
                                          web->Url("/console_rules.ini"),
                                          program_name};
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view line(*entry);
            if (!line.starts_with("NOTIFY_SOCKET=") && !line.starts_with("LC_ALL=")) {
                environment.emplace_back(line);
            }
        }
        environment.push_back("NOTIFY_SOCKET=" + (root / "notify").string());
        environment.push_back("LC_ALL=" + locale);
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fd, STDERR_FILENO);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(fd);
        started_.push_back(pid);
        return pid;
    }

    // The lines the service `index` (in the order started) has written so far.
    std::vector<std::string> Lines(std::size_t index = 0) const {
        std::ifstream in(err_files_.at(index));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The lines of the service started last.
    std::vector<std::string> Last_Lines() const { return Lines(err_files_.size() - 1); }

    // The exit status of a started service once it has ended, none when it has not within
    // `limit`.
    std::optional<int> Exit_Status(pid_t pid, std::chrono::milliseconds limit) {
        const auto deadline = Steady::now() + limit;
        for (;;) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(started_, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Steady::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Milliseconds until the service tells its manager it serves; none within `limit`.
    std::optional<long> Await_Ready(Steady::time_point since, std::chrono::milliseconds limit) {
        const auto deadline = Steady::now() + limit;
        while (Steady::now() < deadline) {
            char buffer[1024];
            const ssize_t got = recv(notify_fd_, buffer, sizeof buffer, 0);
            if (got > 0 &&
                std::string(buffer, static_cast<std::size_t>(got)).starts_with("READY=1")) {
                return static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - since)
                        .count());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }
    void Drain_Notes() {
        char buffer[1024];
        while (notify_fd_ >= 0 && recv(notify_fd_, buffer, sizeof buffer, 0) > 0) {
        }
    }

    // The address the server on 127.0.0.1 answers for `name` ("" for none).
    static std::string Answer(const std::string& name = k_serve_domain) {
        Dns_Question question;
        question.name = name;
        question.timeout = std::chrono::milliseconds(500);
        const Dns_Answer answer = Ask("127.0.0.1", 53, question);
        return answer.ok() && !answer.records.empty() ? answer.records.front() : std::string();
    }

    // The test's server program's process, -1 when none runs.
    int Server() { return processes.Find_Process_Id(program_name); }

    // Every file of the files folder with its bytes.
    std::map<std::string, std::string> Files_Now() const {
        std::map<std::string, std::string> now;
        for (const auto& entry : std::filesystem::directory_iterator(files)) {
            now[entry.path().filename().string()] = Temp_Dir::read(entry.path());
        }
        return now;
    }

    Temp_Dir root_dir;
    std::filesystem::path root = root_dir.path();
    std::filesystem::path run = root / "run";
    std::filesystem::path files = root / "files";
    std::filesystem::path runtime = root / "runtime";
    std::string program_name;
    std::unique_ptr<Http_Server> web;
    System_Processes processes;

    // A stand-in for systemctl, which cannot run here (no systemd): "--user is-enabled",
    // "enable --now" (which starts the service and returns once it serves, as for a unit that
    // tells its manager) and "disable --now" (which stops it) on one unit whose state lies in
    // the file "unit.state" (absent: no unit installed). A file "unit.refuse" makes every call
    // print its words and fail; "unit.start_fails" makes the start fail. Calls are logged to
    // "systemctl.log". Returns its path.
    std::filesystem::path Fake_Systemctl() const {
        const std::string dir = root.string();
        const std::string mark = (runtime / "Velkor_Consoles_DNS_Service.lock").string();
        const std::string driver = std::string(VELKOR_SERVE_DRIVER) + " '" + run.string() + "' '" +
                                   files.string() + "' '" + runtime.string() + "' '" +
                                   web->Url("/console_rules.ini") + "' '" + program_name + "'";
        const std::filesystem::path script = root / "systemctl";
        Write(script,
              "#!/bin/bash\n"
              "dir='" +
                  dir +
                  "'\n"
                  "echo \"$*\" >>\"$dir/systemctl.log\"\n"
                  "if [[ -f $dir/unit.refuse ]]; then cat \"$dir/unit.refuse\" >&2; exit 1; fi\n"
                  "[[ $1 == --user ]] || { echo 'system manager: not here' >&2; exit 64; }\n"
                  "state=$(cat \"$dir/unit.state\" 2>/dev/null || echo missing)\n"
                  "unit=${!#}\n"
                  "alive() { [[ -r /proc/$1/status ]] && ! grep -q '^State:.*[ZX]' "
                  "/proc/$1/status; }\n"
                  "case $2 in\n"
                  "is-enabled)\n"
                  "  if [[ $state == missing ]]; then\n"
                  "    echo \"Failed to get unit file state for $unit.service: No such file or "
                  "directory\" >&2; exit 1\n"
                  "  fi\n"
                  "  echo \"$state\"; [[ $state == enabled ]];;\n"
                  "enable)\n"
                  "  echo enabled >\"$dir/unit.state\"\n"
                  "  echo \"Created symlink default.target.wants/$unit.service.\"\n"
                  "  if [[ -f $dir/unit.start_fails ]]; then\n"
                  "    echo \"Job for $unit.service failed because the control process exited with "
                  "error code.\" >&2; exit 1\n"
                  "  fi\n"
                  "  " +
                  driver +
                  " >>\"$dir/unit.err\" 2>&1 </dev/null &\n"
                  "  echo $! >\"$dir/unit.pid\"\n"
                  "  for i in $(seq 3000); do\n"
                  "    grep -q state=serving '" +
                  mark +
                  "' 2>/dev/null && exit 0\n"
                  "    alive $! || break; sleep 0.01\n"
                  "  done\n"
                  "  echo \"Job for $unit.service failed.\" >&2; exit 1;;\n"
                  "disable)\n"
                  "  echo disabled >\"$dir/unit.state\"\n"
                  "  echo \"Removed default.target.wants/$unit.service.\"\n"
                  "  pid=$(cat \"$dir/unit.pid\" 2>/dev/null)\n"
                  "  if [[ -n $pid ]] && kill -TERM \"$pid\" 2>/dev/null; then\n"
                  "    while alive \"$pid\"; do sleep 0.01; done\n"
                  "  fi;;\n"
                  "*) echo \"unknown command $2\" >&2; exit 1;;\n"
                  "esac\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script;
    }
    // The service the stand-in started, 0 when none.
    pid_t Unit_Process() const {
        std::ifstream in(root / "unit.pid");
        pid_t pid = 0;
        in >> pid;
        return pid;
    }

  private:
    int notify_fd_ = -1;
    std::vector<pid_t> started_;
    std::vector<std::string> err_files_;
};

// The window's side of the DNS service, on a view the test gives (the real window, or one in
// memory): its supervisor with the user's service mark, its address lists filled from the
// catalogue and set to the user's saved choices.
class Window_Side {
  public:
    Window_Side(Serve_Fixture& machine, Main_Window_View& view, Message_Box_Service& boxes,
                Wait_Service& wait, Timer& timer)
        : file_(machine.files),
          settings_(file_),
          lists_(view, settings_, addresses_, boxes),
          service(Dns_Service_Services{view, lists_, boxes, wait, timer, machine.processes,
                                       machine.processes, sockets_, fetcher_, settings_, clock_,
                                       Probe_Tcp_Port},
                  Dns_Service_Setup{{machine.run, machine.files},
                                    machine.program_name,
                                    machine.runtime,
                                    Service_Holder::Window}) {
        std::string catalogue = machine.Catalogue_Text();
        catalogue_.Load_Text(catalogue);
        view.Clear_Items(Control::UPSTREAM_DNS);
        view.Add_Item(Control::UPSTREAM_DNS, "Upstream DNS");
        lists_.Fill_Listen_Addresses("Listen IP");
        lists_.Fill_Upstream_Resolvers(catalogue_, "EN");
        lists_.Restore_Saved_Positions("EN");
        Service_Texts texts;
        texts.start_service = "Start DNS";
        texts.stop_service = "Stop DNS";
        texts.please_setting = "Choose first.";
        texts.backend_close_failed = "Cannot end";
        texts.dns_service_failed = "Service failed";
        texts.dns_service_up = "Service up";
        texts.failed_to_listen = "No port";
        service.Set_Texts(texts);
        service.tell = [this](const std::string& note) { told.push_back(note); };
        view.Set_Text(Control::Start_Service, "Start DNS");
    }

  private:
    Settings_File file_;
    Settings_File_Service_Settings settings_;
    System_Local_Addresses addresses_;
    Address_Lists lists_;
    System_Socket_Table sockets_;
    Http_Page_Fetcher fetcher_;
    System_Clock clock_;
    Ini_Text catalogue_;

  public:
    Dns_Service service;
    std::vector<std::string> told;
};

}  // namespace velkor::testing
