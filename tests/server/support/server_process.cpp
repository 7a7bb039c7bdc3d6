// Spawning the server program for tests.
#include "server/support/server_process.h"

#include "support/free_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

// The process environment that Child_Environment copies from.
extern char** environ;

namespace velkor::server_testing {

namespace {

// Gives "" when the file is missing or cannot be read.
std::string Read_Whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binds `type` on address:port (port 0: any); the port bound, 0 on failure.
std::uint16_t Try_Bind(const std::string& address, std::uint16_t port, int type) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    std::uint16_t bound = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) {
        socklen_t size = sizeof where;
        getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
        bound = ntohs(where.sin_port);
    }
    close(fd);
    return bound;
}

}  // namespace

// Builds the address from the pid and a per-process atomic counter. For pid 1000 and count 0 this
// gives 127.(128+111).(7+1).2 = 127.239.8.2. The octets range over 128–254, 1–250 and 2–251, and
// the fourth wraps after 250 calls.
Endpoint Fresh_Endpoint() {
    static std::atomic<int> count{0};
    int pid = static_cast<int>(getpid());
    int n = count.fetch_add(1);
    Endpoint endpoint;
    // The second octet starts at 128 so that these never meet the addresses of other tests.
    endpoint.address = "127." + std::to_string(128 + pid % 127) + "." +
                       std::to_string((pid / 127) % 250 + 1) + "." + std::to_string(n % 250 + 2);
    endpoint.port = velkor::testing::Free_Dns_Port(endpoint.address, 100);
    return endpoint;
}

// Returns 0 when no port could be bound.
std::uint16_t Free_Local_Tcp_Port() {
    return Try_Bind("127.0.0.1", 0, SOCK_STREAM);
}

namespace {

// This process's environment with `ours` replacing variables of the same name.
std::vector<std::string> Child_Environment(const std::vector<std::string>& ours) {
    // `ours` comes first, then every inherited entry whose name it does not override. The name
    // keeps its '=', so "PATH=…" does not override "PATHX". An inherited entry without '=' yields
    // an empty name, which any variable matches, so it is dropped whenever `ours` is non-empty.
    std::vector<std::string> variables = ours;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view inherited(*entry);
        std::string_view name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const std::string& variable : ours) {
            replaced = replaced || variable.starts_with(name);
        }
        if (!replaced) {
            variables.emplace_back(inherited);
        }
    }
    return variables;
}

}  // namespace

Server_Process::Server_Process(const std::filesystem::path& directory,
                               std::vector<std::string> args, std::string program,
                               const std::vector<std::string>& environment)
    : directory_(directory) {
    // `env` points into `variables`, which lives until after posix_spawn below.
    std::vector<std::string> variables = Child_Environment(environment);
    std::vector<char*> env;
    for (std::string& variable : variables) {
        env.push_back(variable.data());
    }
    env.push_back(nullptr);
    std::string out_path = (directory_ / "server.stdout").string();
    std::string err_path = (directory_ / "server.stderr").string();
    std::string dir = directory_.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to files in `directory`, truncated on each start, and the
    // child runs with `directory` as its working directory, so relative paths in `args` resolve
    // there.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // argv[0] is the program path, which is used as given, without a PATH search.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // pid_ of -1 marks a process that did not start; every member checks pid_ > 0 before
    // signalling.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

// SIGTERM and a wait come first. Only a child still alive after that gets SIGKILL and a blocking
// wait, so the destructor never leaves a running child.
Server_Process::~Server_Process() {
    if (pid_ > 0) {
        Signal_And_Wait(SIGTERM);
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
}

// Reaps a child that has exited and keeps its status for Wait_Exit.
bool Server_Process::Running() {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
    }
    return pid_ > 0;
}

// Polls the stdout file every 5 ms. When the child is gone or time is up, one last read catches
// output written just before it exited.
bool Server_Process::Wait_Stdout(std::string_view text, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (Stdout().find(text) != std::string::npos) {
            return true;
        }
        if (pid_ <= 0 || kill(pid_, 0) != 0 || std::chrono::steady_clock::now() >= deadline) {
            return Stdout().find(text) != std::string::npos;
        }
        // A zombie still answers kill(0): look at its state without reaping it.
        siginfo_t info{};
        // WNOWAIT leaves the zombie unreaped, so Wait_Exit can still collect its status.
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_) {
            return Stdout().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Returns the exit code, or -1 on time-out or when the child ended by a signal. If the child was
// already reaped, it returns the status stored then.
int Server_Process::Wait_Exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

// Waits even when no child runs, which returns the stored status at once.
int Server_Process::Signal_And_Wait(int signal_number, std::chrono::milliseconds timeout) {
    if (pid_ > 0) {
        kill(pid_, signal_number);
    }
    return Wait_Exit(timeout);
}

std::string Server_Process::Stdout() const {
    return Read_Whole(directory_ / "server.stdout");
}
std::string Server_Process::Stderr() const {
    return Read_Whole(directory_ / "server.stderr");
}

// The config is written in its own scope, so the file is closed before the child reads it through
// the relative "-conf" path.
std::unique_ptr<Server_Process> Start_With_Config(const std::filesystem::path& directory,
                                                  std::string_view corefile,
                                                  const std::vector<std::string>& environment) {
    {
        std::ofstream out(directory / "Velkor_Consoles_DNS.config", std::ios::binary);
        out.write(corefile.data(), static_cast<std::streamsize>(corefile.size()));
    }
    return std::make_unique<Server_Process>(
        directory, std::vector<std::string>{"-conf", "Velkor_Consoles_DNS.config"},
        VELKOR_SERVER_PROGRAM, environment);
}

std::string Listener_Line(const Endpoint& endpoint) {
    return ".:" + std::to_string(endpoint.port) + " on " + endpoint.address;
}

}  // namespace velkor::server_testing
