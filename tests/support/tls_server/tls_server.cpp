// A TLS server on loopback for tests: a throwaway authority, a server certificate with the
// names a test needs, and one answer per connection (or silence).
#include "tls_server/tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <csignal>

#include <memory>

#include "certificates/test_chain.h"
#include "delay_network/connection_threads.h"

namespace velkor::testing {

// Builds the certificate chain, then the TLS context, then starts listening. Any failure stores a
// reason in error_ and returns early, which leaves port_ at 0 and starts no listener.
Tls_Server::Tls_Server(std::string address, std::uint16_t port, Tls_Certificate_Names names,
                       Mode mode)
    : mode_(mode) {
#ifdef SIGPIPE
    // OpenSSL writes with write(2): a client that hung up must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    Test_Chain_Request request;
    request.issuer = names.issuer;
    request.subject = names.subject;
    for (const std::string& name : names.dns_names) {
        // Joins the names into one alternative-name list, so {"a.test", "*.a.test"} gives
        // "DNS:a.test,DNS:*.a.test".
        request.alt_names += (request.alt_names.empty() ? "DNS:" : ",DNS:") + name;
    }
    const Test_Chain chain = Make_Test_Chain(request);
    if (!chain.error.empty()) {
        error_ = chain.error;
        return;
    }
    X509* cert = chain.cert.get();
    X509* ca = chain.ca.get();

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    context_ = context;
    // The authority is added as an extra chain certificate, so it is sent after the server
    // certificate.
    if (context == nullptr || SSL_CTX_use_certificate(context, cert) != 1 ||
        SSL_CTX_use_PrivateKey(context, chain.server_key.get()) != 1 ||
        SSL_CTX_add1_chain_cert(context, ca) != 1) {
        error_ = "cannot set up the TLS context";
        return;
    }

    // Each accepted connection is handed to Serve, and Start's result becomes error_. The port is
    // read back afterwards so that a request for port 0 reports the ephemeral port actually
    // chosen.
    error_ = listener_.Start(address, port, 16, [this](int connection) { Serve(connection); });
    port_ = listener_.Port();
}

// Stops the listener first so that no Serve call is still using the context when it is freed.
Tls_Server::~Tls_Server() {
    listener_.Stop();
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

int Tls_Server::Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

int Tls_Server::Handshakes() const {
    std::lock_guard lock(mutex_);
    return handshakes_;
}

bool Tls_Server::Wait_For_Connections(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Waits until connections_ reaches count or the timeout passes, and returns false on timeout.
    // Serve notifies after each change to the count.
    return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

void Tls_Server::Serve(int connection) {
    {
        std::lock_guard lock(mutex_);
        ++connections_;
        changed_.notify_all();
    }
    // Silent mode reads nothing and loops until the listener's stop descriptor wakes it, so the
    // client's handshake never gets an answer.
    if (mode_ == Mode::Silent) {
        while (delay_network::Wait_Readable_Or_Stop(listener_.Stop_Fd(), listener_.Stop_Fd()) !=
               delay_network::Wake::Stopped) {
        }
    } else {
        delay_network::Set_Receive_Timeout(connection, 10);
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
        SSL_set_fd(ssl, connection);
        if (SSL_accept(ssl) == 1) {
            {
                std::lock_guard lock(mutex_);
                ++handshakes_;
                changed_.notify_all();
            }
            char request[4096];
            // Reads once and ignores what the client sent, so every request gets the same answer.
            SSL_read(ssl, request, sizeof request);
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        // Clears this thread's OpenSSL error queue so a failed handshake leaves nothing behind for
        // later calls.
        ERR_clear_error();
    }
}

}  // namespace velkor::testing
