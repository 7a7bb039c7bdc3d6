// Throwaway certificate authority and server certificate for DNS-over-TLS tests.
#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

#include "dns_stub/dns_stub.h"

namespace velkor::testing {
namespace {

struct Key_Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct Cert_Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key_Ptr = std::unique_ptr<EVP_PKEY, Key_Free>;
using Cert_Ptr = std::unique_ptr<X509, Cert_Free>;

bool Add_Extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) {
        return false;
    }
    bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

Cert_Ptr Make_Cert(EVP_PKEY* key, const std::string& common_name, X509* issuer,
                   EVP_PKEY* issuer_key, long serial) {
    Cert_Ptr cert(X509_new());
    if (!cert) {
        return nullptr;
    }
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    (void)issuer_key;
    return cert;
}

std::string To_Pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string To_Pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

bool Is_Ip(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

Test_Pki Make_Test_Pki(const std::vector<std::string>& names) {
    Key_Ptr ca_key(EVP_EC_gen("P-256"));
    Key_Ptr server_key(EVP_EC_gen("P-256"));
    if (!ca_key || !server_key) {
        return {};
    }
    Cert_Ptr ca = Make_Cert(ca_key.get(), "Velkor Test CA", nullptr, nullptr, 1);
    if (!ca || !Add_Extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !Add_Extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !Add_Extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) {
        return {};
    }

    std::string alt_names;
    for (const std::string& name : names) {
        if (!alt_names.empty()) {
            alt_names += ',';
        }
        alt_names += Is_Ip(name) ? "IP:" : "DNS:";
        alt_names += name;
    }
    std::string common_name = names.empty() ? "localhost" : names.front();
    Cert_Ptr cert = Make_Cert(server_key.get(), common_name, ca.get(), ca_key.get(), 2);
    if (!cert || !Add_Extension(cert.get(), ca.get(), NID_basic_constraints, "CA:FALSE") ||
        !Add_Extension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
        !Add_Extension(cert.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        !Add_Extension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
        (!alt_names.empty() &&
         !Add_Extension(cert.get(), ca.get(), NID_subject_alt_name, alt_names)) ||
        X509_sign(cert.get(), ca_key.get(), EVP_sha256()) == 0) {
        return {};
    }
    return {To_Pem(ca.get()), To_Pem(cert.get()), To_Pem(server_key.get())};
}

}  // namespace velkor::testing
