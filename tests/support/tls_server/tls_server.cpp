// A TLS server on loopback for tests: a throwaway authority, a server certificate with the
// names a test needs, and one answer per connection (or silence).
#include "tls_server/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "certificates/test_chain.h"

namespace velkor::testing {

Tls_Server::Tls_Server(std::string address, std::uint16_t port, Tls_Certificate_Names names,
                       Mode mode)
    : mode_(mode) {
    // OpenSSL writes with write(2): a client that hung up must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    Test_Chain_Request request;
    request.issuer = names.issuer;
    request.subject = names.subject;
    for (const std::string& name : names.dns_names) {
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
    if (context == nullptr || SSL_CTX_use_certificate(context, cert) != 1 ||
        SSL_CTX_use_PrivateKey(context, chain.server_key.get()) != 1 ||
        SSL_CTX_add1_chain_cert(context, ca) != 1) {
        error_ = "cannot set up the TLS context";
        return;
    }

    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bind_address{};
    bind_address.sin_family = AF_INET;
    bind_address.sin_port = htons(port);
    socklen_t length = sizeof bind_address;
    if (inet_pton(AF_INET, address.c_str(), &bind_address.sin_addr) != 1 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&bind_address), sizeof bind_address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&bind_address), &length) != 0) {
        error_ = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
                 std::strerror(errno);
        return;
    }
    port_ = ntohs(bind_address.sin_port);
    wake_ = eventfd(0, EFD_CLOEXEC);
    acceptor_ = std::thread([this] { Accept_Loop(); });
}

Tls_Server::~Tls_Server() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int socket : open_sockets_) {
            shutdown(socket, SHUT_RDWR);
        }
    }
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
    if (listener_ >= 0) {
        close(listener_);
    }
    if (wake_ >= 0) {
        close(wake_);
    }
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
    return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

void Tls_Server::Accept_Loop() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (waits[1].revents != 0) {
            return;
        }
        if ((waits[0].revents & POLLIN) == 0) {
            continue;
        }
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) {
            close(connection);
            return;
        }
        ++connections_;
        open_sockets_.push_back(connection);
        threads_.emplace_back([this, connection] { Serve(connection); });
        changed_.notify_all();
    }
}

void Tls_Server::Serve(int connection) {
    if (mode_ == Mode::Silent) {
        pollfd wait = {wake_, POLLIN, 0};
        poll(&wait, 1, -1);
    } else {
        timeval limit{10, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
        SSL_set_fd(ssl, connection);
        if (SSL_accept(ssl) == 1) {
            {
                std::lock_guard lock(mutex_);
                ++handshakes_;
                changed_.notify_all();
            }
            char request[4096];
            SSL_read(ssl, request, sizeof request);
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ERR_clear_error();
    }
    std::lock_guard lock(mutex_);
    open_sockets_.erase(std::find(open_sockets_.begin(), open_sockets_.end(), connection));
    close(connection);
}

}  // namespace velkor::testing
