// The built program ends cleanly whenever it is asked to: SIGTERM, SIGINT and SIGHUP in the
// middle of a download or of playback, and the console's quit while a page waits
// on a login; a missing script is an error. Driven through its console as a
// person would, against pages served on 127.0.0.1.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"
#include "uikit/DevToolsBrowser.h"

extern char** environ;

namespace {

const char* kApp = "container/Applications/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F";

std::string programPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/')) + "/../app/trovane";
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Files under dir whose name holds part, recursively.
std::vector<std::string> findFiles(const std::string& dir, const std::string& part) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        if (name.find(part) != std::string::npos) out.push_back(path);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            for (auto& f : findFiles(path, part)) out.push_back(f);
    }
    closedir(d);
    return out;
}

// Processes whose command line names text (the browser started for a container).
int processesNaming(const std::string& text) {
    int n = 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string cmd = readAll(std::string("/proc/") + e->d_name + "/cmdline");
        std::string stat = readAll(std::string("/proc/") + e->d_name + "/stat");
        auto paren = stat.rfind(')');
        bool zombie = paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
        if (!zombie && cmd.find(text) != std::string::npos) ++n;
    }
    closedir(d);
    return n;
}

// The program in a fresh container, its console fed through a pipe.
class Program {
public:
    Program(support::TempDir& dir, const std::string& base) : dir_(dir) {
        dir.write(std::string(kApp) + "/Library/Preferences/org.trovane.Trovane.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>ZQMakerServerURL</key><string>" + base + "</string>"
                  "<key>SETTINGS_BROWSER_AUTHENTICATION</key><integer>1</integer></dict></plist>\n");
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0) ::close(in_);
    }
    bool start() {
        int p[2];
        if (::pipe(p) != 0) return false;
        ::fcntl(p[1], F_SETFD, FD_CLOEXEC);
        output_ = dir_.file("out.txt");
        std::string program = programPath(), container = dir_.file("container");
        std::vector<std::string> args = {program, "--container", container, "--console"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[0], 0);
        posix_spawn_file_actions_addopen(&fa, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[0]);
        in_ = p[1];
        return rc == 0;
    }
    void type(const std::string& line) {
        std::string l = line + "\n";
        (void)!::write(in_, l.data(), l.size());
    }
    std::string output() const { return readAll(output_); }
    // Waits (bounded) until cond holds.
    static bool waitFor(const std::function<bool()>& cond, double seconds) {
        double end = now() + seconds;
        while (now() < end) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return cond();
    }
    // Waits up to seconds for the process to end; its exit status, or -1.
    int waitExit(double seconds) {
        double end = now() + seconds;
        while (pid_ > 0) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (now() >= end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    pid_t pid() const { return pid_; }
    std::string container() const { return dir_.file("container"); }

private:
    support::TempDir& dir_;
    pid_t pid_ = -1;
    int in_ = -1;
    std::string output_;
};

class QuitTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ASSERT_EQ(access(programPath().c_str(), X_OK), 0) << "build the trovane target first";
        server.serveBody("/Nuvalk/startpager/", "<!doctype html><title>Start</title>", "text/html");
        server.serveBody("/Nuvalk/startpage/", "<!doctype html><title>Start</title>", "text/html");
    }
    // The program ends at the signal, with its browser and the browser's profile gone. The
    // bounds only catch a program that never ends: what it was busy with (a download that
    // cannot finish, a clip that would not end it) could not have ended it meanwhile.
    void endsAtTheSignal(Program& p) {
        ASSERT_EQ(::kill(p.pid(), GetParam()), 0);
        EXPECT_EQ(p.waitExit(60), 0);
        EXPECT_TRUE(Program::waitFor([&] { return processesNaming(p.container()) == 0; }, 60));
        EXPECT_TRUE(findFiles(p.container(), "chromium-").empty());
    }
    support::TestHTTPServer server;
    support::TempDir dir{"trovane-quit"};
};

