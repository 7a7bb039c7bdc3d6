// A TCP listener for the loopback test servers: an accept loop that gives each connection a
// thread of its own, and a stop that hangs up open connections and joins every thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkor::delay_network {

enum class Wake { Readable, Stopped, Neither };

// Waits until `fd` is readable or `stop_fd` is signalled (which wins); Neither after a
// signal or a wake-up that made neither true, Stopped when poll itself fails.
Wake Wait_Readable_Or_Stop(int fd, int stop_fd);

// Gives up a blocking read of `socket` after `seconds`.
void Set_Receive_Timeout(int socket, int seconds);

class Connection_Threads {
  public:
    // Serves one accepted connection; the socket is closed after it returns.
    using Serve = std::function<void(int connection)>;

    Connection_Threads() = default;
    ~Connection_Threads() { Stop(); }
    Connection_Threads(const Connection_Threads&) = delete;
    Connection_Threads& operator=(const Connection_Threads&) = delete;

    // Listens on `address` (IPv4 or IPv6) at `port` (0: an ephemeral one) and starts the accept
    // loop. Returns an empty text, or why it cannot listen.
    std::string Start(const std::string& address, std::uint16_t port, int backlog, Serve serve);
    // Hangs up open connections, ends the accept loop and joins every thread. Call it before
    // anything `serve` uses goes away; later calls do nothing.
    void Stop();

    std::uint16_t Port() const { return port_; }
    // Readable once Stop has begun: for a connection that waits without reading.
    int Stop_Fd() const { return wake_; }

  private:
    void Accept_Loop();
    void Run(int connection);

    Serve serve_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    int wake_ = -1;
    std::mutex mutex_;
    bool stopping_ = false;
    bool stopped_ = false;
    std::vector<int> open_sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace velkor::delay_network
