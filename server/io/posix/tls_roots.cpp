// Trusted roots on Linux: OpenSSL's default paths.
#include "io/tls_roots.h"

namespace velkor::server {

int Load_System_Roots(SSL_CTX* context) {
    SSL_CTX_set_default_verify_paths(context);
    return 0;
}

}  // namespace velkor::server
