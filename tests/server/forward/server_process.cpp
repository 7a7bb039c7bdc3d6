// Spawning and stopping the server program for tests.
#include "server_process.h"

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
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace velkor::testing {
namespace {

std::string Read_File(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True when a socket of `type` can bind `address:port` right now; the socket is closed again at
// once, so the port may be taken later.
bool Port_Free(const std::string& address, std::uint16_t port, int type) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0;
    close(fd);
    return free;
}

}  // namespace

Loopback_Endpoint Fresh_Loopback_Endpoint() {
    static std::atomic<int> count{0};
    int pid = static_cast<int>(getpid());
    int n = count.fetch_add(1);
    Loopback_Endpoint endpoint;
    endpoint.address = "127." + std::to_string(pid % 250 + 1) + "." +
                       std::to_string((pid / 250) % 250 + 1) + "." + std::to_string(n % 250 + 2);
    // An ephemeral UDP port is taken from the kernel and kept only if TCP can also bind it there.
    // After 100 failures the port is left at its default.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        inet_pton(AF_INET, endpoint.address.c_str(), &where.sin_addr);
        socklen_t size = sizeof(where);
        bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where));
        getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
        close(fd);
        std::uint16_t port = ntohs(where.sin_port);
        if (Port_Free(endpoint.address, port, SOCK_STREAM)) {
            endpoint.port = port;
            break;
        }
    }
    return endpoint;
}

Server_Process::Server_Process(const std::filesystem::path& directory, const std::string& corefile,
                               const std::vector<std::string>& environment)
    : directory_(directory) {
    {
        // Scoped so the file is flushed and closed before the server is spawned and reads it.
        std::ofstream out(directory_ / "Velkor_Consoles_DNS.config", std::ios::binary);
        out << corefile;
    }
    // Ours replace inherited variables of the same name (SSL_CERT_FILE is often set already).
    std::vector<std::string> variables = environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view inherited(*entry);
        // The name keeps its '=' so "SSL_CERT_FILE=" does not match a longer name that shares the
        // prefix. An entry without '=' yields an empty name, which any variable of ours matches.
        std::string_view name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const std::string& ours : environment) {
            replaced = replaced || ours.starts_with(name);
        }
        if (!replaced) {
            variables.emplace_back(inherited);
        }
    }
    std::vector<char*> env;
    for (std::string& variable : variables) {
        env.push_back(variable.data());
    }
    env.push_back(nullptr);

    std::string program = VELKOR_SERVER_PROGRAM;
    std::string out_path = (directory_ / "server.stdout").string();
    std::string err_path = (directory_ / "server.stderr").string();
    std::string dir = directory_.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The child starts in `directory_`, so the relative config path in `args` and error messages
    // naming the config file resolve there.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> args = {program, "-conf", "Velkor_Consoles_DNS.config"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // On spawn failure `pid_` is -1, so the wait methods report failure instead of waiting on a
    // process that does not exist.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

Server_Process::~Server_Process() {
    Stop();
}

bool Server_Process::Wait_Serving(const std::string& address, std::uint16_t port,
                                  std::chrono::milliseconds timeout) {
    // Polls every 5ms for the listener text ":port on address"; an early exit of the process
    // returns false at once and records its status.
    std::string line = ":" + std::to_string(port) + " on " + address;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Stdout().find(line) != std::string::npos) {
            return true;
        }
        if (pid_ < 0 || waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Returns the exit code of a normal exit; -1 on timeout or when the process ended by a signal.
// Once reaped, later calls return the stored status.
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

// SIGTERM first, then SIGKILL if the process is still alive after 10 seconds, in which case -1 is
// returned. Calling Stop again after the process is reaped only reports the stored status.
int Server_Process::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (Wait_Exit(std::chrono::seconds(10)) == -1 && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            pid_ = -1;
            return -1;
        }
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string Server_Process::Stdout() const {
    return Read_File(directory_ / "server.stdout");
}
std::string Server_Process::Stderr() const {
    return Read_File(directory_ / "server.stderr");
}

}  // namespace velkor::testing
