// What a directive's setup function receives: the tokens of the directive and the server block
// it stands in; and what it gives back: a handler factory or an error.
#pragma once

#include <asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/handler.h"
#include "chain/service.h"
#include "config/dispenser.h"
#include "io/line_writer.h"
#include "util/clock.h"

namespace velkor::server {

// Builds a directive's handler once the rest of the chain after it exists.
using Handler_Factory = std::function<std::unique_ptr<Handler>(Next next)>;

// Empty on success; else the message, without the "plugin/NAME: " the server puts in front.
using Setup_Error = std::optional<std::string>;

// Tells plugins that keep answers (cache) which names changed in plugins that answer from data
// (hosts). Listeners register during setup; publishing happens after Start, from any thread.
class Name_Changes {
  public:
    using Listener = std::function<void(const std::vector<std::string>& names)>;
    void Listen(Listener listener) { listeners_.push_back(std::move(listener)); }
    // `names` are lowercased and fully qualified, as Request::name.
    void Publish(const std::vector<std::string>& names) const {
        for (const Listener& listener : listeners_) {
            listener(names);
        }
    }

  private:
    std::vector<Listener> listeners_;
};

// One server block of the configuration as its directives fill it in.
struct Server_Block {
    std::vector<std::string> keys;   // as written: ".:53"
    std::vector<std::string> zones;  // normalised, one per key: "."
    std::uint16_t port = 53;

    // Directive name -> its handler; the server chains them in the fixed order.
    std::map<std::string, Handler_Factory, std::less<>> handlers;
    // bind: the addresses to listen on (IP texts); without bind, the wildcard address.
    std::vector<std::string> bind_addresses;
    bool bind_given = false;

    Name_Changes name_changes;
};

struct Setup_Context {
    Server_Block& block;
    // The io_context that serves every query (run by several threads). Handlers make their
    // timers and sockets on it (directly or through a strand).
    asio::io_context& io;
    // Standard output for the query log and "[WARNING] ..." lines.
    Line_Writer& out;
    // The time cached answers age by.
    const Clock& clock;
    // Components that run beside the chains (started before the DNS sockets open, stopped
    // after they close), and the server's state they may report.
    Services& services;
    const Server_Status& status;
};

// Reads one occurrence of a directive (the dispenser stands before its name) and records what
// it configures in `context.block` (usually one Handler_Factory under its name).
using Setup_Function = Setup_Error (*)(Dispenser& tokens, Setup_Context& context);

// A directive the configuration accepts.
struct Plugin_Entry {
    std::string_view name;
    Setup_Function setup;
    bool repeatable;  // may appear several times in one server block (bind)
};

}  // namespace velkor::server
