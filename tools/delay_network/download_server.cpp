// The download server: one thread per connection, zeros sent in 64 KiB blocks.
#include "delay_network/download_server.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>

namespace velkor::delay_network {

namespace {

// A throwaway self-signed certificate for `name`: the speed test does not verify the peer,
// but libcurl still checks that the certificate names the host.
SSL_CTX* Make_Tls_Context(const std::string& name) {
    // The key is EC P-256. `ready` holds only when the context, key and certificate were all
    // allocated, and each later step feeds into it, so one failure turns the whole result into
    // nullptr.
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    bool ready = context != nullptr && key != nullptr && certificate != nullptr;
    if (ready) {
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        // Validity runs from an hour before now to a day after, so a client whose clock is a
        // little behind still sees a valid certificate.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* subject = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
        // Setting the issuer to the subject makes the certificate self-signed.
        X509_set_issuer_name(certificate, subject);
        X509_EXTENSION* alt_names =
            X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, ("DNS:" + name).c_str());
        ready = alt_names != nullptr && X509_add_ext(certificate, alt_names, -1) == 1;
        // X509_add_ext keeps its own copy, so the extension is freed here whether or not adding it
        // worked.
        X509_EXTENSION_free(alt_names);
        ready = ready && X509_sign(certificate, key, EVP_sha256()) > 0 &&
                SSL_CTX_use_certificate(context, certificate) == 1 &&
                SSL_CTX_use_PrivateKey(context, key) == 1;
    }
    // These are freed on both paths: SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey take their
    // own references, so the context still holds them on success.
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!ready) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

}  // namespace

Download_Server::Download_Server(const std::string& address, std::uint16_t port,
                                 const std::string& tls_name, std::uint64_t body_bytes)
    : tls_(!tls_name.empty()), body_bytes_(body_bytes) {
    // Without a TLS name the server speaks plain HTTP. When the certificate cannot be made, the
    // listener is never started and error_ keeps the reason.
    if (tls_) {
        // OpenSSL writes with write(), which raises SIGPIPE when the client has gone.
        signal(SIGPIPE, SIG_IGN);
        context_ = Make_Tls_Context(tls_name);
        if (context_ == nullptr) {
            error_ = "cannot make a TLS certificate";
            return;
        }
    }
    // error_ takes whatever Start returns. Each accepted connection is handed to Serve on a thread
    // of the listener.
    error_ = listener_.Start(address, port, 64, [this](int connection) { Serve(connection); });
}

Download_Server::~Download_Server() {
    listener_.Stop();
    // The context is freed only after Stop, so no Serve thread can still be using it.
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::vector<std::string> Download_Server::Hosts() const {
    std::lock_guard lock(mutex_);
    return hosts_;
}

void Download_Server::Serve(int connection) {
    SSL* ssl = nullptr;
    if (tls_) {
        ssl = SSL_new(static_cast<SSL_CTX*>(context_));
        SSL_set_fd(ssl, connection);
        // After a failed handshake ssl becomes null, so receive and send_all fail at once. The
        // request loop then ends with nothing recorded and nothing sent.
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ssl = nullptr;
        }
    }
    auto receive = [&](char* buffer, int size) -> int {
        if (tls_) {
            return ssl == nullptr ? -1 : SSL_read(ssl, buffer, size);
        }
        return static_cast<int>(recv(connection, buffer, static_cast<std::size_t>(size), 0));
    };
    auto send_all = [&](const char* data, std::size_t size) -> bool {
        while (size > 0) {
            // Each write is capped at 64 KiB so the count fits the int that SSL_write and this
            // lambda use.
            const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 16));
            const int sent =
                tls_ ? (ssl == nullptr ? -1 : SSL_write(ssl, data, chunk))
                     : static_cast<int>(
                           send(connection, data, static_cast<std::size_t>(chunk), MSG_NOSIGNAL));
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    };

    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the headers, or until 64 KiB has arrived without one. A
    // client that closes earlier gets no reply and no Host entry.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const int got = receive(buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        request.append(buffer, static_cast<std::size_t>(got));
    }
    if (request.find("\r\n\r\n") != std::string::npos) {
        std::string host;
        std::string lower = request;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The lowercased copy is used only to find the header without regard to case. Because it
        // has the same length, `at` also indexes the original. The 7 skips "\r\nhost:", so
        // "\r\nHost:  a.test\r\n" yields "a.test".
        const std::size_t at = lower.find("\r\nhost:");
        if (at != std::string::npos) {
            const std::size_t start = request.find_first_not_of(' ', at + 7);
            host = request.substr(start, request.find("\r\n", start) - start);
        }
        {
            std::lock_guard lock(mutex_);
            // A request with no Host header is recorded as an empty string.
            hosts_.push_back(host);
        }
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Content-Length: " +
            std::to_string(body_bytes_) + "\r\nConnection: close\r\n\r\n";
        if (send_all(head.data(), head.size())) {
            // One read-only zero block is shared by every connection thread.
            static const std::vector<char> zeros(1 << 16, 0);
            std::uint64_t left = body_bytes_;
            while (left > 0) {
                const std::size_t block =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
                if (!send_all(zeros.data(), block)) {
                    break;
                }
                left -= block;
            }
        }
    }
    // TLS is shut down only when the handshake succeeded.
    if (ssl != nullptr) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
}

}  // namespace velkor::delay_network
