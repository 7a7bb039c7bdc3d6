// DES-ECB through OpenSSL's libcrypto.
#include "platform/des_cipher.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace velkor {

namespace {

// DES lives in OpenSSL's legacy provider. It is loaded into a library context of our own:
// loading a provider into the default context would stop the default provider from loading
// implicitly there, and with it the TLS that libcurl does in the same process.
class Des_Context {
  public:
    Des_Context() {
        context_ = OSSL_LIB_CTX_new();
        if (context_ == nullptr) {
            return;
        }
        legacy_ = OSSL_PROVIDER_load(context_, "legacy");
        if (legacy_ != nullptr) {
            cipher_ = EVP_CIPHER_fetch(context_, "DES-ECB", nullptr);
        }
    }
    ~Des_Context() {
        EVP_CIPHER_free(cipher_);
        if (legacy_ != nullptr) {
            OSSL_PROVIDER_unload(legacy_);
        }
        OSSL_LIB_CTX_free(context_);
    }
    Des_Context(const Des_Context&) = delete;
    Des_Context& operator=(const Des_Context&) = delete;

    const EVP_CIPHER* cipher() const { return cipher_; }

  private:
    OSSL_LIB_CTX* context_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    EVP_CIPHER* cipher_ = nullptr;
};

const EVP_CIPHER* Des_Ecb() {
    static const Des_Context context;  // thread-safe one-time set-up
    return context.cipher();
}

}  // namespace

bool Run_Des_Ecb(const Des_Key& key, std::span<const std::uint8_t> in,
                 std::vector<std::uint8_t>& out, bool encipher) {
    const EVP_CIPHER* cipher = Des_Ecb();
    if (cipher == nullptr || in.size() % k_des_block_size != 0 || in.empty()) {
        return false;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    if (!context) {
        return false;
    }
    if (EVP_CipherInit_ex2(context.get(), cipher, key.data(), nullptr, encipher ? 1 : 0, nullptr) !=
            1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return false;
    }
    out.assign(in.size() + k_des_block_size, 0);
    int written = 0;
    int final_written = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, in.data(),
                         static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out.data() + written, &final_written) != 1) {
        return false;
    }
    out.resize(static_cast<std::size_t>(written + final_written));
    return out.size() == in.size();
}

}  // namespace velkor
