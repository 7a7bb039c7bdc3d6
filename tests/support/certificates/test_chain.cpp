// Makes throwaway certificate chains with OpenSSL for loopback TLS tests.
#include "certificates/test_chain.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace velkor::testing {
namespace {

// Builds one extension from OpenSSL configuration text such as "critical,CA:TRUE", with issuer and
// subject set in the context for values that refer to them. It appends the extension last and
// frees the temporary, which X509_add_ext copies. Returns false when the text does not parse or
// adding fails.
bool Add_Extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    // There is no configuration database, so the text has to be complete in itself.
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) {
        return false;
    }
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// Stops at the first extension that fails and leaves the earlier ones on the certificate; callers
// then treat the whole certificate as failed.
bool Add_Extensions(X509* cert, X509* issuer, const Cert_Extensions& extensions) {
    for (const auto& [nid, value] : extensions) {
        if (!Add_Extension(cert, issuer, nid, value)) {
            return false;
        }
    }
    return true;
}

// Makes an unsigned certificate. Version value 2 means X.509 v3, because the field counts from
// zero. Validity runs from 3600 seconds ago to 7 × 24 × 3600 = 604800 seconds ahead. With no
// issuer, the issuer name is the certificate's own subject name, which makes it self-issued.
Cert_Ptr Make_Cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, long serial) {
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
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

// The memory BIO's data is not null-terminated, so it is copied by size. The BIO is freed here, so
// each To_Pem call leaves nothing to release.
std::string Bio_Text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

}  // namespace

// The authority gets serial 1 and is signed with its own key. The server certificate gets serial 2
// and is signed with the authority key. On failure, error names the step and the chain holds
// whatever parts were made, so callers check error before using any of them.
Test_Chain Make_Test_Chain(const Test_Chain_Request& request) {
    Test_Chain chain;
    chain.ca_key.reset(EVP_EC_gen("P-256"));
    chain.server_key.reset(EVP_EC_gen("P-256"));
    if (chain.ca_key) {
        chain.ca = Make_Cert(chain.ca_key.get(), request.issuer, nullptr, 1);
    }
    X509* ca = chain.ca.get();
    // A missing key or authority, a failed extension or a failed signature ends things here,
    // before the server certificate is tried. X509_sign comes after all extensions because the
    // signature covers them.
    if (!ca || !chain.server_key ||
        !Add_Extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE") ||
        !Add_Extensions(ca, ca, request.ca_extensions) ||
        X509_sign(ca, chain.ca_key.get(), EVP_sha256()) == 0) {
        chain.error = "cannot make the authority";
        return chain;
    }
    chain.cert = Make_Cert(chain.server_key.get(), request.subject, ca, 2);
    X509* cert = chain.cert.get();
    if (!cert || !Add_Extension(cert, ca, NID_basic_constraints, "CA:FALSE") ||
        !Add_Extensions(cert, ca, request.server_extensions) ||
        (!request.alt_names.empty() &&
         !Add_Extension(cert, ca, NID_subject_alt_name, request.alt_names)) ||
        X509_sign(cert, chain.ca_key.get(), EVP_sha256()) == 0) {
        chain.error = "cannot make the server certificate";
    }
    return chain;
}

std::string To_Pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    return Bio_Text(bio);
}

std::string To_Pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return Bio_Text(bio);
}

}  // namespace velkor::testing
