// A throwaway certificate authority and a server certificate it signed, for loopback TLS tests.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velkor::testing {

struct Key_Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct Cert_Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key_Ptr = std::unique_ptr<EVP_PKEY, Key_Free>;
using Cert_Ptr = std::unique_ptr<X509, Cert_Free>;

// Certificate extensions as (NID, configuration text), e.g. {NID_key_usage, "keyCertSign"}.
using Cert_Extensions = std::vector<std::pair<int, std::string>>;

struct Test_Chain_Request {
    std::string issuer;     // common name of the authority
    std::string subject;    // common name of the server certificate
    std::string alt_names;  // subjectAltName text ("DNS:a,IP:1.2.3.4"); none when empty
    // Added after basicConstraints (and before subjectAltName) to each certificate.
    Cert_Extensions ca_extensions;
    Cert_Extensions server_extensions;
};

struct Test_Chain {
    Key_Ptr ca_key;
    Cert_Ptr ca;
    Key_Ptr server_key;
    Cert_Ptr cert;
    std::string error;  // empty on success; otherwise which step failed
};

// Fresh P-256 keys, a self-signed authority and a server certificate it signed, valid from an
// hour ago for a week.
Test_Chain Make_Test_Chain(const Test_Chain_Request& request);

std::string To_Pem(X509* cert);
std::string To_Pem(EVP_PKEY* key);

}  // namespace velkor::testing
