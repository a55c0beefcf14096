#pragma once
// Path strings as the platform's NSString path methods treat them: "/" is the
// only separator, repeated slashes count as one, a trailing slash is ignored
// (except for the root "/"), and a name that starts with a dot has no extension
// unless it has a second dot (".tiff" has none, ".a.tiff" has "tiff").
#include <string>
#include <string_view>
#include <vector>

namespace ns::strings {

// "/tmp/scratch.tiff" -> "scratch.tiff"; "/tmp/" -> "tmp"; "/" -> "/"; "" -> "".
std::string lastPathComponent(std::string_view path);
// "/tmp/scratch.tiff" -> "/tmp"; "/tmp/" -> "/"; "scratch" -> ""; "/" -> "/".
std::string deletingLastPathComponent(std::string_view path);
// "a.b.c" -> "c"; ".tiff" -> ""; "/tmp/" -> ""; "scratch.bundle/" -> "bundle".
std::string pathExtension(std::string_view path);
// "a.b.c" -> "a.b"; "/tmp/" -> "/tmp"; ".tiff" -> ".tiff"; "scratch..tiff" -> "scratch.".
std::string deletingPathExtension(std::string_view path);
// "/tmp" + "x" -> "/tmp/x"; "/tmp/" + "/x/" -> "/tmp/x"; "" + "x" -> "x".
std::string appendingPathComponent(std::string_view path, std::string_view component);
// "/tmp/scratch.old" + "tiff" -> "/tmp/scratch.old.tiff"; "/tmp/" + "tiff" ->
// "/tmp.tiff". The root, the empty path and an empty extension give the path
// unchanged (the platform answers nil there).
std::string appendingPathExtension(std::string_view path, std::string_view extension);
// "/tmp/scratch" -> {"/", "tmp", "scratch"}; "tmp/" -> {"tmp", "/"}; "" -> {}.
std::vector<std::string> pathComponents(std::string_view path);
// The inverse of pathComponents: {"/", "tmp", "x"} -> "/tmp/x".
std::string pathWithComponents(const std::vector<std::string>& components);
// "~" and "~/..." with $HOME, "~user/..." with that user's home.
std::string expandingTildeInPath(std::string_view path);
// The home folder prefix replaced by "~".
std::string abbreviatingWithTildeInPath(std::string_view path);
// Tilde expanded, "//" and "/./" reduced, trailing slash removed and, in
// absolute paths only, ".." taken away with the component before it. Symbolic
// links are not followed.
std::string standardizingPath(std::string_view path);
// Starts with "/" or "~".
bool isAbsolutePath(std::string_view path);

} // namespace ns::strings
