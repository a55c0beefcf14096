#pragma once
// Password-based key derivation (PBKDF2) over OpenSSL, for stored passcode
// digests and keys made from passwords.
#include <optional>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace ns {

inline constexpr const char* KeyDerivationErrorDomain = "TrovaneKeyDerivationErrorDomain";

class KeyDerivation {
public:
    enum class PRF { HMACSHA1, HMACSHA256 };
    enum ErrorCode : std::int64_t { ParameterError = 1, InternalError = 2 };
    // A sensible work factor for passcodes on this hardware.
    static constexpr unsigned kDefaultIterations = 100000;

    // nullopt and an error for zero iterations or an empty key length.
    static std::optional<Bytes> PBKDF2(std::string_view password, const Bytes& salt, unsigned iterations,
                                       std::size_t keyLength, PRF prf = PRF::HMACSHA256, Error* error = nullptr);
};

} // namespace ns
