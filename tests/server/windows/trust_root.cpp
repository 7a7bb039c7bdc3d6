// Puts a test authority into the user's trusted roots of the Windows certificate store, or
// takes it out again, for windows_server_test:
//   trust_root add|remove <PEM file>
#include <windows.h>
// After windows.h:
#include <wincrypt.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: trust_root add|remove PEM\n";
        return 2;
    }
    const std::string action = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream pem;
    pem << in.rdbuf();
    const std::string text = pem.str();
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        std::cerr << "trust_root: no certificate in " << argv[2] << "\n";
        return 1;
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &size, nullptr, nullptr);
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
    if (store == nullptr) {
        std::cerr << "trust_root: cannot open the user's root store\n";
        return 1;
    }
    bool done = false;
    if (action == "add") {
        done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    } else if (action == "remove") {
        const CERT_CONTEXT* found =
            CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
        const CERT_CONTEXT* stored =
            found == nullptr ? nullptr
                             : CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                          CERT_FIND_EXISTING, found, nullptr);
        done = stored == nullptr || CertDeleteCertificateFromStore(stored);
        if (found != nullptr) {
            CertFreeCertificateContext(found);
        }
    }
    CertCloseStore(store, 0);
    if (!done) {
        std::cerr << "trust_root: " << action << " failed (" << GetLastError() << ")\n";
        return 1;
    }
    return 0;
}
