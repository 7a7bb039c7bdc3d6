// Caps the DNS TCP connections of the whole server: at the cap, a new client takes the place
// of the connection idle the longest; when every connection is busy, the new one is closed.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace velkor::server {

class Tcp_Session;

class Tcp_Client_Limit {
  public:
    explicit Tcp_Client_Limit(std::size_t max_clients);
    // Makes room for `session` and counts it; false when there is none (close it then).
    // Thread-safe.
    bool Admit(const std::shared_ptr<Tcp_Session>& session);
    std::size_t Max_Clients() const { return max_clients_; }

  private:
    std::size_t max_clients_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Tcp_Session>> sessions_;
};

// How many TCP clients a server with `descriptor_limit` open files may serve at once: a
// quarter of the descriptors (the rest stay for upstream sockets, files and UDP), at most 1000.
std::size_t Tcp_Client_Cap(std::size_t descriptor_limit);

}  // namespace velkor::server
