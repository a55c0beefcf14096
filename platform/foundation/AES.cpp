#include "foundation/AES.h"

#include <openssl/evp.h>

#include <memory>

namespace ns {

namespace {

const EVP_CIPHER* cipher(AES::Mode mode, std::size_t keySize) {
    switch (keySize) {
    case 16: return mode == AES::Mode::ECB ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    case 24: return mode == AES::Mode::ECB ? EVP_aes_192_ecb() : EVP_aes_192_cbc();
    case 32: return mode == AES::Mode::ECB ? EVP_aes_256_ecb() : EVP_aes_256_cbc();
    default: return nullptr;
    }
}

Error aesError(AES::ErrorCode code, const char* what) { return Error(AESErrorDomain, code, std::string(what)); }

std::optional<Bytes> run(bool encrypt, AES::Mode mode, const Bytes& key, const Bytes& iv, const Bytes& data,
                         bool padding, Error* error) {
    const EVP_CIPHER* c = cipher(mode, key.size());
    if (!c) {
        setError(error, aesError(AES::KeySizeError, "The key must be 16, 24 or 32 bytes long."));
        return std::nullopt;
    }
    if (mode == AES::Mode::CBC && iv.size() != AES::kBlockSize) {
        setError(error, aesError(AES::IVSizeError, "The initialization vector must be 16 bytes long."));
        return std::nullopt;
    }
    if ((!padding || !encrypt) && data.size() % AES::kBlockSize != 0) {
        setError(error, aesError(AES::AlignmentError, "The data is not a whole number of 16-byte blocks."));
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), c, nullptr, key.data(), mode == AES::Mode::CBC ? iv.data() : nullptr,
                                  encrypt ? 1 : 0) != 1) {
        setError(error, aesError(AES::InternalError, "The cipher could not be set up."));
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    Bytes out(data.size() + AES::kBlockSize);
    int n1 = 0;
    int n2 = 0;
    if (!data.empty() && EVP_CipherUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1) {
        setError(error, aesError(AES::InternalError, "The data could not be processed."));
        return std::nullopt;
    }
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
        setError(error, encrypt ? aesError(AES::InternalError, "The data could not be processed.")
                                : aesError(AES::DecodeError, "The data is not validly padded (wrong key or damaged data)."));
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

} // namespace

std::optional<Bytes> AES::encrypt(Mode mode, const Bytes& key, const Bytes& iv, const Bytes& data, bool pkcs7Padding,
                                  Error* error) {
    return run(true, mode, key, iv, data, pkcs7Padding, error);
}

std::optional<Bytes> AES::decrypt(Mode mode, const Bytes& key, const Bytes& iv, const Bytes& data, bool pkcs7Padding,
                                  Error* error) {
    return run(false, mode, key, iv, data, pkcs7Padding, error);
}

} // namespace ns
