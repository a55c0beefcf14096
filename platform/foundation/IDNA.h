#pragma once
// Internationalized domain names (IDNA 2008 with the UTS #46 mapping, libidn2):
// "bücher.example" <-> "xn--bcher-kva.example". Labels that cannot be encoded
// or decoded give nullopt and an error, never a crash.
#include <optional>
#include <string>

#include "foundation/Error.h"

namespace ns {

inline constexpr const char* IDNAErrorDomain = "TrovaneIDNAErrorDomain";

class IDNA {
public:
    // ASCII names pass unchanged; others are mapped (lower case, NFC) and encoded label by label.
    static std::optional<std::string> toASCII(const std::string& domain, Error* error = nullptr);
    // "xn--" labels decoded; other labels unchanged.
    static std::optional<std::string> toUnicode(const std::string& domain, Error* error = nullptr);
};

} // namespace ns
