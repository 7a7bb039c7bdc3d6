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

#include <span>

#include "chain/handler.h"
#include "chain/service.h"
#include "chain/setup.h"
#include "io/line_writer.h"
#include "serve/dispatcher.h"
#include "serve/tcp_client_limit.h"
#include "util/clock.h"

namespace velkor::server {

class Udp_Listener;
class Tcp_Listener;

class Server final : private Server_Status {
  public:
    // `plugins`: the directives the configuration may use, in setup and chain order.
    // `threads`: how many threads run the io_context (0: one per core). `clock`: what cached
    // answers age by (null: the steady clock).
    Server(Line_Writer& out, std::span<const Plugin_Entry> plugins, unsigned threads = 0,
           const Clock* clock = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Reads the configuration and builds every plugin. The error line on failure.
    std::optional<std::string> Configure(std::string_view text, std::string_view file);

    // Opens the services (readiness pages), starts the plugins, opens a TCP and a UDP listener per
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
    const Plugin_Entry* Find_Plugin(std::string_view name) const;
    Server_State State() const override;

    Line_Writer& out_;
    std::span<const Plugin_Entry> plugins_;
    Steady_Clock steady_clock_;
    const Clock& clock_;
    unsigned thread_count_;
    asio::io_context io_;

    std::deque<Block> blocks_;
    std::vector<std::unique_ptr<Listen_Group>> groups_;
    Services services_;
    std::unique_ptr<Tcp_Client_Limit> tcp_clients_;
    std::vector<std::string> startup_lines_;
    std::vector<std::thread> threads_;

    std::atomic<bool> serving_{false};
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace velkor::server
