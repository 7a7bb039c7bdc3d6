// The page fetch refuses an HTTPS server whose certificate no trusted authority signed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "dns_stub/dns_stub.h"
#include "net/page_fetch.h"

namespace velkor {
namespace {

// Accepts one TLS connection with a certificate for 127.0.0.1 from a throwaway authority and,
// should the handshake succeed, answers any request with 200 and a body.
class Untrusted_Https_Server {
  public:
    Untrusted_Https_Server() {
        const testing::Test_Pki pki = testing::Make_Test_Pki({"127.0.0.1"});
        context_ = SSL_CTX_new(TLS_server_method());
        BIO* cert = BIO_new_mem_buf(pki.cert_pem.data(), static_cast<int>(pki.cert_pem.size()));
        BIO* key = BIO_new_mem_buf(pki.key_pem.data(), static_cast<int>(pki.key_pem.size()));
        X509* x509 = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
        EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
        ready_ = x509 != nullptr && pkey != nullptr &&
                 SSL_CTX_use_certificate(context_, x509) == 1 &&
                 SSL_CTX_use_PrivateKey(context_, pkey) == 1;
        X509_free(x509);
        EVP_PKEY_free(pkey);
        BIO_free(cert);
        BIO_free(key);

        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ready_ = ready_ &&
                 bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(listener_, 4) == 0 &&
                 getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port_ = ntohs(address.sin_port);
        if (ready_) {
            thread_ = std::thread([this] { Serve_One(); });
        }
    }
    ~Untrusted_Https_Server() {
        if (thread_.joinable()) {
            thread_.join();
        }
        close(listener_);
        SSL_CTX_free(context_);
    }

    bool ready() const { return ready_; }
    bool answered() const { return answered_; }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    void Serve_One() {
        pollfd wait = {listener_, POLLIN, 0};
        if (poll(&wait, 1, 20000) != 1) {
            return;
        }
        const int connection = accept(listener_, nullptr, nullptr);
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, connection);
        if (SSL_accept(ssl) == 1) {
            char request[4096];
            SSL_read(ssl, request, sizeof request);
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
            SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            answered_ = true;
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        close(connection);
    }

    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    bool ready_ = false;
    std::atomic<bool> answered_ = false;
    std::thread thread_;
};

TEST(FetchPage, RefusesAnUntrustedCertificate) {
    Untrusted_Https_Server server;
    ASSERT_TRUE(server.ready());
    std::string address = server.Url();
    EXPECT_EQ(Fetch_Page(address), "");
    EXPECT_FALSE(server.answered());
}

}  // namespace
}  // namespace velkor
