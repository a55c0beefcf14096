#include "foundation/IDNA.h"

#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "foundation/Strings.h"

namespace ns {

namespace {

bool isASCII(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

Error idnaError(int rc, const std::string& domain) {
    Value info;
    info[LocalizedDescriptionKey] = std::string("The domain name cannot be converted: ") + idn2_strerror(rc);
    info["NSErrorFailingDomainKey"] = strings::sanitizedUTF8(domain);
    return Error(IDNAErrorDomain, rc, info);
}

struct FreeIDN {
    void operator()(char* p) const { idn2_free(p); }
};

} // namespace

std::optional<std::string> IDNA::toASCII(const std::string& domain, Error* error) {
    if (isASCII(domain)) return domain;
    if (!strings::isValidUTF8(domain)) {
        setError(error, idnaError(IDN2_ENCODING_ERROR, domain));
        return std::nullopt;
    }
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    // Some names are only valid under the transitional mapping (as older encoders did).
    if (rc != IDN2_OK) {
        if (out) idn2_free(out);
        out = nullptr;
        int rc2 = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
        if (rc2 == IDN2_OK) rc = rc2;
    }
    std::unique_ptr<char, FreeIDN> guard(out);
    if (rc != IDN2_OK || !out) {
        setError(error, idnaError(rc, domain));
        return std::nullopt;
    }
    return std::string(out);
}

std::optional<std::string> IDNA::toUnicode(const std::string& domain, Error* error) {
    if (!strings::isValidUTF8(domain)) {
        setError(error, idnaError(IDN2_ENCODING_ERROR, domain));
        return std::nullopt;
    }
    // Names without encoded labels stay as they are.
    std::string lower = strings::lowercase(domain);
    if (lower.rfind("xn--", 0) != 0 && lower.find(".xn--") == std::string::npos) return domain;
    char* out = nullptr;
    int rc = idn2_to_unicode_8z8z(lower.c_str(), &out, 0);
    std::unique_ptr<char, FreeIDN> guard(out);
    if (rc != IDN2_OK || !out) {
        setError(error, idnaError(rc, domain));
        return std::nullopt;
    }
    std::string result(out);
    // Decoding must round-trip: a label that decodes to something that does not
    // encode back the same is not a valid name.
    auto back = toASCII(result);
    if (!back || strings::lowercase(*back) != lower) {
        setError(error, idnaError(IDN2_PUNYCODE_BAD_INPUT, domain));
        return std::nullopt;
    }
    return result;
}

} // namespace ns
