#pragma once
// A second run of this test binary in a child process, for tests that kill a
// process in the middle of its work and check what the next launch makes of it.
#include <sys/types.h>

#include <string>
#include <vector>

namespace support {

// Starts this binary with --gtest_filter=testCase, the given "NAME=value"
// entries added to the environment, and its output sent to /dev/null.
// The child's pid, or -1.
pid_t spawnTestChild(const std::string& testCase, const std::vector<std::string>& environment);
// SIGKILL, then waits for it; whether it ended by a signal.
bool killChild(pid_t pid);
// Runs this binary with --gtest_filter=testCase to its end, with the given
// "NAME=value" entries in place of the environment's own of those names (the
// dynamic loader's among them); its exit status (-1 when it did not exit),
// its output and error output into output.
int runTestChild(const std::string& testCase, const std::vector<std::string>& environment, std::string& output);

// Whether a tool (xdotool, xclip, ...) is on PATH.
bool toolOnPath(const char* tool);
// Starts a tool, looked up on PATH, with its output and error output sent to
// /dev/null; its pid, or -1.
pid_t spawnQuietly(const std::vector<std::string>& args);

} // namespace support
