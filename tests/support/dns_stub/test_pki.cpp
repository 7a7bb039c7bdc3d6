// Throwaway certificate authority and server certificate for DNS-over-TLS tests.
#include <arpa/inet.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "certificates/test_chain.h"
#include "dns_stub/dns_stub.h"

namespace velkor::testing {
namespace {

// The 16-byte buffer fits an IPv6 address; inet_pton returns 1 only when the whole text is a valid
// literal of that family.
bool Is_Ip(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

Test_Pki Make_Test_Pki(const std::vector<std::string>& names) {
    Test_Chain_Request request;
    request.issuer = "Velkor Test CA";
    // With no names the subject falls back to "localhost" and the certificate carries no alt
    // names.
    request.subject = names.empty() ? "localhost" : names.front();
    for (const std::string& name : names) {
        if (!request.alt_names.empty()) {
            request.alt_names += ',';
        }
        request.alt_names += Is_Ip(name) ? "IP:" : "DNS:";
        request.alt_names += name;
    }
    request.ca_extensions = {{NID_key_usage, "critical,keyCertSign,cRLSign"},
                             {NID_subject_key_identifier, "hash"}};
    request.server_extensions = {{NID_ext_key_usage, "serverAuth"},
                                 {NID_subject_key_identifier, "hash"},
                                 {NID_authority_key_identifier, "keyid:always"}};
    Test_Chain chain = Make_Test_Chain(request);
    // Any failure yields all three texts empty, which is how callers detect it.
    if (!chain.error.empty()) {
        return {};
    }
    // Order matches Test_Pki's fields: CA, server certificate, private key.
    return {To_Pem(chain.ca.get()), To_Pem(chain.cert.get()), To_Pem(chain.server_key.get())};
}

}  // namespace velkor::testing
