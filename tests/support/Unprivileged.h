#pragma once
// Permission bits do not bind root, so checks of them run as an unprivileged user:
// as root, in a child process that took the identity of "nobody", in a fresh
// folder that user owns; as anyone else, here, in a temporary folder.
#include <functional>
#include <string>

namespace support {

// Runs body(folder) as described above. Failures of gtest assertions inside the body
// fail the calling test. False (and a skip message in why) when root could not find
// or take an unprivileged identity.
bool runUnprivileged(const std::function<void(const std::string& folder)>& body, std::string* why = nullptr);

} // namespace support
