// Building and running the server.
#include "serve/server.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "config/corefile.h"
#include "config/zone.h"
#include "io/descriptor_limit.h"
#include "serve/tcp_listener.h"
#include "serve/udp_listener.h"

namespace velkor::server {

namespace {
// How long Stop waits for queries in flight to finish before stopping the io_context.
constexpr std::chrono::seconds k_shutdown_grace{5};
// The default listen address when a block has no bind; Udp_Listener and Tcp_Accept_Loop make it
// dual-stack, so it covers IPv4 too.
const std::string k_wildcard_address = "::";
}  // namespace

// `handlers` owns the block's handlers in chain order. `head` is the first of them, or null when
// no plugin added one; routes then carry a null chain.
struct Server::Block {
    Server_Block config;
    std::vector<std::unique_ptr<Handler>> handlers;  // chain order
    Handler* head = nullptr;
};

// One group per distinct (address text, port). Its routes gather the zones of every block
// listening there. The dispatcher and listeners are created in Start.
struct Server::Listen_Group {
    std::string address;  // IP text; "::" for the wildcard
    std::uint16_t port = 53;
    std::vector<Zone_Route> routes;
    std::unique_ptr<Dispatcher> dispatcher;
    std::shared_ptr<Udp_Listener> udp;
    std::shared_ptr<Tcp_Listener> tcp;
};

// With `threads` at zero, the count is hardware_concurrency clamped to 1..8: a reported 0 gives 1,
// and 16 gives 8. A null clock selects the steady_clock_ member.
Server::Server(Line_Writer& out, std::span<const Plugin_Entry> plugins, unsigned threads,
               const Clock* clock)
    : out_(out),
      plugins_(plugins),
      clock_(clock != nullptr ? *clock : steady_clock_),
      thread_count_(threads != 0 ? threads
                                 : std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) {}

Server::~Server() {
    // Stop stops the io_context and joins the threads. Only after that are groups, services and
    // handlers destroyed, so no callback can still be running against them.
    Stop();
    // Handlers (and their timers) go before the io_context they were made on.
    groups_.clear();
    services_.Entries().clear();
    for (Block& block : blocks_) {
        block.handlers.clear();
    }
}

// Returns nullopt on success, or the first error text. Keys set each block's port, which is 53
// when there are no keys. Then plugin setups run, and finally Build_Chains.
std::optional<std::string> Server::Configure(std::string_view text, std::string_view file) {
    Corefile corefile = Parse_Corefile(
        text, file, [this](std::string_view name) { return Find_Plugin(name) != nullptr; });
    if (!corefile.error.empty()) {
        return corefile.error;
    }
    if (corefile.blocks.empty()) {
        return std::string(file) + ": no server block to serve";
    }

    for (Server_Block_Text& text_block : corefile.blocks) {
        Block& block = blocks_.emplace_back();
        std::optional<std::uint16_t> port;
        for (const Token& key : text_block.keys) {
            std::optional<Server_Key> parsed = Parse_Server_Key(key.text);
            if (!parsed) {
                return key.file + ":" + std::to_string(key.line) +
                       " - Error during parsing: invalid server block key '" + key.text + "'";
            }
            // Every key of one block must give the same port; the first key whose port differs is
            // rejected.
            if (port && *port != parsed->port) {
                return key.file + ":" + std::to_string(key.line) +
                       " - Error during parsing: the keys of a server block must share one "
                       "port: '" +
                       key.text + "'";
            }
            port = parsed->port;
            block.config.keys.push_back(key.text);
            block.config.zones.push_back(parsed->zone);
        }
        block.config.port = port.value_or(53);
    }

    // Setups run plugin by plugin (the registry's order), each over every block.
    for (const Plugin_Entry& plugin : plugins_) {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            Block& block = blocks_[b];
            // A fresh context is made for each plugin and block pair, over that block's config.
            Setup_Context context{block.config, io_, out_, clock_, services_, *this};
            bool seen = false;
            for (Directive_Tokens& directive : corefile.blocks[b].directives) {
                if (directive.name != plugin.name) {
                    continue;
                }
                // A plugin that is not repeatable fails on its second directive in the same block.
                if (seen && !plugin.repeatable) {
                    return "plugin/" + std::string(plugin.name) +
                           ": this plugin can only be used once per Server Block";
                }
                seen = true;
                Dispenser tokens(directive.tokens);
                if (Setup_Error error = plugin.setup(tokens, context)) {
                    return "plugin/" + std::string(plugin.name) + ": " + *error;
                }
            }
        }
    }
    return Build_Chains();
}

