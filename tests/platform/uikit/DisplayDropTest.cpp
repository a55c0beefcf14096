// Files dropped on the desktop window from another program (XDND), under a
// virtual X server of the test's own; the dragging side is a small XCB client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "uikit/DisplayWindow.h"
#include "uikit/ViewController.h"
#include "uikit/XdndTarget.h"
#include "uikit/testing/Testing.h"
#include "support/XdndSource.h"

extern char** environ;

namespace {

namespace t = ui::testing;

TEST(XdndURIList, GivesTheLocalPathsOnly) {
    struct Case {
        const char* list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///home/u/a%20b.mp4\r\nfile:///tmp/%C3%A9t%C3%A9.mp3\r\n", {"/home/u/a b.mp4", "/tmp/été.mp3"}},
        {"# a comment\r\nfile://localhost/x.pdf\r\n", {"/x.pdf"}},
        {"file://elsewhere/x.pdf\r\nhttp://example.com/y\r\nfile:relative\r\n", {}},
        {"file:///no-newline-at-the-end", {"/no-newline-at-the-end"}},
        {"file:///a%00b\r\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::XdndTarget::pathsOfURIList(c.list), c.paths) << c.list;
}

// One virtual X server for the suite; it tells its display number when ready.
class XServer {
public:
    XServer() {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
        int p[2];
        if (::pipe(p) != 0) return;
        ::fcntl(p[0], F_SETFD, FD_CLOEXEC);
        std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(p[1]), "-screen", "0", "800x600x24",
                                      "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[1]);
        std::string number;
        char c;
        while (pid_ > 0 && ::read(p[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(p[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

TEST(DisplayDrop, FilesDroppedOnTheWindowReachItsHandler) {
    static XServer server;
    if (server.name().empty()) GTEST_SKIP() << "no Xvfb here";
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    std::string why;
    auto display = ui::DisplayWindow::open(server.name().c_str(), [] {}, &why);
    ASSERT_TRUE(display) << why;
    std::vector<std::string> got;
    display->setFileDropHandler([&](const std::vector<std::string>& paths) { got = paths; });
    std::vector<std::string> files{"/tmp/dropped clip.mp4", "/tmp/été #1.mp3"};
    ASSERT_TRUE(support::dropFilesOnWindow(server.name(), display->windowId(), files,
                                           [] { ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0, false); }, &why))
        << why;
    t::settle();
    EXPECT_EQ(got, files);
    display->close();
}

} // namespace
