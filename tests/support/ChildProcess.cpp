#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/Container.h"
#include "foundation/FileManager.h"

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
    envStrings.push_back("TMPDIR=" + tmp);
    for (char** e = environ; *e; ++e) envStrings.push_back(*e);
    std::vector<char*> envp;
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

bool killChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

} // namespace support
