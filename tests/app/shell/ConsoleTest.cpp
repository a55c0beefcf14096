// The built program driven by a script in a container of its own, as a person
// would drive it from the console; its command line and the console's help.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <cctype>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/PropertyList.h"
#include "support/TempDir.h"
#include "uikit/testing/Console.h"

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
              "<key>ZQMakerServerURL</key><string>http://127.0.0.1:9</string>"
              "<key>SETTINGS_BROWSER_HOMEPAGE</key><string>about:blank</string></dict></plist>\n");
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

TEST(Console, PasscodeLockSwitchedOnFromSettingsAsksForTheCodeAtTheNextLaunch) {
    std::string program = programPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "build the trovane target first: " << program;
    support::TempDir dir("trovane-passcode");
    dir.write("container/Applications/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F/Library/Preferences/"
              "org.trovane.Trovane.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>ZQMakerServerURL</key><string>http://127.0.0.1:9</string>"
              "<key>SETTINGS_BROWSER_HOMEPAGE</key><string>about:blank</string></dict></plist>\n");
    auto launch = [&](const std::string& commands) {
        std::string script = dir.file("script.txt");
        std::ofstream(script) << commands;
        int status = -1;
        // Headless even on a desktop: the test reads the console, not a window.
        std::string out = run("env -u DISPLAY timeout 90 '" + program + "' --container '" + dir.file("container") +
                                  "' --script '" + script + "' 2>/dev/null",
                              &status);
        EXPECT_EQ(status, 0);
        return out;
    };
    // The row's own tap does nothing: the console turns its switch; the code goes in twice.
    std::string first = launch("tab \"Settings\"\ntap \"Passcode Lock\"\ntap \"Passcode Lock\"\n"
                               "tap \"1\"\ntap \"2\"\ntap \"3\"\ntap \"4\"\n"
                               "tap \"1\"\ntap \"2\"\ntap \"3\"\ntap \"4\"\n"
                               "dump\nsnapshot \"" + dir.file("settings.png") + "\"\nquit\n");
    EXPECT_EQ(first.find("error:"), std::string::npos) << first;
    EXPECT_NE(first.find("\"Enter new Passcode\""), std::string::npos) << first;
    std::size_t last = first.rfind("--- screen ---");
    ASSERT_NE(last, std::string::npos);
    std::string settled = first.substr(last);
    EXPECT_NE(settled.find("\"Change Passcode\""), std::string::npos) << settled;
    EXPECT_NE(settled.find("Switch (") , std::string::npos) << settled;
    EXPECT_NE(settled.find("[on]"), std::string::npos) << settled;
    // The snapshot is a PNG of the screen's size.
    std::ifstream png(dir.file("settings.png"), std::ios::binary);
    std::string head(24, '\0');
    png.read(head.data(), 24);
    ASSERT_EQ(head.substr(1, 3), "PNG");
    auto be32 = [&](std::size_t at) {
        return (unsigned(static_cast<unsigned char>(head[at])) << 24) | (unsigned(static_cast<unsigned char>(head[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(head[at + 2])) << 8) | unsigned(static_cast<unsigned char>(head[at + 3]));
    };
    EXPECT_EQ(be32(16), 320u);
    EXPECT_EQ(be32(20), 480u);

    // The next launch opens on the lock screen; a wrong code keeps it, the right one lets in.
    std::string second = launch("dump\ntap \"9\"\ntap \"9\"\ntap \"9\"\ntap \"9\"\ndump\ntap \"OK\"\n"
                                "tap \"1\"\ntap \"2\"\ntap \"3\"\ntap \"4\"\ndump\nquit\n");
    std::size_t firstScreen = second.find("--- screen ---");
    ASSERT_NE(firstScreen, std::string::npos) << second;
    EXPECT_NE(second.find("\"Enter Passcode\""), std::string::npos) << second;
    std::string end = second.substr(second.rfind("--- screen ---"));
    EXPECT_EQ(end.find("\"Enter Passcode\""), std::string::npos) << end;
    EXPECT_NE(end.find("TabBar"), std::string::npos) << end;
}

// --- the command line and the console's help, as a new user meets them ---

namespace {

std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string lowercase(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

TEST(CommandLine, HelpVersionAndWrongOptions) {
    std::string program = programPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "build the trovane target first: " << program;
    support::TempDir dir("trovane-cli");
    struct Case {
        std::string args;
        int status;
        bool usageOnStdout, usageOnStderr;
        std::string alsoSays;
    };
    const Case cases[] = {
        {"--help", 0, true, false, ""},
        {"-h", 0, true, false, ""},
        {"--version", 0, false, false, "trovane " + ns::Bundle::mainBundle()->shortVersion()},
        {"--bogus", 2, false, true, "unknown option --bogus"},
        {"--script", 2, false, true, "--script needs an argument"},
        {"--container", 2, false, true, "--container needs an argument"},
        {"--console --script x", 2, false, true, "exclude each other"},
        {"--scale 0", 2, false, true, "--scale takes a whole number from 1 to 4"},
        {"--scale=1.5", 2, false, true, "--scale takes a whole number from 1 to 4"},
        {"--scale", 2, false, true, "--scale needs an argument"},
        {"--system-version", 2, false, true, "--system-version needs an argument"},
        {"--system-version seven", 2, false, true, "--system-version takes a version such as 6.1"},
        {"--system-version 6..1", 2, false, true, "--system-version takes a version such as 6.1"},
        {"--system-version=7.", 2, false, true, "--system-version takes a version such as 6.1"},
        {"--system-version 6.1 --help", 0, true, false, ""},
    };
    for (const auto& c : cases) {
        int status = -1;
        // None of these starts the application, so none may hang (the bound is for a hang, not for speed).
        std::string out = run("timeout 30 " + shellQuoted(program) + " " + c.args + " 2>" + shellQuoted(dir.file("err")), &status);
        std::string err = ns::DataIO::readText(dir.file("err")).value_or("");
        EXPECT_EQ(status, c.status) << c.args << "\n" << out << err;
        const std::string& usage = c.usageOnStdout ? out : err;
        if (c.usageOnStdout || c.usageOnStderr) {
            for (auto* option : {"--container DIR", "--scale N", "--system-version X.Y", "--console", "--script FILE", "--help", "--version"})
                EXPECT_NE(usage.find(option), std::string::npos) << c.args << " lacks " << option << "\n" << usage;
            EXPECT_NE(usage.find(ns::Container::defaultBase()), std::string::npos) << "the default container: " << usage;
        }
        if (c.usageOnStdout) {
            EXPECT_TRUE(err.empty()) << c.args << ": " << err;
        }
        if (c.usageOnStderr) {
            EXPECT_TRUE(out.empty()) << c.args << ": " << out;
        }
        if (!c.alsoSays.empty()) {
            EXPECT_NE((out + err).find(c.alsoSays), std::string::npos) << c.args << "\n" << out << err;
        }
    }
}

TEST(CommandLine, AFreshContainerWithoutAConfiguredServerLaunchesQuietly) {
    std::string program = programPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    support::TempDir dir("trovane-quiet");
    std::string script = dir.file("script.txt");
    std::ofstream(script) << "wait 2\nquit\n";
    int status = -1;
    run("env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 " + shellQuoted(program) + " --container " +
            shellQuoted(dir.file("fresh")) + " --script " + shellQuoted(script) + " >/dev/null 2>" + shellQuoted(dir.file("err")),
        &status);
    EXPECT_EQ(status, 0);
    std::string err = ns::DataIO::readText(dir.file("err")).value_or("");
    int serverNotes = 0;
    for (auto& line : lines(err)) {
        std::string l = lowercase(line);
        EXPECT_EQ(l.find("error"), std::string::npos) << line;
        EXPECT_EQ(l.find("fail"), std::string::npos) << line;
        if (l.find("maker's server") != std::string::npos) ++serverNotes;
    }
    EXPECT_LE(serverNotes, 1) << err;
}

TEST(CommandLine, WithoutAConsoleOrADisplayItSaysHowToSeeIt) {
    std::string program = programPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    support::TempDir dir("trovane-hidden");
    // It runs until it is told to stop: a second is enough to hear what it says.
    run("env -u DISPLAY -u WAYLAND_DISPLAY timeout -s INT 1 " + shellQuoted(program) + " --container " +
        shellQuoted(dir.file("c")) + " </dev/null >/dev/null 2>" + shellQuoted(dir.file("err")));
    std::string err = ns::DataIO::readText(dir.file("err")).value_or("");
    EXPECT_NE(err.find("--console"), std::string::npos) << err;
}

TEST(ConsoleHelp, ListsEveryCommandTheConsoleTakesOneLineEach) {
    std::string program = programPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    support::TempDir dir("trovane-help");
    std::string script = dir.file("script.txt");
    std::ofstream(script) << "help\nfrobnicate\nquit\n";
    std::string out = run("timeout 60 " + shellQuoted(program) + " --container " + shellQuoted(dir.file("c")) + " --script " +
                          shellQuoted(script) + " 2>/dev/null");
    // The help lines: the commands after the heading, each "  name ...".
    std::vector<std::string> listed;
    bool inHelp = false;
    for (auto& line : lines(out)) {
        if (line.rfind("Commands", 0) == 0) {
            inHelp = true;
            continue;
        }
        if (!inHelp) continue;
        if (line.rfind("  ", 0) != 0) break;
        listed.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    std::vector<std::string> names;
    for (auto& c : ui::testing::Console::commands()) names.push_back(c.name);
    // Then the ones the application adds for what the system around it does.
    names.push_back("tv");
    names.push_back("openin");
    EXPECT_EQ(listed, names) << out;
    // An unknown word points to help.
    EXPECT_NE(out.find("error: unknown command \"frobnicate\"; type help for the list"), std::string::npos) << out;

    // Every listed command is one the console carries out: none is refused as
    // unknown or unavailable (a wrong argument is fine).
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto console = ns::make<ui::testing::Console>(fds[1], [] {});
    for (auto& c : ui::testing::Console::commands()) {
        if (c.name == "quit" || c.name == "wait") continue; // they end or hold the console
        console->execute(c.name + " \"\"");
    }
    close(fds[1]);
    std::string said;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) said.append(buf, std::size_t(n));
    close(fds[0]);
    EXPECT_EQ(said.find("unknown command"), std::string::npos) << said;
    EXPECT_EQ(said.find("not available"), std::string::npos) << said;
    EXPECT_TRUE(ui::testing::Console::isCommand("wait") && ui::testing::Console::isCommand("quit"));
    EXPECT_FALSE(ui::testing::Console::isCommand("frobnicate"));
}

TEST(Console, AHandedOverFileIsShownInTheFilesTabAndATvCanBePluggedIn) {
    std::string program = programPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "build the trovane target first: " << program;
    support::TempDir dir("trovane-console");
    dir.write("container/Applications/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F/Library/Preferences/"
              "org.trovane.Trovane.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>ZQMakerServerURL</key><string>http://127.0.0.1:9</string>"
              "<key>SETTINGS_BROWSER_HOMEPAGE</key><string>about:blank</string></dict></plist>\n");
    // A real one-page document: a damaged one would show its error instead.
    dir.write("report.pdf", "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                            "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                            "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
                            "trailer<</Root 1 0 R>>\n%%EOF\n");
    std::string script = dir.file("script");
    std::ofstream(script) << "wait 3\nopenin " << dir.file("report.pdf") << "\nwait 4\nback\ntv 1920x1080\ntv off\ntv\nquit\n";
    int status = -1;
    std::string out = run("timeout 90 '" + program + "' --container '" + dir.file("container") + "' --script '" + script +
                              "' 2>/dev/null",
                          &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("NavigationBar (0 20; 320 44) \"report.pdf\""), std::string::npos) << out;
    EXPECT_NE(out.find("Documents/Inbox/report.pdf"), std::string::npos);
    EXPECT_NE(out.find("NavigationBar (0 20; 320 44) \"Inbox\""), std::string::npos);
    EXPECT_NE(out.find("second screen 1920x1080: black"), std::string::npos);
    EXPECT_NE(out.find("no second screen"), std::string::npos);
}

TEST(Console, APlaylistMadeOnThePlaylistsTabTakesTheVideosAddedToIt) {
    std::string program = programPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "build the trovane target first: " << program;
    support::TempDir dir("trovane-playlists");
    dir.write("container/Applications/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F/Library/Preferences/"
              "org.trovane.Trovane.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>ZQMakerServerURL</key><string>http://127.0.0.1:9</string>"
              "<key>SETTINGS_BROWSER_HOMEPAGE</key><string>about:blank</string></dict></plist>\n");
    // One video in Documents; the product's new playlists are video playlists.
    dir.write("container/Applications/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F/Documents/clip.mp4", "not really a movie");
    std::string script = dir.file("script.txt");
    std::ofstream(script) << "wait 3\ntab \"Playlists\"\ntap \"Add Playlist\"\nwait 1\ntype \"Road trip\"\ntap \"OK\"\n"
                             "wait 2\ntap \"Add All Videos\"\ntap \"Done\"\nwait 1\nback\nwait 1\ndump\nquit\n";
    int status = -1;
    std::string out = run("env -u DISPLAY timeout 90 '" + program + "' --container '" + dir.file("container") +
                              "' --script '" + script + "' 2>/dev/null",
                          &status);
    EXPECT_EQ(status, 0);
    // Back on the Playlists tab, the new playlist counts the one video added.
    EXPECT_NE(out.rfind("\"Road trip (1)\""), std::string::npos) << out;
}
