#include "foundation/KeyDerivation.h"

#include <openssl/evp.h>

#include <climits>

namespace ns {

std::optional<Bytes> KeyDerivation::PBKDF2(std::string_view password, const Bytes& salt, unsigned iterations,
                                           std::size_t keyLength, PRF prf, Error* error) {
    if (iterations == 0 || keyLength == 0 || iterations > INT_MAX || keyLength > INT_MAX) {
        setError(error, Error(KeyDerivationErrorDomain, ParameterError, std::string("The key derivation parameters are invalid.")));
        return std::nullopt;
    }
    Bytes out(keyLength);
    const EVP_MD* md = prf == PRF::HMACSHA1 ? EVP_sha1() : EVP_sha256();
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.empty() ? nullptr : salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), md, static_cast<int>(keyLength),
                          out.data()) != 1) {
        setError(error, Error(KeyDerivationErrorDomain, InternalError, std::string("The key could not be derived.")));
        return std::nullopt;
    }
    return out;
}

} // namespace ns
