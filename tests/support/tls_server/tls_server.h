// A real TLS server on a loopback address, with a certificate chain made for the test.
//
//   velkor::testing::Tls_Server server("127.11.0.20", 443,
//                                      {.subject = "www.example.test",
//                                       .dns_names = {"*.example.test"}});
//   ASSERT_EQ(server.error(), "");
//   ... connect, request ...
//   server.Connections()            // TCP connections accepted so far
//
// The chain sent is the server certificate, then the authority that signed it (subject
// `issuer`). A completed handshake gets one read of the request and a 200 answer with body
// "ok". In `Silent` mode connections are accepted and then left without a byte, so the
// handshake never completes. The destructor stops everything.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "delay_network/connection_threads.h"

namespace velkor::testing {

struct Tls_Certificate_Names {
    std::string subject = "localhost";             // common name of the server certificate
    std::vector<std::string> dns_names;            // subject alternative names (DNS), may be empty
    std::string issuer = "Velkor Test Authority";  // common name of the signing authority
};

class Tls_Server {
  public:
    enum class Mode { Answer, Silent };

    // Listens on `address` at `port` (0: an ephemeral one). error() says why when it cannot.
    Tls_Server(std::string address, std::uint16_t port, Tls_Certificate_Names names,
               Mode mode = Mode::Answer);
    ~Tls_Server();
    Tls_Server(const Tls_Server&) = delete;
    Tls_Server& operator=(const Tls_Server&) = delete;

    const std::string& error() const { return error_; }
    std::uint16_t Port() const { return port_; }
    int Connections() const;
    // Completed handshakes.
    int Handshakes() const;
    bool Wait_For_Connections(int count, std::chrono::milliseconds timeout) const;

  private:
    void Serve(int connection);

    std::string error_;
    Mode mode_;
    std::uint16_t port_ = 0;
    void* context_ = nullptr;  // SSL_CTX

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int connections_ = 0;
    int handshakes_ = 0;
    delay_network::Connection_Threads listener_;  // last: stopped before what its threads use
};

}  // namespace velkor::testing
