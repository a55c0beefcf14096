#pragma once
// Percent decoding and confinement of request paths to a served folder.
#include <optional>
#include <string>

namespace net {

// Decodes %XX escapes once; with plusIsSpace (form values) '+' becomes ' '.
// Malformed escapes are kept as they are.
std::string percentDecode(const std::string& text, bool plusIsSpace = false);
// Escapes every byte outside the unreserved set and '/'.
std::string percentEncodePath(const std::string& path);

// The file that a request path names under root, or nothing when it would lie
// outside root. The path is cut at '?' or '#', percent-decoded once (so "%2e%2e"
// and "%2f" count as ".." and "/"), "." and ".." are resolved (a ".." above the
// root refuses the path), NUL bytes refuse it, and when the file (or its nearest
// existing parent) exists, symbolic links are resolved and must stay under root.
// The answer has no "//", no trailing "/", and is root itself for "/".
std::optional<std::string> resolvePathUnderRoot(const std::string& root, const std::string& uriPath);

} // namespace net
