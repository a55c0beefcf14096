// Files dropped on the desktop window from another program (XDND), under a
// virtual X server of the test's own; the dragging side is a small XCB client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "uikit/DisplayWindow.h"
#include "uikit/ViewController.h"
#include "uikit/XdndTarget.h"
#include "uikit/testing/Testing.h"
#include "support/VirtualDisplay.h"
#include "support/XdndSource.h"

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

TEST(DisplayDrop, FilesDroppedOnTheWindowReachItsHandler) {
    static support::VirtualDisplay server;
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
