#include "system/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/RunLoop.h"

extern char** environ;

namespace sys {

std::string findProgram(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= p.size()) {
        auto end = p.find(':', start);
        std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
}

bool spawnProgram(const std::vector<std::string>& argv, std::function<void(int)> done, std::string* why) {
    std::string program = argv.empty() ? "" : findProgram(argv[0]);
    if (program.empty()) {
        if (why) *why = argv.empty() ? "no program" : "no program " + argv[0];
        return false;
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (why) *why = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // No process descriptors: wait here (the programs we start end quickly).
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ns::RunLoop::main().performBlock([done, code] {
            if (done) done(code);
        });
        return true;
    }
    auto& loop = ns::RunLoop::main();
    auto id = std::make_shared<ns::RunLoop::SourceId>(0);
    *id = loop.addFd(pidfd, ns::RunLoop::Readable, [pid, pidfd, id, done](std::uint32_t) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == 0) return;
        ns::RunLoop::main().removeFd(*id);
        ::close(pidfd);
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done) done(code);
    });
    return true;
}

} // namespace sys
