// Trusted roots on Windows: the "ROOT" system store (the user's view holds the machine's roots
// too), each certificate copied into OpenSSL's store.
#include "io/tls_roots.h"

#include <windows.h>
// After windows.h:
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/x509.h>

namespace velkor::server {

int Load_System_Roots(SSL_CTX* context) {
    SSL_CTX_set_default_verify_paths(context);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
    if (system == nullptr || store == nullptr) {
        return 0;
    }
    int loaded = 0;
    const CERT_CONTEXT* certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(system, certificate)) != nullptr) {
        if (certificate->dwCertEncodingType != X509_ASN_ENCODING) {
            continue;
        }
        const unsigned char* bytes = certificate->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &bytes, static_cast<long>(certificate->cbCertEncoded));
        if (x509 == nullptr) {
            continue;
        }
        // A root already there (from the default paths) is not an error.
        if (X509_STORE_add_cert(store, x509) == 1) {
            ++loaded;
        }
        X509_free(x509);
    }
    ERR_clear_error();
    CertCloseStore(system, 0);
    return loaded;
}

}  // namespace velkor::server
