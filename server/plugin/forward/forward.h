// The forward plugin: sends queries of its zone to upstream resolvers and relays the answer.
#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "chain/handler.h"
#include "plugin/forward/target.h"
#include "plugin/forward/upstream.h"

namespace velkor::server::forward {

enum class Policy { Random, Round_Robin, Sequential };

// One forward directive as configured.
struct Forward_Config {
    std::string from = ".";  // lowercased, fully qualified zone
    std::vector<Upstream_Target> targets;
    std::string tls_servername;
    Policy policy = Policy::Random;
    Upstream_Settings upstream;  // max_fails, health_check, expire, force_tcp, time limits
    bool prefer_udp = false;
    int max_concurrent = 0;  // 0: no limit
    std::chrono::milliseconds query_timeout{5000};
};

class Forward : public Handler {
  public:
    Forward(const Forward_Config& config, asio::io_context& io, Next next);
    ~Forward() override;

    std::string_view Name() const override { return "forward"; }
    void Serve(const Request_Ptr& request, Reply_Handler done) override;
    void Stop() override;

    struct State;

  private:
    std::shared_ptr<State> state_;
    Next next_;
};

}  // namespace velkor::server::forward
