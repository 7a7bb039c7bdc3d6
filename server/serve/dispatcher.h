// The message path: checks raw query bytes, builds the request, picks the server block by
// zone and runs its chain; hands the finished reply bytes to the transport.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/address.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chain/handler.h"
#include "dns/request.h"

namespace velkor::server {

// One zone served on a listener and the first handler of its block's chain.
struct Zone_Route {
    std::string zone;          // normalised
    Handler* chain = nullptr;  // null: the block has no handler (SERVFAIL)
};

// Receives the reply bytes; empty bytes mean "send nothing".
using Send_Reply = std::function<void(std::vector<std::uint8_t>)>;

class Dispatcher {
  public:
    Dispatcher(std::vector<Zone_Route> routes, asio::any_io_executor executor);

    // Serves one query. `send` is called once (maybe from another thread, maybe at once).
    void Handle(std::vector<std::uint8_t> wire, const asio::ip::address& client_address,
                std::uint16_t client_port, Transport transport, Send_Reply send);

    // Queries received and not yet answered.
    std::size_t In_Flight() const { return in_flight_->load(); }

  private:
    std::vector<Zone_Route> routes_;
    asio::any_io_executor executor_;
    std::shared_ptr<std::atomic<std::size_t>> in_flight_;
};

}  // namespace velkor::server
