// The certificate authorities the system trusts, for verifying DNS-over-TLS upstreams.
#pragma once

#include <openssl/ssl.h>

namespace velkor::server {

// Loads the system's trusted roots into `context`'s store: OpenSSL's default paths (which
// honour SSL_CERT_FILE and SSL_CERT_DIR) on both systems, and on Windows also the roots of the
// system certificate store, which OpenSSL does not read by itself. The number of roots taken
// from the system store (0 on Linux).
int Load_System_Roots(SSL_CTX* context);

}  // namespace velkor::server
