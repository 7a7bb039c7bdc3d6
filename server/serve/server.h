// The whole server: configuration in, listeners and plugin chains up, graceful stop.
#pragma once

#include <asio/io_context.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/plugin/handler.h"
#include "server/plugin/setup.h"
#include "server/serve/dispatcher.h"
#include "server/serve/line_writer.h"

namespace velkor::server {

class Udp_Listener;
class Tcp_Listener;
namespace ready {
class Ready_Server;
}

class Server {
  public:
    // `threads`: how many threads run the io_context (0: one per core).
    Server(Line_Writer& out, unsigned threads = 0);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Reads the configuration and builds every plugin. The error line on failure.
    std::optional<std::string> Configure(std::string_view text, std::string_view file);

    // Opens the readiness pages, starts the plugins, opens a TCP and a UDP listener per
    // address and starts serving. The error line on failure (nothing is left open then).
    std::optional<std::string> Start();

    // ".:53 on 127.0.0.1", one per zone and listener address (".:53" for the wildcard).
    const std::vector<std::string>& Startup_Lines() const { return startup_lines_; }

    // Stops taking queries, lets those in flight finish (a few seconds at most), stops the
    // plugins and the threads. Safe to call more than once.
    void Stop();

  private:
    struct Listen_Group;
    struct Block;
    std::optional<std::string> Build_Chains();
    void Run_Threads();
    void Join_Threads();

    Line_Writer& out_;
    unsigned thread_count_;
    asio::io_context io_;

    std::deque<Block> blocks_;
    std::vector<std::unique_ptr<Listen_Group>> groups_;
    std::vector<std::string> ready_addresses_;
    std::vector<std::shared_ptr<ready::Ready_Server>> ready_servers_;
    std::vector<std::string> startup_lines_;
    std::vector<std::thread> threads_;

    std::atomic<bool> serving_{false};
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace velkor::server
