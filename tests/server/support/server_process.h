// The DNS server program as a child process in a directory of its own: start, wait for
// output, signal, collect the exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::server_testing {

// A loopback address of this test process (127.A.B.C from the process ID and a count) with a
// port free for UDP and TCP on it.
struct Endpoint {
    std::string address;
    std::uint16_t port = 0;
};
Endpoint Fresh_Endpoint();
// A TCP port free on 127.0.0.1, as the tool draws one for the readiness page.
std::uint16_t Free_Local_Tcp_Port();

class Server_Process {
  public:
    // Starts the server program (or `program`) with `args` in `directory` (its working
    // directory); stdout and stderr go to files there. `environment` ("NAME=value") replaces
    // inherited variables of the same name (SSL_CERT_FILE is often set already) and adds the
    // others.
    Server_Process(const std::filesystem::path& directory, std::vector<std::string> args,
                   std::string program = VELKOR_SERVER_PROGRAM,
                   const std::vector<std::string>& environment = {});
    ~Server_Process();
    Server_Process(const Server_Process&) = delete;
    Server_Process& operator=(const Server_Process&) = delete;

    // Waits until stdout contains `text`; false when the process ends first or time runs out.
    bool Wait_Stdout(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits for the process to end; its exit code, or -1 (time-out or killed by a signal).
    int Wait_Exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends `signal_number` and waits for the end.
    int Signal_And_Wait(int signal_number,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool Running();
    pid_t pid() const { return pid_; }

    std::string Stdout() const;
    std::string Stderr() const;

  private:
    std::filesystem::path directory_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// Writes `corefile` as Velkor_Consoles_DNS.config into `directory` and starts the server
// with "-conf Velkor_Consoles_DNS.config", as the tool does.
std::unique_ptr<Server_Process> Start_With_Config(const std::filesystem::path& directory,
                                                  std::string_view corefile,
                                                  const std::vector<std::string>& environment = {});

// The start-up line a listener prints: ".:PORT on ADDRESS".
std::string Listener_Line(const Endpoint& endpoint);

}  // namespace velkor::server_testing