TEST_P(QuitTest, DuringADownloadTheStateIsKept) {
    // A long body, sent slowly and then held: the download is under way when the signal
    // comes, and only the signal can end the program, however long it takes to come.
    server.route("/slow.mp4", [](const support::TestHTTPRequest&) {
        auto r = support::TestHTTPResponse::text(std::string(8 << 20, 'v'), "video/mp4");
        r.bytesPerSecond = 256 << 10;
        r.stallAfterBytes = 1 << 20;
        r.stallSeconds = 600;
        return r;
    });
    Program p(dir, server.url(""));
    ASSERT_TRUE(p.start());
    p.type("wait 1");
    p.type("tap \"Address\"");
    p.type("type \"" + server.url("/slow.mp4") + "\\n\"");
    p.type("tap \"Download\"");
    p.type("tap \"Save\"");
    ASSERT_TRUE(Program::waitFor([&] { return !findFiles(p.container(), "slow.mp4.plist").empty(); }, 30))
        << p.output().substr(p.output().size() > 4000 ? p.output().size() - 4000 : 0);
    endsAtTheSignal(p);
    // Its state is on disk, for the next launch to go on from.
    auto states = findFiles(p.container(), "slow.mp4.plist");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_NE(readAll(states[0]).find(server.url("/slow.mp4")), std::string::npos);
}

TEST_P(QuitTest, DuringPlaybackThePlayersStateIsKept) {
    // A video in Documents before the first launch: the new library indexes it.
    std::string docs = dir.file(std::string(kApp) + "/Documents");
    support::media::makeMP4(docs, "clip.mp4", 30);
    Program p(dir, server.url(""));
    ASSERT_TRUE(p.start());
    p.type("tab 3");
    p.type("wait 2");
    p.type("tap \"clip.mp4\"");
    // Playing: the player shows its pause button and time goes by.
    ASSERT_TRUE(Program::waitFor([&] {
        p.type("dump");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return p.output().find("label=\"Pause\"") != std::string::npos;
    }, 30)) << p.output().substr(p.output().size() > 4000 ? p.output().size() - 4000 : 0);
    endsAtTheSignal(p);
    // What it played is on disk for the next launch.
    auto settings = findFiles(p.container(), "ZeltoMediaPlayerControllerSettings.plist");
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_NE(readAll(settings[0]).find("clip.mp4"), std::string::npos);
}

// SIGHUP: the terminal it ran in was closed.
INSTANTIATE_TEST_SUITE_P(Signals, QuitTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& info) {
    return info.param == SIGTERM ? "SIGTERM" : info.param == SIGINT ? "SIGINT" : "SIGHUP";
});

TEST(QuitWithALogin, DumpAnswersAndQuitEnds) {
    if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
    ASSERT_EQ(access(programPath().c_str(), X_OK), 0) << "build the trovane target first";
    support::TestHTTPServer server;
    server.serveBody("/Nuvalk/startpager/", "<!doctype html><title>Start</title>", "text/html");
    server.serveBody("/Nuvalk/startpage/", "<!doctype html><title>Start</title>", "text/html");
    server.route("/vault", [](const support::TestHTTPRequest&) {
        auto r = support::TestHTTPResponse::text("no", "text/plain", 401);
        r.header("WWW-Authenticate", "Basic realm=\"vault\"");
        return r;
    });
    support::TempDir dir("trovane-quit-login");
    Program p(dir, server.url(""));
    ASSERT_TRUE(p.start());
    p.type("wait 1");
    p.type("tap \"Address\"");
    p.type("type \"" + server.url("/vault") + "\\n\"");
    ASSERT_TRUE(Program::waitFor([&] { return p.output().find("Authentication Required") != std::string::npos; }, 30))
        << p.output().substr(p.output().size() > 4000 ? p.output().size() - 4000 : 0);
    // The page waits on the login: the console does not.
    std::size_t before = p.output().size();
    double start = now();
    p.type("dump");
    EXPECT_TRUE(Program::waitFor([&] { return p.output().find("page url=", before) != std::string::npos; }, 3))
        << p.output().substr(before);
    EXPECT_LT(now() - start, 3);
    p.type("quit");
    EXPECT_EQ(p.waitExit(5), 0);
}

TEST(QuitWithALogin, AMissingScriptIsAnError) {
    support::TempDir dir("trovane-no-script");
    std::string out;
    int status = support::media::runProgram({programPath(), "--container", dir.file("c"), "--script", dir.file("none.txt")}, &out);
    EXPECT_EQ(status, 2);
}

} // namespace
