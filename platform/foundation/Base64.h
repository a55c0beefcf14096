#pragma once
// Base64 of bytes (the platform's base64EncodedStringWithOptions: and
// initWithBase64EncodedString:options:).
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace ns {

class Base64 {
public:
    // The platform's encoding options, with its values.
    enum EncodingOptions : unsigned {
        Encoding64CharacterLineLength = 1,
        Encoding76CharacterLineLength = 2,
        EncodingEndLineWithCarriageReturn = 16,
        EncodingEndLineWithLineFeed = 32,
    };
    enum DecodingOptions : unsigned {
        // Skip every character outside the alphabet instead of failing.
        DecodingIgnoreUnknownCharacters = 1,
    };

    // With a line length, lines end in CR LF unless one of the end-line options says otherwise.
    static std::string encode(const void* data, std::size_t size, unsigned options = 0);
    static std::string encode(const Bytes& data, unsigned options = 0) { return encode(data.data(), data.size(), options); }
    static std::string encode(std::string_view data, unsigned options = 0) { return encode(data.data(), data.size(), options); }

    // White space is skipped; "=" padding may be left off. nullopt for any other
    // character outside the alphabet (unless ignored), for data after the
    // padding and for a lone trailing character.
    static std::optional<Bytes> decode(std::string_view text, unsigned options = 0);
    static std::optional<std::string> decodeToString(std::string_view text, unsigned options = 0);
};

} // namespace ns
