/*
 * Runs helper programs and private servers for a test. spawnWith starts the processes; stopChild
 * ends the servers, while runPumping sees a short program through to its end and turns the main
 * run loop meanwhile. SessionBus and SoundServer start a server in the constructor, point one
 * environment variable at it and put the old value back in the destructor, so two objects of one
 * class alive together must end in reverse order. SoundServer questions its server through pactl
 * and parses the printed text.
 */
#include "DesktopServices.h"

#include <fcntl.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TempDir.h"
#include "foundation/Date.h"
#include "foundation/RunLoop.h"

extern char** environ;

namespace support {

namespace {

// A negative outFd sends the output to /dev/null. Error output goes there too, unless
// TROVANE_TEST_SERVICE_LOG is set and the child shares ours. The caller has to reap the pid; -1
// means the start failed.
pid_t spawnWith(const std::vector<std::string>& args, int outFd, const std::vector<std::string>& env = {}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (auto& e : env) envStore.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copy on descriptor 1 is not close-on-exec, so it outlives the exec although runPumping's
    // own pipe ends do not.
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!std::getenv("TROVANE_TEST_SERVICE_LOG")) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Leaves -1 in the caller's variable, so a second call does nothing. The wait for the child to act
// on SIGTERM has no time limit.
void stopChild(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace

bool toolExists(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

ProgramResult runPumping(const std::vector<std::string>& args, double seconds) {
    ProgramResult result;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return result;
    pid_t pid = spawnWith(args, p[1]);
    ::close(p[1]);
    if (pid <= 0) {
        ::close(p[0]);
        return result;
    }
    ::fcntl(p[0], F_SETFL, O_NONBLOCK);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    bool done = false;
    char buf[4096];
    // Each turn empties the pipe, looks for the exit, then gives the run loop up to 10 ms. The
    // pipe is non-blocking, so a silent program does not hold up the loop, and emptying it keeps a
    // talkative one from stalling on a full pipe.
    while (!done) {
        ssize_t n;
        while ((n = ::read(p[0], buf, sizeof buf)) > 0) result.output.append(buf, size_t(n));
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            done = true;
            break;
        }
        // Checked after waitpid, so a program that has just ended still counts as finished. One
        // past its time is killed; its output so far is kept and exitStatus stays -1.
        if (std::chrono::steady_clock::now() > end) break;
        ns::RunLoop::main().runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(0.01));
    }
    if (!done) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(p[0]);
        return result;
    }
    // Picks up what was written between the last read and the exit.
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) result.output.append(buf, size_t(n));
    ::close(p[0]);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

SessionBus::SessionBus() {
    if (!toolExists("dbus-daemon")) return;
    int p[2];
    if (::pipe(p) != 0) return;
    ::fcntl(p[0], F_SETFD, FD_CLOEXEC);
    // The daemon is told the number of the pipe's write end and must inherit it, so only the read
    // end is close-on-exec. With --nofork, pid_ is the daemon itself and stopChild reaches it.
    pid_ = spawnWith({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:tmpdir=/tmp",
                      "--print-address=" + std::to_string(p[1])},
                     -1);
    ::close(p[1]);
    std::string line;
    char c;
    while (pid_ > 0 && ::read(p[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(p[0]);
    // The loop above stops at the newline or at end of file. No text means no address: the daemon
    // is stopped and the environment stays as it was.
    if (line.empty()) {
        stopChild(pid_);
        return;
    }
    address_ = line;
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        hadSaved_ = true;
        saved_ = old;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

SessionBus::~SessionBus() {
    if (!address_.empty()) {
        if (hadSaved_) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    stopChild(pid_);
}

SoundServer::SoundServer() {
    if (!toolExists("pulseaudio") || !toolExists("pactl")) {
        why_ = "pulseaudio is not installed (scripts/setup installs it)";
        return;
    }
    dir_ = std::make_unique<TempDir>("trovane-pulse");
    std::string socket = dir_->file("native");
    server_ = "unix:" + socket;
    // With -n the default start-up script is skipped, so the sinks are the two loaded here.
    // --exit-idle-time=-1 keeps the server up while no client is connected.
    pid_ = spawnWith({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                      "--use-pid-file=no", "--system=no", "-L",
                      "module-native-protocol-unix socket=" + socket + " auth-anonymous=1", "-L",
                      "module-null-sink sink_name=one sink_properties=\"device.description='Output One'\"", "-L",
                      "module-null-sink sink_name=two sink_properties=\"device.description='Output Two'\""},
                     -1, {"HOME=" + dir_->path(), "XDG_RUNTIME_DIR=" + dir_->path(), "XDG_CONFIG_HOME=" + dir_->path()});
    if (pid_ <= 0) {
        why_ = "pulseaudio did not start";
        return;
    }
    if (const char* old = std::getenv("PULSE_SERVER")) {
        hadSaved_ = true;
        saved_ = old;
    }
    ::setenv("PULSE_SERVER", server_.c_str(), 1);
    // Ready once it answers with both sinks.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sink "two" is loaded last, so its name in the listing means both are there. A failed pactl
    // leads to another try after 50 ms. On giving up, the process and PULSE_SERVER stay as they
    // are until the destructor.
    while (std::chrono::steady_clock::now() < end) {
        auto r = pactl({"list", "short", "sinks"});
        if (r.exitStatus == 0 && r.output.find("two") != std::string::npos) {
            ready_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "pulseaudio did not answer";
}

SoundServer::~SoundServer() {
    // Tests pid_ and not ready_, since the variable was changed as soon as the process started,
    // even if it never answered. dir_ is destroyed after this body, when the server has ended.
    if (pid_ > 0) {
        if (hadSaved_) ::setenv("PULSE_SERVER", saved_.c_str(), 1);
        else ::unsetenv("PULSE_SERVER");
    }
    stopChild(pid_);
}

ProgramResult SoundServer::pactl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"pactl", "--server=" + server_};
    all.insert(all.end(), args.begin(), args.end());
    return runPumping(all, 10);
}

PlaybackStream::PlaybackStream(const char* sink) {
    pa_sample_spec format{PA_SAMPLE_S16LE, 44100, 2};
    // The null server makes libpulse follow PULSE_SERVER, so the stream goes to a living
    // SoundServer.
    s = pa_simple_new(nullptr, "trovane-test", PA_STREAM_PLAYBACK, sink, "test", &format, nullptr, nullptr, nullptr);
}

PlaybackStream::~PlaybackStream() {
    if (s) pa_simple_free(s);
}

std::string SoundServer::moduleOf(const std::string& sinkName) {
    auto r = pactl({"list", "short", "modules"});
    std::size_t at = 0;
    while (at < r.output.size()) {
        std::size_t end = r.output.find('\n', at);
        if (end == std::string::npos) end = r.output.size();
        std::string line = r.output.substr(at, end - at);
        std::string key = "sink_name=" + sinkName;
        // The name must be followed by a space, a tab or the line's end, so "one" does not match
        // "sink_name=one2". The size test keeps the subtraction from wrapping.
        bool last = line.size() >= key.size() && line.compare(line.size() - key.size(), std::string::npos, key) == 0;
        if (line.find(key + " ") != std::string::npos || line.find(key + "\t") != std::string::npos || last)
            return line.substr(0, line.find('\t'));
        at = end + 1;
    }
    return "";
}

std::vector<std::string> SoundServer::sinksOfOurStreams() {
    // "pactl list short sink-inputs": index, sink index, client, driver, sample format.
    auto sinks = pactl({"list", "short", "sinks"});
    // The long form carries application.process.id, which tells this process's streams from
    // others.
    auto inputs = pactl({"list", "sink-inputs"});
    std::vector<std::string> out;
    std::string pid = std::to_string(::getpid());
    std::size_t at = 0;
    while ((at = inputs.output.find("Sink Input #", at)) != std::string::npos) {
        std::size_t next = inputs.output.find("Sink Input #", at + 1);
        std::string block = inputs.output.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // Moved on before the tests below, so a skipped block is not found again.
        at = next == std::string::npos ? inputs.output.size() : next;
        if (block.find("application.process.id = \"" + pid + "\"") == std::string::npos) continue;
        std::size_t s = block.find("Sink: ");
        if (s == std::string::npos) continue;
        // With "Sink: 1" at 10 the newline is at 17, so the length is 17 - 10 - 6 = 1 and the
        // index is "1".
        std::string index = block.substr(s + 6, block.find('\n', s) - s - 6);
        // The sink's name from its index.
        std::size_t l = 0;
        while (l < sinks.output.size()) {
            std::size_t e = sinks.output.find('\n', l);
            if (e == std::string::npos) e = sinks.output.size();
            std::string line = sinks.output.substr(l, e - l);
            std::size_t tab = line.find('\t');
            if (tab != std::string::npos && line.substr(0, tab) == index) {
                std::size_t tab2 = line.find('\t', tab + 1);
                // In a line of 1, tab, two, tab, the tabs are at 1 and 5, so 5 - 1 - 1 = 3
                // characters from 2 give "two".
                out.push_back(line.substr(tab + 1, tab2 - tab - 1));
            }
            l = e + 1;
        }
    }
    return out;
}

} // namespace support
