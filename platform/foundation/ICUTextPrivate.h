#pragma once
// Inside the foundation only: UTF-8 text to and from ICU's strings.
#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ns {

inline icu::UnicodeString toICU(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

inline std::string fromICU(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

} // namespace ns
