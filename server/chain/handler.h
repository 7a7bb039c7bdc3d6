// The plugin interface: a handler serves a query asynchronously and may pass it to the next
// plugin of the chain (log -> cache -> hosts -> forward).
#pragma once

#include <memory>
#include <string_view>

#include "dns/reply.h"
#include "dns/request.h"

namespace velkor::server {

class Handler {
  public:
    virtual ~Handler() = default;

    // The directive's name ("hosts"), for /ready and messages.
    virtual std::string_view Name() const = 0;

    // Serves `request`; eventually calls `done` exactly once, on any thread. Must not block:
    // wait for sockets and timers through Asio on request->executor.
    virtual void Serve(const Request_Ptr& request, Reply_Handler done) = 0;

    // Called once, after every handler of every server block is built and before the DNS
    // sockets open: start timers, watches, health checks here.
    virtual void Start() {}
    // Called once at shutdown, before the io_context stops: cancel timers, close connections.
    // Queries still in flight should get their reply (a failure is fine).
    virtual void Stop() {}

    // False while the plugin cannot serve yet; /ready lists the names of such plugins.
    virtual bool Ready() const { return true; }
};

// The rest of the chain after a plugin. Empty at the end of the chain, where serving answers
// SERVFAIL (no plugin left to answer).
class Next {
  public:
    Next() = default;
    explicit Next(Handler* handler) : handler_(handler) {}

    void Serve(const Request_Ptr& request, Reply_Handler done) const {
        if (handler_ == nullptr) {
            done(Reply::Failure(rcode::k_servfail));
            return;
        }
        handler_->Serve(request, std::move(done));
    }
    bool empty() const { return handler_ == nullptr; }

  private:
    Handler* handler_ = nullptr;
};

}  // namespace velkor::server
