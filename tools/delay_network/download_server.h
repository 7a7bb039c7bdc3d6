// A download server for speed tests and benchmarks: every GET gets a body of zeros of a set
// length, streamed block by block, over HTTP or HTTPS (a self-signed certificate made at
// start). Records each request's Host header.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "delay_network/connection_threads.h"

namespace velkor::delay_network {

class Download_Server {
  public:
    // Listens on `address` (IPv4 or IPv6) at `port`, over HTTPS with a certificate for
    // `tls_name` unless it is empty; error() says why when it cannot.
    Download_Server(const std::string& address, std::uint16_t port, const std::string& tls_name,
                    std::uint64_t body_bytes);
    ~Download_Server();
    Download_Server(const Download_Server&) = delete;
    Download_Server& operator=(const Download_Server&) = delete;

    const std::string& error() const { return error_; }
    // The Host header of every request so far, in order.
    std::vector<std::string> Hosts() const;

  private:
    void Serve(int connection);

    std::string error_;
    bool tls_ = false;
    std::uint64_t body_bytes_ = 0;
    void* context_ = nullptr;  // SSL_CTX
    mutable std::mutex mutex_;
    std::vector<std::string> hosts_;
    Connection_Threads listener_;  // last: stopped before the members its threads use go
};

}  // namespace velkor::delay_network
