#include "foundation/PercentEscapes.h"

#include <array>

#include "foundation/ASCII.h"
#include "foundation/Strings.h"

namespace ns::strings {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void escapeByte(std::string& out, unsigned char b) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

using ByteTable = std::array<bool, 256>;

ByteTable table(const char* extra) {
    ByteTable t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    for (const char* p = extra; *p; ++p) t[static_cast<unsigned char>(*p)] = true;
    return t;
}

std::string escapeWith(std::string_view s, const ByteTable& keep) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (keep[b]) out += c;
        else escapeByte(out, b);
    }
    return out;
}

// Decodes escapes into out; strict refuses a malformed one (false), else it is kept.
bool unescapeInto(std::string& out, std::string_view s, bool plusIsSpace, bool strict) {
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            int hi = i + 2 < s.size() ? ascii::hexDigitValue(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? ascii::hexDigitValue(s[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi << 4 | lo);
                i += 2;
            } else if (strict) {
                return false;
            } else {
                out += c;
            }
        } else if (plusIsSpace && c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return true;
}

std::optional<std::string> unescape(std::string_view s, bool plusIsSpace) {
    std::string out;
    if (!unescapeInto(out, s, plusIsSpace, true) || !isValidUTF8(out)) return std::nullopt;
    return out;
}

} // namespace

std::string percentEncode(std::string_view s) {
    static const ByteTable keep = table("-._~");
    return escapeWith(s, keep);
}

std::string addingPercentEscapes(std::string_view s) {
    static const ByteTable keep = table("!$&'()*+,-./:;=?@_~");
    return escapeWith(s, keep);
}

std::string percentEncodeKeeping(std::string_view s, std::string_view kept) {
    ByteTable keep = table("");
    for (char c : kept) keep[static_cast<unsigned char>(c)] = true;
    return escapeWith(s, keep);
}

std::string addingPercentEncoding(std::string_view s, const CharacterSet& allowed) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (allowed.characterIsMember(b)) out += static_cast<char>(b);
            else escapeByte(out, b);
            ++i;
            continue;
        }
        // One whole character: kept when valid and allowed, else its bytes escaped.
        const std::size_t expected = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        std::size_t n = 1;
        while (n < expected && i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
        std::string_view ch = s.substr(i, n);
        std::u32string cps = isValidUTF8(ch) ? toUTF32(ch) : std::u32string();
        if (cps.size() == 1 && allowed.characterIsMember(cps[0])) {
            out.append(ch);
        } else {
            for (char c : ch) escapeByte(out, static_cast<unsigned char>(c));
        }
        i += n;
    }
    return out;
}

std::optional<std::string> removingPercentEncoding(std::string_view s) { return unescape(s, false); }

std::optional<std::string> removingFormEncoding(std::string_view s) { return unescape(s, true); }

std::string percentDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    unescapeInto(out, s, plusIsSpace, false);
    return out;
}

} // namespace ns::strings
