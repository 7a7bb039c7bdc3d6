// Runs the DNS server program on a loopback address of its own, for the forward tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velkor::testing {

// A loopback address no other test process uses (127.A.B.C from the process ID and a count),
// and a port free for both UDP and TCP on it.
struct Loopback_Endpoint {
    std::string address;
    std::uint16_t port = 0;
};
Loopback_Endpoint Fresh_Loopback_Endpoint();

class Server_Process {
  public:
    // Writes `corefile` into `directory` as Velkor_Consoles_DNS.config and starts the server
    // there, with `environment` ("NAME=value") added to this process's environment.
    Server_Process(const std::filesystem::path& directory, const std::string& corefile,
                   const std::vector<std::string>& environment = {});
    ~Server_Process();
    Server_Process(const Server_Process&) = delete;
    Server_Process& operator=(const Server_Process&) = delete;

    // Waits until stdout shows the listener line ".:PORT on ADDRESS" (false if the process
    // ends first or time runs out).
    bool Wait_Serving(const std::string& address, std::uint16_t port,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the process to end on its own; its exit status, or -1 on time-out.
    int Wait_Exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // SIGTERM, then the exit status (-1 when it had to be killed).
    int Stop();

    std::string Stdout() const;
    std::string Stderr() const;
    pid_t pid() const { return pid_; }

  private:
    std::filesystem::path directory_;
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace velkor::testing
