// One upstream resolver of a forward line: query exchange over UDP, TCP or TLS, idle
// connection reuse, failure count and health checks.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/forward/target.h"

namespace velkor::server::forward {

enum class Exchange_Transport { Udp, Tcp, Tls };

struct Exchange_Result {
    std::vector<std::uint8_t> reply;  // the upstream's message; empty on failure
    std::string error;                // why it failed
};
using Exchange_Handler = std::function<void(Exchange_Result)>;

struct Upstream_Settings {
    std::chrono::milliseconds dial_timeout{2000};
    std::chrono::milliseconds read_timeout{2000};
    std::chrono::milliseconds expire{10000};         // idle connections older than this close
    std::chrono::milliseconds health_interval{500};  // 0: no health checks
    std::chrono::milliseconds health_timeout{1000};
    int max_fails = 2;
    bool force_tcp = false;
    // Queries in flight at once; beyond it an exchange fails at once (0: no bound).
    std::size_t max_in_flight = 0;
};

class Upstream : public std::enable_shared_from_this<Upstream> {
  public:
    // `tls` is the client context for tls:// targets (null otherwise); `server_name` the name
    // the certificate must carry, empty to check the address instead.
    Upstream(asio::any_io_executor executor, Upstream_Target target,
             std::shared_ptr<asio::ssl::context> tls, std::string server_name,
             Upstream_Settings settings);
    ~Upstream();

    const Upstream_Target& target() const { return target_; }
    // The transport a query takes: TLS for tls:// targets, TCP when forced or asked for.
    Exchange_Transport Transport_For(bool client_tcp) const;

    // Sends `query` (its ID already the one to match) and calls `done` once, from an executor
    // thread, with the reply or the error. `timeout` bounds the read (and each dial step).
    void Exchange(std::vector<std::uint8_t> query, Exchange_Transport transport,
                  std::chrono::milliseconds timeout, Exchange_Handler done);

    // More failed health checks than max_fails: skipped while others are up.
    bool Down() const;
    int fails() const { return fails_.load(); }
    // After a failed query: check the upstream now and every health interval until it answers.
    void Start_Health_Check();
    // Cancels health checks and closes idle connections; in-flight exchanges still finish.
    void Stop();

    struct Tcp_Connection;
    struct Tls_Connection;

  private:
    template <class Connection>
    friend struct Stream_Exchange;
    friend struct Udp_Exchange;

    void Run_Health_Check();
    // Exchange without the bound on queries in flight (health checks).
    void Start_Exchange(std::vector<std::uint8_t> query, Exchange_Transport transport,
                        std::chrono::milliseconds timeout, Exchange_Handler done);

    asio::any_io_executor executor_;
    Upstream_Target target_;
    std::shared_ptr<asio::ssl::context> tls_;
    std::string server_name_;
    Upstream_Settings settings_;

    std::atomic<int> fails_{0};
    std::atomic<std::size_t> in_flight_{0};
    std::atomic<bool> checking_{false};
    std::atomic<bool> stopped_{false};
    std::mutex timer_mutex_;
    asio::steady_timer health_timer_;

    std::mutex pool_mutex_;
    std::vector<std::shared_ptr<Tcp_Connection>> idle_tcp_;
    std::vector<std::shared_ptr<Tls_Connection>> idle_tls_;
};

}  // namespace velkor::server::forward
