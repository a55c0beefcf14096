#include "support/Unprivileged.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/TempDir.h"

namespace support {

bool runUnprivileged(const std::function<void(const std::string& folder)>& body, std::string* why) {
    if (::geteuid() != 0) {
        TempDir dir("trovane-unprivileged");
        body(dir.path());
        return true;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) {
        if (why) *why = "no unprivileged user on this machine";
        return false;
    }
    // Under /tmp itself: the test's own temporary folders are root's and closed to others.
    std::string folder = "/tmp/trovane-unprivileged-XXXXXX";
    if (!::mkdtemp(folder.data()) || ::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        if (why) *why = "cannot make a folder for the unprivileged user";
        return false;
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        body(folder);
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 3) {
        if (why) *why = "the child could not take the unprivileged identity";
        return false;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged part failed (its messages are above)";
    return true;
}

} // namespace support
