// The built program driven by a script in a container of its own, as a person
// would drive it from the console.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"
#include "support/TempDir.h"

namespace {

std::string programPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, static_cast<std::size_t>(n));
    // <build>/tests/shell_tests -> <build>/app/trovane
    return exe.substr(0, exe.rfind('/')) + "/../app/trovane";
}

// The output of the command; status receives its exit status.
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

} // namespace

TEST(Console, ScriptShowsTheTabBarWithItsFiveRoots) {
    std::string program = programPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "build the trovane target first: " << program;
    support::TempDir dir("trovane-console");
    // The maker's server of this container is a port nothing listens on.
    dir.write("container/Applications/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F/Library/Preferences/"
              "org.trovane.Trovane.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>ZQMakerServerURL</key><string>http://127.0.0.1:9</string></dict></plist>\n");
    std::string script = dir.file("script.txt");
    // The first launch's library update holds the screen for a moment.
    std::ofstream(script) << "dump\nwait 2\ntab 3\nquit\n";
    int status = -1;
    std::string out = run("timeout 60 '" + program + "' --container '" + dir.file("container") + "' --script '" + script +
                              "' 2>/dev/null",
                          &status);
    EXPECT_EQ(status, 0);
    std::size_t pos = out.find("TabBar");
    ASSERT_NE(pos, std::string::npos) << out;
    // The five tabs in their order.
    for (auto* title : {"\"Browser\"", "\"Downloads\"", "\"Files\"", "\"Playlists\"", "\"Settings\""}) {
        std::size_t at = out.find(title, pos);
        ASSERT_NE(at, std::string::npos) << title << "\n" << out;
        pos = at;
    }
    // After "tab 3" the Files tab is selected and its screen is up.
    EXPECT_NE(out.find("TabBarButton (128 1; 64 48) \"Files\" [selected]"), std::string::npos) << out;
    EXPECT_NE(out.find("NavigationBar (0 20; 320 44) \"Files\""), std::string::npos) << out;

    // A second run in the same container counts a second launch.
    std::string again = run("timeout 60 '" + program + "' --container '" + dir.file("container") + "' --script '" + script +
                            "' 2>/dev/null");
    EXPECT_NE(again.find("\"Settings\""), std::string::npos);
    ns::Value prefs = ns::PropertyList::readFile(dir.file(
        "container/Applications/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F/Library/Preferences/org.trovane.Trovane.plist"));
    EXPECT_EQ(prefs["APP_STATS_" + ns::Bundle::mainBundle()->shortVersion()]["APP_LAUNCH_COUNT"].asInt(), 2) << prefs.description();
    EXPECT_EQ(prefs["ZQMakerServerURL"].asString(), "http://127.0.0.1:9");
}
