// Files dropped on the desktop window from another program (XDND), under a
// virtual X server of the test's own; the dragging side is a small XCB client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "foundation/Strings.h"
#include "uikit/AlertView.h"
#include "uikit/DisplayWindow.h"
#include "uikit/ViewController.h"
#include "uikit/XdndTarget.h"
#include "uikit/testing/Testing.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"
#include "support/XdndSource.h"

namespace {

namespace t = ui::testing;

// Checks how a dropped list of URIs becomes local paths, first on plain strings and then through a
// live window. The two list tests call the parser directly and need no display. The two drop tests
// each use an X server of their own, open a desktop window on it and install a handler that stores
// the paths it is given. The drop is then performed while the main run loop is pumped. Entries
// that are refused show up in an alert, so the tests look at both the handler's paths and the
// alerts.
TEST(XdndURIList, GivesTheLocalPathsOnly) {
    struct Case {
        const char* list;
        // Expected paths in list order with percent escapes decoded: %20 becomes a space and the
        // bytes C3 A9 become é. Comment lines, other hosts, other schemes, a file: without a slash
        // and a path with an encoded NUL give nothing.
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

TEST(XdndURIList, TakesThisMachinesOwnNameAndKeepsWhatItRefuses) {
    // Zero-filled, and one byte is held back in the call below, so the name stays terminated even
    // if it is cut short.
    char host[256] = "";
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // The upper-case copy shows that the host part is compared without regard to case.
    std::string self = host, upper = ns::strings::uppercase(self);
    auto entries = ui::XdndTarget::entriesOfURIList("file://" + self + "/srv/a.mp4\r\nfile://" + upper +
                                                    "/srv/b%20c.mp4\r\nfile://elsewhere/x.pdf\r\n"
                                                    "https://example.com/y\r\nfile:relative\r\n");
    EXPECT_EQ(entries.paths, (std::vector<std::string>{"/srv/a.mp4", "/srv/b c.mp4"}));
    // Refused entries come back as they were written and in list order, so that they can be named
    // to the user.
    EXPECT_EQ(entries.others, (std::vector<std::string>{"file://elsewhere/x.pdf", "https://example.com/y",
                                                        "file:relative"}));
}

TEST(DisplayDrop, FilesDroppedOnTheWindowReachItsHandler) {
    static support::VirtualDisplay server;
    if (server.name().empty()) GTEST_SKIP() << "no Xvfb here";
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    std::string why;
    auto display = ui::DisplayWindow::open(server.name().c_str(), [] {}, &why);
    ASSERT_TRUE(display) << why;
    std::vector<std::string> got;
    // Each drop replaces the stored list, so it holds the last delivery only.
    display->setFileDropHandler([&](const std::vector<std::string>& paths) { got = paths; });
    support::TempDir dir{"trovane-drop"};
    // A space, accented letters and a # all have to be escaped in a URI, so these names check the
    // whole way there and back.
    std::vector<std::string> files{dir.write("dropped clip.mp4", "a"), dir.write("été #1.mp3", "b")};
    // The window answers the drag from the main run loop, which this call would otherwise hold up.
    // The callback gives the loop one pass without waiting.
    ASSERT_TRUE(support::dropFilesOnWindow(server.name(), display->windowId(), files,
                                           [] { ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0, false); }, &why))
        << why;
    t::settle();
    EXPECT_EQ(got, files);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    display->close();
}

// A folder, another machine's file and a web address are named in an alert; the
// files beside them are taken, and a drop of nothing but those is answered as not taken.
TEST(DisplayDrop, WhatIsNotAFileOfThisMachineIsNamedAsNotTaken) {
    static support::VirtualDisplay server;
    if (server.name().empty()) GTEST_SKIP() << "no Xvfb here";
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    std::string why;
    auto display = ui::DisplayWindow::open(server.name().c_str(), [] {}, &why);
    ASSERT_TRUE(display) << why;
    std::vector<std::string> got;
    display->setFileDropHandler([&](const std::vector<std::string>& paths) { got = paths; });
    support::TempDir dir{"trovane-drop"};
    std::string file = dir.write("clip.mp4", "a");
    std::string folder = dir.file("Holiday Clips");
    ASSERT_TRUE(ns::FileManager::defaultManager().createDirectoryAtPath(folder, true));
    char host[256] = "";
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    auto pump = [] { ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0, false); };
    // Only the first entry can be taken: it names this machine and an existing file. One file
    // taken is enough for the drop to count as accepted.
    ASSERT_TRUE(support::dropURIsOnWindow(server.name(), display->windowId(),
                                          {"file://" + std::string(host) + file, "file://" + folder,
                                           "file://elsewhere/tmp/x.mp4", "https://example.com/page"},
                                          pump, &why))
        << why;
    t::settle();
    EXPECT_EQ(got, std::vector<std::string>{file});
    auto alert = ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Not Taken");
    for (const char* named : {"Holiday Clips", "file://elsewhere/tmp/x.mp4", "https://example.com/page"})
        EXPECT_NE(alert->message().find(named), std::string::npos) << alert->message();
    // The file that was taken must not be listed among the refused ones.
    EXPECT_EQ(alert->message().find("clip.mp4"), std::string::npos) << alert->message();
    // The first alert has to go, or the check after the second drop could find it instead of a new
    // one.
    ASSERT_TRUE(t::tap("OK"));
    t::settle();

    got.clear();
    // With nothing to take, the source is told so and the helper fails with its reason in why, yet
    // the alert still appears.
    EXPECT_FALSE(support::dropURIsOnWindow(server.name(), display->windowId(), {"file://" + folder}, pump, &why));
    EXPECT_EQ(why, "the window did not take the files");
    t::settle();
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(ui::AlertView::topAlert());
    EXPECT_NE(ui::AlertView::topAlert()->message().find("Holiday Clips"), std::string::npos);
    display->close();
}

} // namespace
