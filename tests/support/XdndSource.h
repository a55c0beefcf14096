#pragma once
// Drops files on an X window as a file manager would: the dragging side of the
// XDND protocol (version 5) with a text/uri-list.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace support {

// pump runs between waits (so that a window of this process handles its side).
// False with the reason when the window did not take the drop.
bool dropFilesOnWindow(const std::string& display, std::uint32_t window, const std::vector<std::string>& paths,
                       const std::function<void()>& pump, std::string* why = nullptr);
// The same with the list's entries as given (any address); false also when the
// window answered that it took nothing.
bool dropURIsOnWindow(const std::string& display, std::uint32_t window, const std::vector<std::string>& uris,
                      const std::function<void()>& pump, std::string* why = nullptr);

} // namespace support
