// Files that other programs hand to the application through its command line:
// `trovane FILE` lands FILE in Documents/Inbox and shows it in the Files tab,
// and while an instance runs on the container a second `trovane FILE` passes
// the file to it and ends. The application runs as its own process here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <thread>

#include <xcb/xcb.h>

#include "shell/TrovaneFileIntake.h"
#include "support/DesktopServices.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"
#include "support/XdndSource.h"

extern char** environ;

namespace {

std::string programPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/')) + "/../app/trovane";
}

// Starts the program with its output in out and its errors in err; on the
// display given, else on none.
// With input >= 0 its standard input is that descriptor (for --console).
pid_t start(const std::vector<std::string>& args, const std::string& out, const std::string& err,
            const std::string& display = "", int input = -1) {
    std::vector<std::string> argv{programPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> e;
    for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (input >= 0) posix_spawn_file_actions_adddup2(&fa, input, 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The exit status, or -1 when it had to be killed after timeout seconds.
int finish(pid_t pid, int timeout = 60) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> inbox(const std::string& container) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& app : std::filesystem::directory_iterator(container + "/Applications", ec))
        for (auto& f : std::filesystem::directory_iterator(app.path() / "Documents/Inbox", ec))
            out.push_back(f.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The application's window on the display: the top-level window of class "trovane".
std::uint32_t findAppWindow(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return 0;
    }
    std::uint32_t found = 0;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (auto tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr)) {
        xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto r = xcb_get_property_reply(
                c, xcb_get_property(c, 0, kids[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
            if (r) {
                std::string cls(static_cast<const char*>(xcb_get_property_value(r)),
                                static_cast<std::size_t>(xcb_get_property_value_length(r)));
                if (cls.rfind(std::string("trovane\0", 8), 0) == 0) found = kids[i];
                std::free(r);
            }
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return found;
}

// True once the file holds every text, within seconds of real time: the
// application is a process of its own, whose start takes what the machine gives.
bool waitForTexts(const std::string& path, const std::vector<std::string>& texts, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::ifstream in(path);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool every = true;
        for (auto& t : texts) every = every && all.find(t) != std::string::npos;
        if (every) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

class FileIntake : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(programPath().c_str(), X_OK) != 0) GTEST_SKIP() << "build the trovane target first";
        ASSERT_EQ(::pipe2(console, O_CLOEXEC), 0);
    }
    void TearDown() override {
        for (int& fd : console)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    }
    // The application on its console, fed from this case: the console prints each
    // new screen, and the case types its commands once the screen shows what it waits for.
    pid_t startOnConsole(std::vector<std::string> args, const std::string& display = "") {
        args.insert(args.begin(), "--console");
        pid_t pid = start(args, dir.file("out"), dir.file("err"), display, console[0]);
        ::close(std::exchange(console[0], -1));
        return pid;
    }
    void type(const std::string& commands) {
        ASSERT_EQ(::write(console[1], commands.data(), commands.size()), ssize_t(commands.size()));
    }
    support::TempDir dir{"trovane-intake"};
    int console[2] = {-1, -1};
};

TEST_F(FileIntake, AFileOnTheCommandLineLandsInTheInboxAndTheFilesTab) {
    std::string file = dir.write("from elsewhere/first pack.zip", "PK not really");
    pid_t pid = startOnConsole({"--container", dir.file("c"), file});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitForTexts(dir.file("out"), {"\"first pack.zip\"", "You can\u2019t unpack first pack.zip file into Inbox folder"}))
        << dir.read("out") << dir.read("err");
    type("dump\nquit\n");
    EXPECT_EQ(finish(pid), 0) << dir.read("err");
    EXPECT_EQ(inbox(dir.file("c")), std::vector<std::string>{"first pack.zip"});
    // The Files tab shows the Inbox with the file (and says an archive is not unpacked there).
    std::string out = dir.read("out");
    EXPECT_NE(out.find("\"first pack.zip\""), std::string::npos) << out;
    EXPECT_NE(out.find("You can\u2019t unpack first pack.zip file into Inbox folder"), std::string::npos) << out;
    // The original stays where it was.
    EXPECT_EQ(dir.read("from elsewhere/first pack.zip"), "PK not really");
}

TEST_F(FileIntake, ASecondRunHandsItsFilesToTheRunningOneAndEnds) {
    std::string container = dir.file("c");
    pid_t running = startOnConsole({"--container", container});
    ASSERT_GT(running, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat st;
    while (::stat(TrovaneFileIntake::socketPath(container).c_str(), &st) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::stat(TrovaneFileIntake::socketPath(container).c_str(), &st), 0) << dir.read("err");
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "only the user reaches the socket";

    // Relative to the second run's own folder, and a name that is there already.
    std::string file = dir.write("second.zip", "PK 2");
    pid_t second = start({"--container", container, file, dir.file("missing.zip")}, dir.file("out2"), dir.file("err2"));
    EXPECT_EQ(finish(second, 20), 1) << "one of the two files is missing";
    EXPECT_NE(dir.read("err2").find("taken 1"), std::string::npos) << dir.read("err2");
    pid_t third = start({"--container", container, file}, dir.file("out3"), dir.file("err3"));
    EXPECT_EQ(finish(third, 20), 0) << dir.read("err3");
    EXPECT_EQ(dir.read("out3"), "") << "the second run shows nothing of its own";

    EXPECT_TRUE(waitForTexts(dir.file("out"), {"\"second.zip\"", "\"second-1.zip\""})) << dir.read("out");
    type("dump\nquit\n");
    EXPECT_EQ(finish(running), 0) << dir.read("err");
    EXPECT_EQ(inbox(container), (std::vector<std::string>{"second-1.zip", "second.zip"}));
    std::string out = dir.read("out");
    EXPECT_NE(out.find("\"second.zip\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"second-1.zip\""), std::string::npos) << out;
    // Gone with the instance: the next run starts afresh.
    EXPECT_NE(::stat(TrovaneFileIntake::socketPath(container).c_str(), &st), 0);
}

// The socket of the program on container, once it is there (within seconds).
bool waitForSocket(const std::string& container, struct stat& st, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (::stat(TrovaneFileIntake::socketPath(container).c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Whether the process still runs (not yet waited for).
bool running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

TEST_F(FileIntake, WhileTheLockIsHeldASecondRunOpensNothingAndLeavesTheSocket) {
    std::string container = dir.file("c");
    std::filesystem::create_directories(container);
    // Another program holds the container (this test, here) and a socket file
    // nobody listens on is there: it is not stale while the lock is held.
    int lock = ::open(TrovaneFileIntake::lockPath(container).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string socketPath = TrovaneFileIntake::socketPath(container);
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(dead);
    struct stat before;
    ASSERT_EQ(::stat(socketPath.c_str(), &before), 0);

    std::string file = dir.write("late.zip", "PK late");
    pid_t second = start({"--container", container, file}, dir.file("out2"), dir.file("err2"));
    ASSERT_GT(second, 0);
    // It waits for the holder: nothing of the container is made, the socket stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(running(second)) << dir.read("err2");
    EXPECT_FALSE(std::filesystem::exists(container + "/Applications"));
    struct stat now;
    ASSERT_EQ(::stat(socketPath.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino);

    // The holder ends: the waiting run becomes the container's program, with a socket of its own.
    ::close(lock);
    struct stat mine;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((::stat(socketPath.c_str(), &mine) != 0 || mine.st_ino == before.st_ino) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(mine.st_ino, before.st_ino) << dir.read("err2");
    EXPECT_EQ(mine.st_mode & 0777, 0700u);
    auto inboxUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (inbox(container).empty() && std::chrono::steady_clock::now() < inboxUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(inbox(container), std::vector<std::string>{"late.zip"});
    ::kill(second, SIGTERM);
    EXPECT_EQ(finish(second), 0) << dir.read("err2");
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(FileIntake, ABusyProgramKeepsItsSocketAndTheNewcomerWaitsForIt) {
    std::string container = dir.file("c");
    pid_t running1 = startOnConsole({"--container", container});
    ASSERT_GT(running1, 0);
    struct stat before;
    ASSERT_TRUE(waitForSocket(container, before)) << dir.read("err");
    // Give it time to take requests at all, then stop it: it accepts, but does not answer.
    std::string first = dir.write("first.zip", "PK 1");
    pid_t warm = start({"--container", container, first}, dir.file("out1"), dir.file("err1"));
    ASSERT_EQ(finish(warm, 60), 0) << dir.read("err1");
    ASSERT_EQ(::kill(running1, SIGSTOP), 0);

    // Asked directly: someone is there, busy.
    std::string answer;
    EXPECT_EQ(TrovaneFileIntake::sendToRunningInstance(container, {}, &answer, 1), TrovaneFileIntake::Handing::Busy);

    std::string file = dir.write("second.zip", "PK 2");
    pid_t second = start({"--container", container, file}, dir.file("out2"), dir.file("err2"));
    ASSERT_GT(second, 0);
    EXPECT_TRUE(waitForTexts(dir.file("err2"), {"has not answered yet"})) << dir.read("err2");
    EXPECT_TRUE(running(second));
    struct stat now;
    ASSERT_EQ(::stat(TrovaneFileIntake::socketPath(container).c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino) << "the newcomer never replaces the socket";
    // Back at work, it takes the file: the newcomer ends well and never ran as a program.
    ASSERT_EQ(::kill(running1, SIGCONT), 0);
    EXPECT_EQ(finish(second, 60), 0) << dir.read("err2");
    EXPECT_NE(dir.read("err2").find("taken 1"), std::string::npos) << dir.read("err2");
    EXPECT_TRUE(waitForTexts(dir.file("out"), {"\"second.zip\""})) << dir.read("out");
    ASSERT_EQ(::stat(TrovaneFileIntake::socketPath(container).c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino);
    type("quit\n");
    EXPECT_EQ(finish(running1), 0) << dir.read("err");
}

TEST_F(FileIntake, ASecondRunWithoutFilesBringsTheWindowToTheFront) {
    static support::VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb here";
    std::string container = dir.file("c");
    pid_t running1 = startOnConsole({"--container", container}, display.name());
    ASSERT_GT(running1, 0);
    std::uint32_t window = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(window = findAppWindow(display.name())) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(window, 0u) << dir.read("err");
    struct stat st;
    ASSERT_TRUE(waitForSocket(container, st)) << dir.read("err");

    // Another program's window covers it.
    xcb_connection_t* c = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t other = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, screen->root, 0, 0, 400, 400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(c, other);
    xcb_flush(c);
    // Bottom to top, as the server stacks them.
    auto appIsAbove = [&] {
        bool above = false;
        if (auto tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr)) {
            xcb_window_t* kids = xcb_query_tree_children(tree);
            int appAt = -1, otherAt = -1;
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                if (kids[i] == window) appAt = i;
                if (kids[i] == other) otherAt = i;
            }
            above = appAt > otherAt && otherAt >= 0;
            std::free(tree);
        }
        return above;
    };
    ASSERT_FALSE(appIsAbove());

    pid_t second = start({"--container", container}, dir.file("out2"), dir.file("err2"));
    EXPECT_EQ(finish(second, 60), 0) << dir.read("err2");
    EXPECT_NE(dir.read("err2").find("comes to the front"), std::string::npos) << dir.read("err2");
    EXPECT_EQ(dir.read("out2"), "");
    auto frontUntil = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!appIsAbove() && std::chrono::steady_clock::now() < frontUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(appIsAbove());
    xcb_destroy_window(c, other);
    xcb_disconnect(c);
    type("quit\n");
    EXPECT_EQ(finish(running1), 0) << dir.read("err");
}

TEST(FileIntakeSocket, IsForTheUserAloneAndLeavesTheUmaskAsItIs) {
    support::TempDir dir{"trovane-socket"};
    std::string base = dir.file("c");
    std::filesystem::create_directories(base);
    // Open to all, were it left to the umask.
    mode_t old = ::umask(0);
    // The umask as the other threads see it, all the while.
    std::atomic<bool> done{false};
    std::atomic<int> changed{0};
    std::thread watcher([&] {
        while (!done) {
            std::ifstream status("/proc/self/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("Umask:", 0) == 0 && line.find("0000") == std::string::npos) ++changed;
        }
    });
    for (int round = 0; round < 200; ++round) {
        auto intake = ns::make<TrovaneFileIntake>();
        std::string why;
        ASSERT_TRUE(intake->listen(base, &why)) << why;
        struct stat st;
        ASSERT_EQ(::stat(TrovaneFileIntake::socketPath(base).c_str(), &st), 0);
        ASSERT_TRUE(S_ISSOCK(st.st_mode));
        ASSERT_EQ(st.st_mode & 0777, 0700u);
        intake->stop();
    }
    done = true;
    watcher.join();
    ::umask(old);
    EXPECT_EQ(changed.load(), 0);
    // Nothing is left beside it once it is gone.
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(base)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(FileIntake, AFileDroppedOnTheWindowLandsInTheInboxAndTheFilesTab) {
    static support::VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb here";
    std::string container = dir.file("c");
    pid_t running = startOnConsole({"--container", container}, display.name());
    ASSERT_GT(running, 0);
    std::uint32_t window = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(window = findAppWindow(display.name())) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(window, 0u) << dir.read("err");
    std::string file = dir.write("from the file manager/dropped pack.zip", "PK dropped");
    std::string why;
    EXPECT_TRUE(support::dropFilesOnWindow(display.name(), window, {file},
                                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }, &why))
        << why;
    EXPECT_TRUE(waitForTexts(dir.file("out"), {"\"dropped pack.zip\""})) << dir.read("out");
    type("dump\nquit\n");
    EXPECT_EQ(finish(running), 0) << dir.read("err");
    EXPECT_EQ(inbox(container), std::vector<std::string>{"dropped pack.zip"});
    std::string out = dir.read("out");
    EXPECT_NE(out.find("\"dropped pack.zip\""), std::string::npos) << out;
}

} // namespace

namespace {

TEST(DesktopEntry, InstallsForTheUserWithTheProgramAndTheFilesItTakes) {
    support::TempDir dir{"trovane-entry"};
    std::string program = dir.write("odd \"dir\" $x/trovane", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    std::string script = std::string(TROVANE_RESOURCES_DIR) + "/../scripts/install-desktop";
    std::string data = dir.file("data");
    std::string cmd = "XDG_DATA_HOME='" + data + "' PATH=/usr/bin:/bin sh '" + script + "' '" + program +
                      "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string entry = dir.read("data/applications/trovane.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + dir.path() + "/odd \\\"dir\\\" \\$x/trovane\" %F\n"), std::string::npos) << entry;
    for (const char* type : {"video/mp4;", "audio/mpeg;", "application/pdf;", "application/zip;", "image/jpeg;"})
        EXPECT_NE(entry.find(type), std::string::npos) << type;
    EXPECT_NE(entry.find("\nIcon=trovane\n"), std::string::npos);
    // Every icon is of the size its folder names (a PNG's width and height are
    // the big-endian words at 16 and 20).
    int icons = 0;
    for (auto& size : std::filesystem::directory_iterator(data + "/icons/hicolor")) {
        std::string folder = size.path().filename().string();
        SCOPED_TRACE(folder);
        std::string png = dir.read("data/icons/hicolor/" + folder + "/apps/trovane.png");
        ASSERT_GE(png.size(), 24u);
        auto word = [&](std::size_t at) {
            return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
                   (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
        };
        EXPECT_EQ(std::to_string(word(16)) + "x" + std::to_string(word(20)), folder);
        ++icons;
    }
    EXPECT_GE(icons, 1);
    struct stat st;
    EXPECT_EQ(::stat((data + "/icons/hicolor/128x128/apps/trovane.png").c_str(), &st), 0);
    cmd = "XDG_DATA_HOME='" + data + "' sh '" + script + "' --uninstall >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_NE(::stat((data + "/applications/trovane.desktop").c_str(), &st), 0);
    // Without a program to run nothing is installed.
    cmd = "XDG_DATA_HOME='" + data + "' sh '" + script + "' '" + dir.file("none") + "' >/dev/null 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0);
}

// The entry as shipped and as installed passes the desktop's own validator.
TEST(DesktopEntry, PassesTheDesktopsValidator) {
    if (!support::toolExists("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup installs desktop-file-utils)";
    support::TempDir dir{"trovane-entry"};
    std::string program = dir.write("trovane", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    std::string script = std::string(TROVANE_RESOURCES_DIR) + "/../scripts/install-desktop";
    std::string data = dir.file("data");
    ASSERT_EQ(std::system(("XDG_DATA_HOME='" + data + "' sh '" + script + "' '" + program + "' >/dev/null 2>&1").c_str()), 0);
    for (std::string entry : {std::string(TROVANE_RESOURCES_DIR) + "/trovane.desktop", data + "/applications/trovane.desktop"}) {
        SCOPED_TRACE(entry);
        auto result = support::runPumping({"desktop-file-validate", entry});
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(result.output.find("error:"), std::string::npos) << result.output;
    }
}

} // namespace

namespace {

// A desktop without a mail client: the composer says so and the caller hears Failed.
TEST(DesktopWithoutHandlers, SendMailFailsHonestly) {
    std::string program = programPath();
    if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "build the trovane target first";
    support::TempDir dir{"trovane-bare"};
    std::string container = dir.file("c");
    // The archive is in Documents before the first start, so the library finds it.
    std::string uuid = "6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F";
    dir.write("c/Applications/" + uuid + "/Documents/pack.zip", "PK");
    std::string script = dir.write("s", "wait 4\ntab \"Files\"\ntap \"pack.zip\"\ntap \"Send Mail\"\ntap \"Send\"\n"
                                        "wait 1\ndump\ntap \"OK\"\nquit\n");
    std::string cmd = "XDG_DATA_HOME='" + dir.file("empty/data") + "' XDG_DATA_DIRS='" + dir.file("empty/dirs") +
                      "' XDG_CONFIG_HOME='" + dir.file("empty/config") + "' DISPLAY= timeout 60 '" + program +
                      "' --container '" + container + "' --script '" + script + "' >'" + dir.file("out") + "' 2>'" +
                      dir.file("err") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << dir.read("err");
    std::string out = dir.read("out");
    EXPECT_NE(out.find("Cannot Send Mail"), std::string::npos) << out;
    EXPECT_NE(out.find("No mail client is set up on this computer."), std::string::npos) << out;
    EXPECT_NE(dir.read("err").find("Result: Mail sending failed"), std::string::npos) << dir.read("err");
}

} // namespace
