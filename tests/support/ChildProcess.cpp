/*
 * Starts further runs of this same executable for one test case, or small helper programs, and
 * reports how they end. The path is read from the /proc/self/exe link, so this relies on Linux. A
 * pid from spawnTestChild goes to killChild, which also reaps it; runTestChild does its own
 * waiting. The argument and environment strings are built before the fork, so the child need not
 * allocate between fork and execve.
 */
#include "support/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/Container.h"
#include "foundation/FileManager.h"

extern char** environ;

namespace support {

pid_t spawnTestChild(const std::string& testCase, const std::vector<std::string>& environment) {
    std::string exe = ns::FileManager::defaultManager().destinationOfSymbolicLinkAtPath("/proc/self/exe").value_or("");
    if (exe.empty()) return -1;
    std::string filter = "--gtest_filter=" + testCase;
    std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
    std::vector<std::string> envStrings = environment;
    // The child is killed before it can clean up: its temporary folders go
    // inside ours, which is removed when this test ends.
    std::string tmp = ns::Container::baseDirectory() + "/tmp/child";
    ns::FileManager::defaultManager().createDirectoryAtPath(tmp, true);
    // Placed ahead of the inherited entries: when a name appears twice, glibc's getenv returns the
    // first match.
    envStrings.push_back("TMPDIR=" + tmp);
    for (char** e = environ; *e; ++e) envStrings.push_back(*e);
    std::vector<char*> envp;
    // Pointers are taken once envStrings has stopped growing; a later push_back could move the
    // strings and leave them dangling.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

int runTestChild(const std::string& testCase, const std::vector<std::string>& environment, std::string& output) {
    output.clear();
    std::string exe = ns::FileManager::defaultManager().destinationOfSymbolicLinkAtPath("/proc/self/exe").value_or("");
    int out[2];
    if (exe.empty() || ::pipe(out) != 0) return -1;
    std::string filter = "--gtest_filter=" + testCase;
    std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
    std::vector<std::string> envStrings = environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The name keeps its '=': "HOME=/root" gives "HOME=", which a given "HOMEPAGE=x" does not
        // start with.
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (auto& mine : environment) replaced = replaced || mine.rfind(name, 0) == 0;
        if (!replaced) envStrings.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[4096];
    ssize_t n;
    // Reads to end of file before waiting: a child with more output than the pipe holds would
    // block, and waitpid with it. The end of file can come only because our copy of out[1] is
    // closed. After a failed fork no writer is left, so the loop ends at once.
    while ((n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) output.append(buf, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool killChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // False when the child had already exited by itself before SIGKILL reached it.
    return WIFSIGNALED(status);
}

bool toolOnPath(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

pid_t spawnQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // Failure comes back as an error number and leaves pid unspecified, so -1 is put back.
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

} // namespace support
