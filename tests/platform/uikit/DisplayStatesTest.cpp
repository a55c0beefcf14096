// The application's states follow the desktop window's: unmapped or iconified
// is the background, shown again the return, the focus elsewhere inactive;
// driven from outside (xdotool, a window manager) on a virtual X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "support/DesktopServices.h"
#include "support/VirtualDisplay.h"
#include "uikit/Application.h"
#include "uikit/DisplayWindow.h"
#include "uikit/ViewController.h"
#include "uikit/testing/Testing.h"

// Changes the desktop window from outside and checks that the application's state follows. The
// fixture opens the window and runs xdotool on it, then polls the state while the run loop handles
// the X events. A recorder collects the lifecycle notifications, so two of the tests also check
// their exact order. The first two tests share one X server. The third has its own, with a window
// manager running on it.
extern char** environ;

namespace {

namespace t = ui::testing;
using State = ui::ApplicationState;

// The application's notifications in the order they came.
struct Transitions {
    std::vector<std::string> seen;
    // Kept so that the destructor can take the observers away again.
    std::vector<ns::NotificationCenter::Token> tokens;
    // The observers capture this object's address, so it must stay where it was built until the
    // destructor has removed them.
    Transitions() {
        for (const char* name : {ui::ApplicationWillResignActiveNotification, ui::ApplicationDidEnterBackgroundNotification,
                                 ui::ApplicationWillEnterForegroundNotification,
                                 ui::ApplicationDidBecomeActiveNotification})
            tokens.push_back(ns::NotificationCenter::defaultCenter().addObserver(
                name, ns::Value(), [this, name](const ns::Notification&) { seen.push_back(name); }));
    }
    ~Transitions() {
        for (auto t : tokens) ns::NotificationCenter::defaultCenter().removeObserver(t);
    }
};

class DisplayStates : public ::testing::Test {
protected:
    // Called by each test after its skip checks rather than from SetUp, since the tests use
    // different servers. DISPLAY is set as well, so that the tools started later reach the same
    // server as the window.
    void open(const std::string& display) {
        root = ns::make<ui::ViewController>();
        window = t::showWindow(root);
        app = ui::Application::sharedApplication();
        app->launch();
        std::string why;
        shown = ui::DisplayWindow::open(display.c_str(), [] {}, &why);
        ASSERT_TRUE(shown) << why;
        id = std::to_string(shown->windowId());
        ::setenv("DISPLAY", display.c_str(), 1);
        t::settle();
    }
    // Also runs after a skipped test, when no window was ever opened.
    void TearDown() override {
        if (shown) shown->close();
    }
    bool xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return support::runPumping(args).exitStatus == 0;
    }
    // The state changes only once the X event has been handled, so this pumps the run loop for up
    // to 10 seconds instead of looking once.
    bool reaches(State s) {
        return t::runUntil([&] { return app->applicationState() == s; }, 10);
    }

    ns::Ref<ui::ViewController> root;
    ns::Ref<ui::Window> window;
    ns::Ref<ui::Application> app;
    ns::Ref<ui::DisplayWindow> shown;
    std::string id;
};

TEST_F(DisplayStates, AnUnmappedWindowIsTheBackgroundAndMappedAgainTheReturn) {
    auto& display = support::VirtualDisplay::shared();
    if (display.name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    if (!support::toolExists("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    open(display.name());
    ASSERT_EQ(app->applicationState(), State::Active);
    // Created after the window is open and active, so the notifications of the launch itself are
    // not recorded.
    Transitions transitions;
    ASSERT_TRUE(xdotool({"windowunmap", "--sync", id}));
    EXPECT_TRUE(reaches(State::Background));
    ASSERT_TRUE(xdotool({"windowmap", "--sync", id}));
    EXPECT_TRUE(reaches(State::Active));
    EXPECT_EQ(transitions.seen, (std::vector<std::string>{
                                    ui::ApplicationWillResignActiveNotification,
                                    ui::ApplicationDidEnterBackgroundNotification,
                                    ui::ApplicationWillEnterForegroundNotification,
                                    ui::ApplicationDidBecomeActiveNotification}));
}

TEST_F(DisplayStates, TheFocusElsewhereMakesItInactiveAndTheFocusBackActive) {
    auto& display = support::VirtualDisplay::shared();
    if (display.name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    if (!support::toolExists("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    open(display.name());
    // The window is given the focus first, so that moving it to the root window is a real loss.
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", id}));
    t::settle();
    ASSERT_EQ(app->applicationState(), State::Active);
    Transitions transitions;
    // The root window takes the keyboard: the window lost the focus.
    auto root = support::runPumping({"xdotool", "search", "--maxdepth", "0", "--name", ""});
    // The tool prints one id per line, and the first is used. Without a line break the whole
    // output is taken.
    std::string rootId = root.output.substr(0, root.output.find('\n'));
    ASSERT_FALSE(rootId.empty()) << root.output;
    ASSERT_TRUE(xdotool({"windowfocus", rootId}));
    EXPECT_TRUE(reaches(State::Inactive));
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", id}));
    EXPECT_TRUE(reaches(State::Active));
    // Losing the focus only makes the application inactive: no background or foreground
    // notification may appear between these two.
    EXPECT_EQ(transitions.seen, (std::vector<std::string>{ui::ApplicationWillResignActiveNotification,
                                                           ui::ApplicationDidBecomeActiveNotification}));
}

// A small window manager iconifies the window on the client's request
// (WM_CHANGE_STATE) and sets WM_STATE Iconic; mapping it again restores it.
TEST_F(DisplayStates, AnIconifiedWindowUnderAWindowManagerIsTheBackground) {
    // A server of its own, so that the window manager does not take over windows of tests on the
    // shared one.
    static support::VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    if (!support::toolExists("xdotool") || !support::toolExists("twm")) GTEST_SKIP() << "xdotool or twm missing";
    std::string env = "DISPLAY=" + display.name();
    // The child's environment is put together by hand: the new DISPLAY, then everything else
    // except an inherited DISPLAY, which could name another server.
    std::vector<std::string> envStore{env};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) envStore.emplace_back(*e);
    // These pointers lead into the strings of envStore, which must not change until the process
    // has been spawned. The null at the end marks the end of the list.
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    char twm[] = "twm";
    char* argv[] = {twm, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t wm = -1;
    ASSERT_EQ(posix_spawnp(&wm, "twm", &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Ends the window manager and waits for it however the test is left, including by a failed
    // ASSERT.
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{wm};
    ::setenv("DISPLAY", display.name().c_str(), 1);
    open(display.name());
    // The manager takes the window over (reparents and maps it): it stays active.
    ASSERT_TRUE(t::runUntil([&] {
        // WM_STATE is set by the window manager, so Normal shows that it has taken the window
        // over. Minimizing before that could go unanswered.
        auto r = support::runPumping({"xprop", "-id", id, "WM_STATE"});
        return r.output.find("Normal") != std::string::npos;
    }, 10));
    ASSERT_TRUE(reaches(State::Active));
    ASSERT_TRUE(xdotool({"windowminimize", id}));
    EXPECT_TRUE(reaches(State::Background));
    ASSERT_TRUE(xdotool({"windowmap", id}));
    EXPECT_TRUE(reaches(State::Active));
}

} // namespace
