#pragma once
// The desktop the tests run on: a private XDG tree made once per test process
// (before anything asks the desktop's registry) whose .desktop entries are
// small scripts that record what they were given. The machine's own
// applications are never seen, nor launched.
//   "browser"  takes http, https, itms, itms-apps, tel, sms and maps addresses (the default)
//   "mail"     takes mailto: addresses (the default)
//   "player"   "Test Player", video/mp4 files (the default, with an icon)
//   "editor"   "Test Editor", video/mp4 files
// The user's Pictures folder (the photo album) is <root>/Pictures.
#include <string>
#include <vector>

namespace support {

// Called by the test main: makes the tree, points the XDG variables at it and
// hands Application's addresses to the desktop's registry.
void setUpDesktop();
// The root of the tree ("" before setUpDesktop).
const std::string& desktopRoot();
// Forgets every recorded launch and empties the Pictures folder (before each case).
void clearHandlerLaunches();
// One entry per launch of the handler, each the list of its arguments, oldest first.
std::vector<std::vector<std::string>> handlerLaunches(const std::string& handler);
// Waits (in real time: the handler is another process) until the handler has
// been launched count times; false after a few seconds.
bool waitForHandlerLaunches(const std::string& handler, std::size_t count = 1);
// The environment lines (NAME=value) a child process of the tests needs to see the same desktop.
std::vector<std::string> desktopEnvironment();

} // namespace support
