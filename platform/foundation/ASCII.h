#pragma once
// Byte-wise helpers for protocol text (header names and values, schemes, hosts,
// SQL names): only the ASCII letters fold, every other byte stays as it is, so
// no locale or Unicode rule applies.
#include <string>
#include <string_view>

namespace ns::ascii {

inline char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowercased(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = toLower(c);
    return out;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toLower(a[i]) != toLower(b[i])) return false;
    return true;
}

// s without the characters of chars at either end.
inline std::string trimmed(std::string_view s, std::string_view chars = " \t\r\n") {
    std::size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return std::string();
    std::size_t e = s.find_last_not_of(chars);
    return std::string(s.substr(b, e - b + 1));
}

// 0 to 15 for a hexadecimal digit of either case, -1 for any other byte.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace ns::ascii
