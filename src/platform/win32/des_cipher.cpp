// DES-ECB through the Windows crypto API (the base cryptographic provider).
#include "platform/des_cipher.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <algorithm>

namespace velkor {

namespace {

// A key blob as CryptImportKey takes a plain key.
struct Des_Key_Blob {
    // Filled in as a plain key blob: a header naming DES, then the key length in bytes, then the
    // key bytes themselves.
    BLOBHEADER header;
    DWORD size;
    BYTE key[k_des_block_size];
};

class Provider {
  public:
    Provider() {
        // CRYPT_VERIFYCONTEXT asks for no key container, which is all that an imported session key
        // needs; a handle of 0 marks failure for every later check.
        if (!CryptAcquireContextW(&handle_, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
            handle_ = 0;
        }
    }
    ~Provider() {
        if (handle_ != 0) {
            CryptReleaseContext(handle_, 0);
        }
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    HCRYPTPROV get() const { return handle_; }

  private:
    HCRYPTPROV handle_ = 0;
};

class Key {
  public:
    // Imports the key as a plaintext blob. On any failure the handle stays 0, which Run_Des_Ecb
    // checks before it uses the key.
    Key(HCRYPTPROV provider, const Des_Key& key) {
        Des_Key_Blob blob{};
        blob.header.bType = PLAINTEXTKEYBLOB;
        blob.header.bVersion = CUR_BLOB_VERSION;
        blob.header.aiKeyAlg = CALG_DES;
        blob.size = k_des_block_size;
        std::copy(key.begin(), key.end(), blob.key);
        if (!CryptImportKey(provider, reinterpret_cast<const BYTE*>(&blob), sizeof blob, 0, 0,
                            &handle_)) {
            handle_ = 0;
            return;
        }
        // CryptoAPI block-cipher keys default to CBC, so ECB must be set explicitly or each block
        // would be chained to the one before it.
        DWORD mode = CRYPT_MODE_ECB;
        if (!CryptSetKeyParam(handle_, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0)) {
            CryptDestroyKey(handle_);
            handle_ = 0;
        }
        // Wipes the stack copy of the key bytes once the provider holds the key.
        SecureZeroMemory(&blob, sizeof blob);
    }
    ~Key() {
        if (handle_ != 0) {
            CryptDestroyKey(handle_);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HCRYPTKEY get() const { return handle_; }

  private:
    HCRYPTKEY handle_ = 0;
};

}  // namespace

bool Run_Des_Ecb(const Des_Key& key, std::span<const std::uint8_t> in,
                 std::vector<std::uint8_t>& out, bool encipher) {
    // Only whole blocks are accepted, since no padding is added or removed. The upper bound keeps
    // the length within a DWORD.
    if (in.empty() || in.size() % k_des_block_size != 0 || in.size() > 0x7FFFFFF0u) {
        return false;
    }
    const Provider provider;
    if (provider.get() == 0) {
        return false;
    }
    const Key des(provider.get(), key);
    if (des.get() == 0) {
        return false;
    }
    out.assign(in.begin(), in.end());
    DWORD length = static_cast<DWORD>(out.size());
    // Not the final piece: the API then neither adds nor strips padding.
    const BOOL done = encipher ? CryptEncrypt(des.get(), 0, FALSE, 0, out.data(), &length, length)
                               : CryptDecrypt(des.get(), 0, FALSE, 0, out.data(), &length);
    // Success needs the call to succeed and to give back exactly as many bytes as went in.
    return done && length == in.size();
}

}  // namespace velkor
