#pragma once
// Percent escapes of URL text, over the UTF-8 bytes of a string. Escapes are
// written with upper-case hex digits ("%C3%BC").
#include <optional>
#include <string>
#include <string_view>

#include "foundation/CharacterSet.h"

namespace ns::strings {

// The strict form: only the RFC 3986 unreserved characters A-Z a-z 0-9 - . _ ~
// stay; every other byte is escaped (a query value, a form field, a path
// segment that may hold "/").
std::string percentEncode(std::string_view s);

// The platform's stringByAddingPercentEscapesUsingEncoding: (UTF-8), which
// escapes only what may never appear in a URL. Kept as they are: A-Z a-z 0-9
// and ! $ & ' ( ) * + , - . / : ; = ? @ _ ~. Escaped: controls, space,
// " # % < > [ \ ] ^ ` { | }, DEL and every non-ASCII byte. Note that "%"
// itself is escaped, so text that is already escaped gets escaped twice.
std::string addingPercentEscapes(std::string_view s);

// Every byte escaped except A-Z a-z 0-9 and the bytes of kept.
std::string percentEncodeKeeping(std::string_view s, std::string_view kept);

// The platform's stringByAddingPercentEncodingWithAllowedCharacters:. Code
// points of the set stay; the UTF-8 bytes of all others are escaped.
std::string addingPercentEncoding(std::string_view s, const CharacterSet& allowed);

// Every "%XY" replaced by its byte. nullopt, as the platform answers nil, for a
// "%" without two hex digits after it and for escapes that do not decode to
// valid UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view s);
// The platform's stringByReplacingPercentEscapesUsingEncoding: (the same rules).
inline std::optional<std::string> replacingPercentEscapes(std::string_view s) { return removingPercentEncoding(s); }

// For application/x-www-form-urlencoded bodies: "+" also reads as a space.
std::optional<std::string> removingFormEncoding(std::string_view s);

// The lenient form, for bytes as received (request paths, query values, header
// parameters): every well-formed "%XY" replaced by its byte, malformed escapes
// kept as they are, no UTF-8 check. With plusIsSpace "+" reads as a space.
std::string percentDecode(std::string_view s, bool plusIsSpace = false);

} // namespace ns::strings
