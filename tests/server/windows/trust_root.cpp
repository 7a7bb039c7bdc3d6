// Puts a test authority into the user's trusted roots of the Windows certificate store, or
// takes it out again, for windows_server_test:
//   trust_root add|remove <PEM file>
#include <windows.h>
// After windows.h:
#include <wincrypt.h>

#include <cstring>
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
    // The user's own registry store: what is removed through the system store's view of the
    // roots stays under Wine.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
    if (store == nullptr) {
        std::cerr << "trust_root: cannot open the user's root store\n";
        return 1;
    }
    bool done = false;
    if (action == "add") {
        done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    } else if (action == "remove") {
        // Every copy with the same encoding, compared byte for byte (Wine's CERT_FIND_EXISTING
        // finds none), gathered first: a store walked while it is changed may never end.
        std::vector<const CERT_CONTEXT*> doomed;
        const CERT_CONTEXT* entry = nullptr;
        while ((entry = CertEnumCertificatesInStore(store, entry)) != nullptr) {
            if (entry->cbCertEncoded == size &&
                std::memcmp(entry->pbCertEncoded, der.data(), size) == 0) {
                doomed.push_back(CertDuplicateCertificateContext(entry));
            }
        }
        done = true;
        for (const CERT_CONTEXT* copy : doomed) {
            done = CertDeleteCertificateFromStore(copy) && done;
        }
    }
    CertCloseStore(store, 0);
    if (!done) {
        std::cerr << "trust_root: " << action << " failed (" << GetLastError() << ")\n";
        return 1;
    }
    return 0;
}