// The chain is built by walking plugins_ in reverse. With registry order a, b, c and a block that
// registered only a and c, c gets Next(null) and a gets Next(c). head is a, and handlers are
// reversed back to [a, c].
std::optional<std::string> Server::Build_Chains() {
    std::map<std::pair<std::string, std::uint16_t>, Listen_Group*> by_endpoint;
    for (Block& block : blocks_) {
        // Build from the end of the chain so that each handler gets the one after it.
        std::vector<std::unique_ptr<Handler>> reversed;
        Handler* next = nullptr;
        for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
            auto found = block.config.handlers.find(it->name);
            if (found == block.config.handlers.end()) {
                continue;
            }
            std::unique_ptr<Handler> handler = found->second(Next(next));
            next = handler.get();
            reversed.push_back(std::move(handler));
        }
        block.head = next;
        block.handlers.assign(std::make_move_iterator(reversed.rbegin()),
                              std::make_move_iterator(reversed.rend()));

        // A block with no bind listens on the wildcard. A bind that was given but left no address
        // is an error.
        std::vector<std::string> addresses = block.config.bind_addresses;
        if (!block.config.bind_given) {
            addresses.push_back(k_wildcard_address);
        } else if (addresses.empty()) {
            return std::string("plugin/bind: no address left to listen on");
        }
        for (const std::string& address : addresses) {
            auto key = std::make_pair(address, block.config.port);
            // Groups are keyed by address text, so two spellings of one IP form separate groups.
            Listen_Group*& group = by_endpoint[key];
            if (group == nullptr) {
                groups_.push_back(std::make_unique<Listen_Group>());
                group = groups_.back().get();
                group->address = address;
                group->port = block.config.port;
            }
            // A zone may appear only once per group. The same zone on a different address or port
            // is allowed.
            for (const std::string& zone : block.config.zones) {
                for (const Zone_Route& route : group->routes) {
                    if (route.zone == zone) {
                        return "cannot serve dns://" + zone + ":" +
                               std::to_string(block.config.port) + " - it is already defined";
                    }
                }
                group->routes.push_back({zone, block.head});
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> Server::Start() {
    // Start takes effect once; any later call returns nullopt without doing anything.
    if (started_) {
        return std::nullopt;
    }
    started_ = true;
    // The services (readiness pages) open first, so that a watcher can poll while the rest
    // comes up.
    for (Services::Entry& entry : services_.Entries()) {
        if (std::optional<std::string> error = entry.service->Open()) {
            return "plugin/" + entry.plugin + ": " + *error;
        }
    }
    Run_Threads();
    for (Services::Entry& entry : services_.Entries()) {
        entry.service->Start();
    }

    for (Block& block : blocks_) {
        for (auto& handler : block.handlers) {
            handler->Start();
        }
    }

    tcp_clients_ = std::make_unique<Tcp_Client_Limit>(Tcp_Client_Cap(Descriptor_Limit()));
    // Every group is opened before any listener starts, so a failed bind leaves nothing serving.
    // TCP is opened before UDP, and UDP is only tried if TCP succeeded.
    for (auto& group : groups_) {
        group->dispatcher = std::make_unique<Dispatcher>(group->routes, io_.get_executor());
        std::error_code bad;
        asio::ip::address address = asio::ip::make_address(group->address, bad);
        if (bad) {
            Stop();
            return "Listen: not a valid IP address: \"" + group->address + "\"";
        }
        group->tcp = std::make_shared<Tcp_Listener>(io_, *group->dispatcher, *tcp_clients_);
        std::string error = group->tcp->Open(address, group->port);
        if (error.empty()) {
            group->udp = std::make_shared<Udp_Listener>(io_, *group->dispatcher);
            error = group->udp->Open(address, group->port);
        }
        if (!error.empty()) {
            Stop();
            return "Listen: " + error;
        }
    }
    for (auto& group : groups_) {
        group->tcp->Start();
        group->udp->Start();
        for (const Zone_Route& route : group->routes) {
            // Lines read zone:port, with " on address" added unless the group is the wildcard.
            std::string line = route.zone + ":" + std::to_string(group->port);
            if (group->address != k_wildcard_address) {
                line += " on " + group->address;
            }
            startup_lines_.push_back(std::move(line));
        }
    }
    // serving_ is set last, so until then State lists every handler as waiting.
    serving_ = true;
    return std::nullopt;
}

void Server::Stop() {
    // Stop runs once, whether it is called directly, from a failed Start or from the destructor.
    if (stopped_) {
        return;
    }
    stopped_ = true;
    stopping_ = true;
    serving_ = false;
    for (auto& group : groups_) {
        if (group->tcp) {
            group->tcp->Close();
        }
        if (group->udp) {
            group->udp->Close();
        }
    }
    for (Block& block : blocks_) {
        for (auto& handler : block.handlers) {
            handler->Stop();
        }
    }
    // The grace wait runs only if threads exist, since without them no query could finish. It
    // polls every 10 ms until no dispatcher has queries in flight, or 5 s pass.
    if (!threads_.empty()) {
        auto deadline = std::chrono::steady_clock::now() + k_shutdown_grace;
        auto busy = [this] {
            for (auto& group : groups_) {
                if (group->dispatcher && group->dispatcher->In_Flight() > 0) {
                    return true;
                }
            }
            return false;
        };
        while (busy() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    for (Services::Entry& entry : services_.Entries()) {
        entry.service->Stop();
    }
    io_.stop();
    Join_Threads();
}

const Plugin_Entry* Server::Find_Plugin(std::string_view name) const {
    for (const Plugin_Entry& entry : plugins_) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

Server_State Server::State() const {
    Server_State state;
    state.stopping = stopping_.load();
    state.serving = serving_.load();
    for (const Block& block : blocks_) {
        for (const auto& handler : block.handlers) {
            // While not serving, every handler is listed; once serving, only those not Ready are.
            if (!state.serving || !handler->Ready()) {
                state.waiting.emplace_back(handler->Name());
            }
        }
    }
    return state;
}

void Server::Run_Threads() {
    for (unsigned i = 0; i < thread_count_; ++i) {
        // The work guard keeps run() from returning when idle. An exception escaping a handler is
        // logged and run() resumes, so a thread ends only after io_.stop().
        threads_.emplace_back([this] {
            auto guard = asio::make_work_guard(io_);
            for (;;) {
                try {
                    io_.run();
                    return;
                } catch (const std::exception& error) {
                    out_.Write(std::string("[ERROR] ") + error.what());
                }
            }
        });
    }
}

void Server::Join_Threads() {
    for (std::thread& thread : threads_) {
        // Threads that were already joined are skipped, and the list is cleared so a later
        // Run_Threads starts fresh.
        if (thread.joinable()) {
            thread.join();
        }
    }
    threads_.clear();
}

}  // namespace velkor::server
