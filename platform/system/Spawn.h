#pragma once
// Starts a program with its arguments as they are (no shell between), its
// input and output on /dev/null, and tells the main run loop when it ends.
#include <functional>
#include <string>
#include <vector>

namespace sys {

// The program's path when PATH holds it, else "".
std::string findProgram(const std::string& name);
// exitCode: the program's exit status, or -1 when it was killed.
// False (and no callback) when it could not be started.
bool spawnProgram(const std::vector<std::string>& argv, std::function<void(int exitCode)> done,
                  std::string* why = nullptr);

} // namespace sys
