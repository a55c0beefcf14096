#pragma once
// Pieces of HTTP/1.1 that a server needs: the reason phrase of a status and a
// Range header measured against a body.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace ns::http {

// "Not Found" for 404; a status without a name reads "OK" below 400, "Error" from 400.
const char* reasonPhrase(int status);

// A single "bytes=a-b", "bytes=a-" or "bytes=-n" range against size, as its first
// and last byte. nullopt when absent, malformed or more than one range (the
// whole body is sent); {-1, -1} when it cannot be satisfied.
std::optional<std::pair<std::int64_t, std::int64_t>> parseByteRange(std::string_view header, std::int64_t size);

} // namespace ns::http
