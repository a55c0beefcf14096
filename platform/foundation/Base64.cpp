#include "foundation/Base64.h"

namespace ns {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

std::string Base64::encode(const void* data, std::size_t size, unsigned options) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4 + size / 32);
    std::size_t lineLength = (options & Encoding64CharacterLineLength) ? 64 : (options & Encoding76CharacterLineLength) ? 76 : 0;
    std::string lineEnd;
    if (options & EncodingEndLineWithCarriageReturn) lineEnd += '\r';
    if (options & EncodingEndLineWithLineFeed) lineEnd += '\n';
    if (lineEnd.empty()) lineEnd = "\r\n";
    std::size_t column = 0;
    auto put = [&](char c) {
        if (lineLength && column == lineLength) {
            out += lineEnd;
            column = 0;
        }
        out += c;
        ++column;
    };
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    if (size - i == 1) {
        unsigned v = p[i] << 16;
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put('=');
        put('=');
    } else if (size - i == 2) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put('=');
    }
    return out;
}

std::optional<Bytes> Base64::decode(std::string_view text, unsigned options) {
    const bool ignoreUnknown = options & DecodingIgnoreUnknownCharacters;
    Bytes out;
    out.reserve(text.size() / 4 * 3 + 3);
    unsigned acc = 0;
    int count = 0;
    int padding = 0;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '=') {
            ++padding;
            continue;
        }
        int v = value(c);
        if (v < 0) {
            if (isSpace(c) || ignoreUnknown) continue;
            return std::nullopt;
        }
        // Data after padding.
        if (padding) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(v);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(acc >> 16));
            out.push_back(static_cast<std::uint8_t>(acc >> 8));
            out.push_back(static_cast<std::uint8_t>(acc));
            acc = 0;
            count = 0;
        }
    }
    if (count == 1) return std::nullopt;
    if (count == 2) {
        if (padding && padding != 2) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(acc >> 4));
    } else if (count == 3) {
        if (padding && padding != 1) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(acc >> 10));
        out.push_back(static_cast<std::uint8_t>(acc >> 2));
    } else if (padding) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> Base64::decodeToString(std::string_view text, unsigned options) {
    auto bytes = decode(text, options);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace ns
