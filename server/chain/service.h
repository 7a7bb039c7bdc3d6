// Components that run beside the query chains (the readiness page): what they get from the
// server, and how setup hands them over.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkor::server {

// The server as a service sees it.
struct Server_State {
    bool serving = false;   // every DNS listener is open
    bool stopping = false;  // shutdown has begun
    // The handlers that cannot serve yet (every handler while not serving), by name.
    std::vector<std::string> waiting;
};

class Server_Status {
  public:
    virtual ~Server_Status() = default;
    // Thread-safe.
    virtual Server_State State() const = 0;
};

class Service {
  public:
    virtual ~Service() = default;
    // Called before the plugins start and the DNS sockets open, before the io_context runs:
    // bind sockets here. The error text (without "plugin/NAME: ") on failure.
    virtual std::optional<std::string> Open() { return std::nullopt; }
    // The io_context runs: start serving.
    virtual void Start() {}
    // At shutdown, once the DNS listeners are closed and the queries in flight answered.
    virtual void Stop() {}
};

// The services of the whole configuration, in the order setup added them.
class Services {
  public:
    struct Entry {
        std::string key;
        std::string plugin;  // the directive that added it, for error lines
        std::shared_ptr<Service> service;
    };
    // Adds `service` unless one was added under `key` already (several server blocks naming
    // the same readiness address share one page): false then.
    bool Add(std::string key, std::string plugin, std::shared_ptr<Service> service) {
        for (const Entry& entry : entries_) {
            if (entry.key == key) {
                return false;
            }
        }
        entries_.push_back({std::move(key), std::move(plugin), std::move(service)});
        return true;
    }
    std::vector<Entry>& Entries() { return entries_; }

  private:
    std::vector<Entry> entries_;
};

}  // namespace velkor::server
