#pragma once
// AES block encryption over OpenSSL: ECB and CBC, with PKCS#7 padding or with
// none (the data must then be whole 16-byte blocks; zero padding is the
// caller's). The key length picks AES-128, -192 or -256 (16, 24, 32 bytes).
// Failures (bad key or IV length, partial blocks without padding, a wrong
// padding on decryption) give nullopt and an error; keys are never logged.
#include <optional>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace ns {

inline constexpr const char* AESErrorDomain = "TrovaneAESErrorDomain";

class AES {
public:
    enum class Mode { ECB, CBC };
    enum ErrorCode : std::int64_t {
        KeySizeError = 1,
        IVSizeError = 2,
        AlignmentError = 3,
        DecodeError = 4,
        InternalError = 5,
    };
    static constexpr std::size_t kBlockSize = 16;

    // iv: 16 bytes for CBC, ignored (may be empty) for ECB.
    static std::optional<Bytes> encrypt(Mode mode, const Bytes& key, const Bytes& iv, const Bytes& data,
                                        bool pkcs7Padding, Error* error = nullptr);
    static std::optional<Bytes> decrypt(Mode mode, const Bytes& key, const Bytes& iv, const Bytes& data,
                                        bool pkcs7Padding, Error* error = nullptr);

    static std::optional<Bytes> encryptECB(const Bytes& key, const Bytes& data, bool pkcs7Padding, Error* error = nullptr) {
        return encrypt(Mode::ECB, key, {}, data, pkcs7Padding, error);
    }
    static std::optional<Bytes> decryptECB(const Bytes& key, const Bytes& data, bool pkcs7Padding, Error* error = nullptr) {
        return decrypt(Mode::ECB, key, {}, data, pkcs7Padding, error);
    }
    static std::optional<Bytes> encryptCBC(const Bytes& key, const Bytes& iv, const Bytes& data, bool pkcs7Padding,
                                           Error* error = nullptr) {
        return encrypt(Mode::CBC, key, iv, data, pkcs7Padding, error);
    }
    static std::optional<Bytes> decryptCBC(const Bytes& key, const Bytes& iv, const Bytes& data, bool pkcs7Padding,
                                           Error* error = nullptr) {
        return decrypt(Mode::CBC, key, iv, data, pkcs7Padding, error);
    }
};

} // namespace ns
