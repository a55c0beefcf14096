/*
 * Runs a headless Chromium as a child process and speaks the DevTools protocol with it over two
 * pipes, as JSON messages that each end in a zero byte. Commands go out through send(); a reader
 * thread splits and parses what comes back and wakes the main run loop, which hands each message
 * to the reply handler of its id or to the session it names. call() instead waits on the spot for
 * one answer and leaves other messages in the same inbox. The generation number rises when a
 * process starts and when it is found dead, so late answers and timers are told apart from current
 * ones. The shared cookie jar is pushed to the browser and pulled from it over the same pipe.
 */
#include "uikit/DevToolsBrowserPrivate.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/HTTPCookie.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "uikit/Image.h"

namespace ui {

namespace {

std::mutex gHandlerMutex;
// Touched only under gHandlerMutex. died() copies the function out and calls it after letting go
// of the lock, so a handler may itself call setDeathHandler(). An empty function means that nobody
// is told.
std::function<void()>& deathHandler() {
    static std::function<void()> h;
    return h;
}

// The time a browser has to answer its first command.
constexpr double kStartSeconds = 30;

// The steady clock does not jump when the system time is set, so deadlines built on it hold. The
// value means something only as a difference from another one.
double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Moves an fd to a number of at least 10, close-on-exec, so that the child's
// dup2 onto 3 and 4 never finds its source already sitting there.
int lift(int fd) {
    // dup2 of a descriptor onto its own number does nothing and leaves close-on-exec set, so the
    // pipe would vanish at exec. The old number is closed here: the caller owns just the one
    // returned.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

// Folders left by processes that no longer run (a killed application).
void removeStaleProfiles(const std::string& tmp) {
    DIR* d = opendir(tmp.c_str());
    if (!d) return;
    // Names are gathered first and removed after closedir(), so the folder does not change while
    // it is being read.
    std::vector<std::string> stale;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind("chromium-", 0) != 0) continue;
        // The prefix is 9 characters long and atol() stops at the next dash:
        // "chromium-4321-ab12cd" gives 4321. A name with no number there gives 0 and is left
        // alone.
        pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + 9));
        // Signal 0 only asks whether the process exists. ESRCH means it does not; another error,
        // such as EPERM for a process of another user, means it does, and its folder stays.
        if (owner > 0 && owner != getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) stale.push_back(name);
    }
    closedir(d);
    for (auto& n : stale) ns::FileManager::defaultManager().removeItemAtPath(ns::strings::appendingPathComponent(tmp, n));
}

DevToolsConnection::Json cookieToJson(const ns::HTTPCookie& c) {
    DevToolsConnection::Json j = {{"name", c.name()}, {"value", c.value()}, {"path", c.path()},
                               {"secure", c.isSecure()}, {"httpOnly", c.isHTTPOnly()}};
    // A leading dot marks a cookie that subdomains share, and it is sent with that domain. Giving
    // a domain for a host-only cookie would widen it to the subdomains.
    if (!c.domain().empty() && c.domain()[0] == '.') {
        j["domain"] = c.domain();
    } else {
        // A host-only cookie is given by its URL.
        j["url"] = std::string(c.isSecure() ? "https://" : "http://") + c.domain() + c.path();
    }
    // In seconds since 1970. Without this key the browser keeps the cookie for its session only.
    if (c.expiresDate()) j["expires"] = c.expiresDate()->timeIntervalSince1970();
    // The protocol knows these three values; another one, or none, is left out and the browser
    // applies its default.
    if (c.sameSitePolicy() == "Strict" || c.sameSitePolicy() == "Lax" || c.sameSitePolicy() == "None")
        j["sameSite"] = c.sameSitePolicy();
    return j;
}

ns::Ref<ns::HTTPCookie> cookieFromJson(const DevToolsConnection::Json& j) {
    ns::HTTPCookie::Fields f;
    f.name = j.value("name", "");
    f.value = j.value("value", "");
    f.domain = j.value("domain", "");
    f.path = j.value("path", "/");
    f.secure = j.value("secure", false);
    f.httpOnly = j.value("httpOnly", false);
    f.sameSite = j.value("sameSite", "");
    // A missing "session" counts as true, so the expiry is taken only when the entry says outright
    // that it is no session cookie and gives a positive number. Otherwise the cookie has no expiry
    // date.
    if (!j.value("session", true) && j.contains("expires") && j["expires"].is_number() && j["expires"].get<double>() > 0)
        f.expires = ns::Date::fromUnix(j["expires"].get<double>());
    f.created = ns::Date::now();
    // A cookie without a name or a domain cannot be kept in the jar; pullCookies() skips the null.
    if (f.name.empty() || f.domain.empty()) return nullptr;
    return ns::make<ns::HTTPCookie>(std::move(f));
}

} // namespace

ns::Ref<DevToolsBrowser> DevToolsBrowser::shared() { return ns::Singleton<DevToolsBrowser>::get(); }

void DevToolsBrowser::setDeathHandler(std::function<void()> handler) {
    std::lock_guard l(gHandlerMutex);
    deathHandler() = std::move(handler);
}

std::string DevToolsBrowser::executablePath() {
    // The first one that may be executed wins. With none the result is empty, and spawn() then
    // gives up for good.
    for (const char* p : {"/usr/lib/chromium/chromium-headless-shell", "/usr/lib/chromium/chromium",
                          "/usr/lib/chromium/chrome"})
        if (::access(p, X_OK) == 0) return p;
    return "";
}

// TROVANE_DEVTOOLS_TRACE=1 writes every message both ways to the log.
static bool traceMessages() {
    // Read once, at the first message; a later change of the environment has no effect. Being set
    // is what counts, whatever the value.
    static const bool on = getenv("TROVANE_DEVTOOLS_TRACE") != nullptr;
    return on;
}

namespace {

// A screencast frame's picture, decoded where the message was read.
ns::Ref<Image> pictureOf(const DevToolsConnection::Json& m) {
    auto method = m.find("method");
    if (method == m.end() || *method != "Page.screencastFrame") return nullptr;
    auto params = m.find("params");
    if (params == m.end()) return nullptr;
    // Both callers run wellFormed() first, so params is an object here.
    auto data = params->find("data");
    if (data == params->end() || !data->is_string()) return nullptr;
    // get_ref lends the string inside the message, so a whole encoded frame is not copied just to
    // be decoded.
    auto bytes = ns::Base64::decode(data->get_ref<const std::string&>());
    return bytes ? Image::imageWithData(*bytes) : nullptr;
}

DevToolsConnection::Incoming parsed(const char* begin, const char* end) {
    DevToolsConnection::Incoming in;
    // With exceptions off, text that is no JSON gives a discarded value, which wellFormed() then
    // refuses. The trace below keeps the first 300 bytes, as frames can be very long.
    in.message = DevToolsConnection::Json::parse(begin, end, nullptr, false);
    if (traceMessages()) ns::logLine("devtools < " + std::string(begin, std::size_t(std::min<std::ptrdiff_t>(end - begin, 300))));
    return in;
}

} // namespace

struct DevToolsConnection::Reader {
    // Borrowed from the connection, which closes it only after stop() has joined the thread.
    int from = -1;
    // Written by the thread when it handed something over; read by the main loop.
    int wakeMain = -1;
    // Written by the main thread to end the thread.
    int stopPipe[2] = {-1, -1};
    // Guards queue and closed, the two things both threads touch. handed is signalled after either
    // has changed.
    std::mutex lock;
    std::condition_variable handed;
    std::deque<Incoming> queue;
    // Set when the browser's pipe ended or failed. A thread ended by stop() leaves it false, since
    // that is no death of the browser.
    bool closed = false;
    std::thread thread;

    // A thread still joinable when it is destroyed would end the whole program, so stop() runs
    // here too.
    ~Reader() { stop(); }
    bool start(int fd) {
        from = fd;
        wakeMain = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // When this fails part of the descriptors may be open already; the destructor closes them
        // through stop().
        if (wakeMain < 0 || pipe2(stopPipe, O_CLOEXEC) != 0) return false;
        thread = std::thread([this] { run(); });
        return true;
    }
    // The descriptors are closed only after the join, or the thread could poll a number already
    // given to something else. A second call finds -1 everywhere and does nothing.
    void stop() {
        if (stopPipe[1] >= 0) {
            char c = 1;
            (void)!::write(stopPipe[1], &c, 1);
        }
        if (thread.joinable()) thread.join();
        for (int* fd : {&wakeMain, &stopPipe[0], &stopPipe[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }
    void hand(std::vector<Incoming>&& batch, bool end) {
        {
            // The batch and the end go in under one lock, so a reader that sees closed also has
            // the last messages.
            std::lock_guard l(lock);
            for (auto& in : batch) queue.push_back(std::move(in));
            if (end) closed = true;
        }
        // The main thread may be waiting in either of two places: in call(), on the condition
        // variable, or in its run loop, on the eventfd. Both are woken. Three batches before the
        // loop looks make the counter 3, and one read takes it back to 0.
        handed.notify_all();
        std::uint64_t one = 1;
        (void)!::write(wakeMain, &one, sizeof one);
    }
    void run() {
        std::string buffer;
        char chunk[65536];
        for (;;) {
            pollfd p[2] = {{from, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            // Waits without a limit; a byte in the stop pipe is what gets the thread out when the
            // browser is silent.
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                hand({}, true);
                return;
            }
            if (p[1].revents) return;
            bool open = true;
            // Reads until the pipe is empty. This relies on spawn() having made it non-blocking;
            // otherwise read() would sleep here and the stop pipe would go unseen.
            for (;;) {
                ssize_t n = ::read(from, chunk, sizeof chunk);
                if (n > 0) {
                    buffer.append(chunk, std::size_t(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                // EAGAIN means empty for now. A result of 0 (the other end closed) or another
                // error ends the stream, after the complete messages in the buffer have been
                // handed over.
                open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
                break;
            }
            std::vector<Incoming> batch;
            std::size_t begin = 0;
            for (;;) {
                // A read can end in the middle of a message. With "A", zero, "B", zero, "C" in the
                // buffer, A and B are parsed, begin ends at 4, and the erase below leaves "C" for
                // the next read.
                auto end = buffer.find('\0', begin);
                if (end == std::string::npos) break;
                Incoming in = parsed(buffer.data() + begin, buffer.data() + end);
                begin = end + 1;
                if (!wellFormed(in.message)) {
                    ns::logLine("web engine: a message of the browser was dropped (not a protocol message)");
                    continue;
                }
                // The picture is made here, off the main thread; a failure leaves it to the handler.
                try {
                    in.picture = pictureOf(in.message);
                } catch (const std::exception&) {
                    in.picture = nullptr;
                }
                batch.push_back(std::move(in));
            }
            buffer.erase(0, begin);
            // At the end of the stream an empty batch is handed over as well, since that is how
            // the main thread learns of it.
            if (!batch.empty() || !open) hand(std::move(batch), !open);
            if (!open) return;
        }
    }
};

DevToolsConnection::DevToolsConnection() {
    // An object that serves only as the observer's identity, so the destructor can unregister it.
    // The block holds a bare this and must not outlive the connection.
    cookieObserver_ = ns::make<ns::Object>();
    ns::NotificationCenter::defaultCenter().addObserver(
        cookieObserver_, ns::HTTPCookieManagerCookiesChangedNotification, ns::Value(),
        [this](const ns::Notification& n) {
            if (n.object.asObject() != ns::HTTPCookieStorage::sharedHTTPCookieStorage()) return;
            // These changes are pullCookies() writing what the browser itself holds; pushing them
            // back would be needless.
            if (pulling_) return;
            // Lets a pull whose answer is still on the way notice that the jar has moved on.
            ++jarChanges_;
            scheduleCookiePush();
        });
}

DevToolsConnection::~DevToolsConnection() {
    ns::NotificationCenter::defaultCenter().removeObserver(cookieObserver_.get());
    stop();
}

// Goes back to having no process, and can be called again without harm to what is already gone.
// The order counts: the run loop lets go of the eventfd before the reader closes it, the processes
// end before their profile is removed, and the thread is joined before its pipe is closed.
void DevToolsConnection::stop() {
    stopWatch();
    ready_ = false;
    if (source_) ns::RunLoop::main().removeFd(source_);
    source_ = 0;
    if (toBrowser_ >= 0) ::close(toBrowser_);
    toBrowser_ = -1;
    // The group exists only once the child has reached setpgid(), so the process itself is killed
    // as well as the group.
    if (pid_ > 0) {
        // The browser and its helpers (one group): none writes into the profile after it is removed.
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The helpers are not our children and cannot be waited for, so the group is probed until
        // it is empty: 100 times 5 ms, about half a second at most.
        for (int i = 0; i < 100 && ::kill(-pid_, 0) == 0; ++i) ::usleep(5000);
    }
    pid_ = -1;
    stopReader();
    if (fromBrowser_ >= 0) ::close(fromBrowser_);
    fromBrowser_ = -1;
    if (!userDataDir_.empty()) ns::FileManager::defaultManager().removeItemAtPath(userDataDir_);
    userDataDir_.clear();
}

bool DevToolsConnection::ensureRunning() {
    if (pid_ > 0 && ready_) return true;
    if (pid_ <= 0 && !spawn()) return false;
    // Started in the background and not answered yet: waited for here, within
    // what is left of the time its start has.
    std::string error;
    // A browser started 12 seconds ago has 18 of its 30 left. At least 0.1 is given, so an answer
    // that has already arrived is still picked up.
    double left = std::max(0.1, spawnedAt_ + kStartSeconds - monotonicSeconds());
    auto version = call("Browser.getVersion", Json::object(), "", left, &error);
    if (!version) {
        startFailed(error);
        return false;
    }
    // Callbacks waiting in starting_ are not run here. The answer to the background start's own
    // question is still to be dispatched; answered() then finds ready_ set and runs them.
    adopt(*version);
    return true;
}

void DevToolsConnection::startInBackground(std::function<void(bool)> then) {
    if (isReady()) {
        if (then) then(true);
        return;
    }
    // Several callers share one start: each is kept here and all are told together.
    if (then) starting_.push_back(std::move(then));
    if (pid_ > 0) return; // its answer is on the way
    if (!spawn()) {
        auto weak = ns::Weak<DevToolsConnection>(self<DevToolsConnection>());
        // Told from the run loop and not from inside this call, as a real answer would be. The
        // weak reference keeps the waiting block from holding the connection alive.
        ns::RunLoop::main().performBlock([weak] {
            if (auto b = weak.lock()) b->finishStart(false);
        });
        return;
    }
    // Taken after spawn(), which raises the number.
    int gen = generation_;
    auto weak = ns::Weak<DevToolsConnection>(self<DevToolsConnection>());
    send("Browser.getVersion", Json::object(), "", [weak, gen](const Json& result, const std::string& error) {
        if (auto b = weak.lock()) b->answered(gen, result, error);
    });
    watchStart(gen);
}

void DevToolsConnection::answered(int gen, const Json& version, const std::string& error) {
    if (gen != generation_) return; // that process went; died() told the waiting
    // ready_ can be true already when ensureRunning() adopted the browser while this answer lay in
    // the inbox.
    if (!ready_) {
        if (!error.empty() || !version.is_object()) {
            startFailed(error.empty() ? std::string("no version") : error);
            return;
        }
        adopt(version);
    }
    finishStart(true);
}

void DevToolsConnection::startFailed(const std::string& why) {
    ns::logLine("web engine: the browser did not answer: " + why);
    // Counted before died(), whose callbacks may ask for another start at once: spawn() must then
    // see the new count.
    ++failedStarts_;
    died(true);
}

void DevToolsConnection::finishStart(bool running) {
    stopWatch();
    // The list is moved out first, so a callback that asks for a start again adds to a fresh list
    // and not to the one being walked.
    auto waiting = std::move(starting_);
    starting_.clear();
    for (auto& w : waiting) w(running);
}

// A browser that never answers its first command is given up after the time a
// start has, on the real clock (a timer descriptor, so a virtual clock in the
// run loop neither hastens nor holds it).
void DevToolsConnection::watchStart(int gen) {
    stopWatch();
    int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) return;
    itimerspec when{};
    // it_interval stays zero, so the timer fires once.
    when.it_value.tv_sec = time_t(kStartSeconds);
    ::timerfd_settime(fd, 0, &when, nullptr);
    watchFd_ = fd;
    auto weak = ns::Weak<DevToolsConnection>(self<DevToolsConnection>());
    watchSource_ = ns::RunLoop::main().addFd(fd, ns::RunLoop::Readable, [weak, gen](std::uint32_t) {
        auto b = weak.lock();
        if (!b) return;
        b->stopWatch();
        // Ends in died(), which also answers the pending version request with an error. By then
        // the generation has moved on, so answered() ignores that second call.
        if (gen == b->generation_ && !b->ready_ && b->pid_ > 0) b->answered(gen, Json(), kNoAnswerInTime);
    });
}

void DevToolsConnection::stopWatch() {
    // The run loop lets go of the descriptor before it is closed, as its number may be reused at
    // once.
    if (watchSource_) ns::RunLoop::main().removeFd(watchSource_);
    watchSource_ = 0;
    if (watchFd_ >= 0) ::close(watchFd_);
    watchFd_ = -1;
}

void DevToolsConnection::adopt(const Json& version) {
    ready_ = true;
    // The limit in spawn() is on failures in a row; one good start clears them.
    failedStarts_ = 0;
    userAgent_ = version.value("userAgent", "");
    // The longer mark comes first: "HeadlessChrome/1.2" becomes "Chrome/1.2". With "Headless"
    // first it would become "ChromeChrome/1.2".
    for (std::string mark : {"HeadlessChrome", "Headless"}) {
        auto at = userAgent_.find(mark);
        if (at != std::string::npos) userAgent_.replace(at, mark.size(), "Chrome");
    }
    // Titles and addresses of the pages come as events, never asked of a page.
    send("Target.setDiscoverTargets", {{"discover", true}});
    // Each start has a new, empty profile, so the browser knows none of the jar's cookies yet.
    pushCookies();
}

// True means that the process was forked and its reader runs, not that the browser answered.
// Callers ask for its version to learn that.
bool DevToolsConnection::spawn() {
    // A browser that dies at once every time is not started forever.
    if (failedStarts_ >= 3) return false;
    std::string exe = DevToolsBrowser::executablePath();
    if (exe.empty()) {
        ns::logLine("web engine: no headless browser is installed");
        // Trying again would find nothing either, so the count goes straight to the limit.
        failedStarts_ = 3;
        return false;
    }
    std::string tmp = ns::Container::isSetUp() ? ns::Container::temporaryDirectory() : "/tmp/";
    removeStaleProfiles(tmp);
    std::string pattern = ns::strings::appendingPathComponent(tmp, "chromium-" + std::to_string(getpid()) + "-XXXXXX");
    // mkdtemp() writes the final name over the X's, so it needs a writable array that ends in
    // zero. The process id in the name is what removeStaleProfiles() goes by later.
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data())) {
        ns::logLine("web engine: no profile folder in " + tmp);
        ++failedStarts_;
        return false;
    }
    userDataDir_ = dir.data();

    // Named from the child's side: it reads commands from in and writes answers to out.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return false;
    }
    int childIn = lift(in[0]), parentOut = lift(in[1]);
    int parentIn = lift(out[0]), childOut = lift(out[1]);

    std::vector<std::string> args = {exe,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-quic",
                                     "--disable-extensions",
                                     "--disable-default-apps",
                                     "--no-default-browser-check",
                                     "--mute-audio",
                                     // A small /dev/shm (containers) crashes the pages.
                                     "--disable-dev-shm-usage",
                                     // Pages out of sight load and run as the one in front.
                                     "--disable-background-timer-throttling",
                                     "--disable-renderer-backgrounding",
                                     "--disable-backgrounding-occluded-windows",
                                     // Back and forward load again, so every load is seen.
                                     "--disable-features=BackForwardCache",
                                     "--remote-debugging-pipe",
                                     // A page's new windows open in its own view, as the platform's web view does.
                                     "--block-new-web-contents",
                                     "--user-data-dir=" + userDataDir_};
    // The sandbox cannot run as root; everyone else keeps it.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    // More switches from the environment (diagnosing a machine's browser).
    if (const char* more = getenv("TROVANE_BROWSER_FLAGS"))
        for (auto& f : ns::strings::componentsSeparatedByString(more, " "))
            if (!f.empty()) args.push_back(f);
    // Rules for the browser's own host lookups, taken whole (they hold spaces).
    if (const char* rules = getenv("TROVANE_BROWSER_HOST_RULES"); rules && *rules)
        args.push_back(std::string("--host-resolver-rules=") + rules);
    args.push_back("about:blank");
    // The pointers lead into the strings of args, which must not change from here on. The array is
    // built before the fork because the child may not allocate memory.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) devnull = lift(devnull);
    // The browser's own log, when asked for (it is noisy otherwise).
    int logFd = -1;
    if (const char* log = getenv("TROVANE_BROWSER_LOG"))
        if ((logFd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) >= 0) logFd = lift(logFd);

    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A group of its own, ended as one.
        setpgid(0, 0);
        // The browser starts with plain signal handling, not ours (blocked quit signals, ignored pipes).
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        // exec puts handled signals back by itself but keeps ignored ones and the blocked mask,
        // hence both steps. The calls for SIGKILL and SIGSTOP fail, which does not matter.
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &plain, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // With --remote-debugging-pipe the browser reads commands on 3 and writes answers on 4.
        // The copies dup2 makes are without close-on-exec and survive; the lifted originals close
        // at exec.
        dup2(childIn, 3);
        dup2(childOut, 4);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(logFd >= 0 ? logFd : devnull, 2);
        }
        execv(argv[0], argv.data());
        // _exit() skips the exit handlers and buffers copied from the parent. A failed exec shows
        // in the parent as the end of the pipe, like a browser that died at once.
        _exit(127);
    }
    ::close(childIn);
    ::close(childOut);
    if (devnull >= 0) ::close(devnull);
    if (logFd >= 0) ::close(logFd);
    if (pid < 0) {
        ::close(parentOut), ::close(parentIn);
        ++failedStarts_;
        return false;
    }
    // A browser gone while we write must not end the process.
    signal(SIGPIPE, SIG_IGN);
    pid_ = pid;
    toBrowser_ = parentOut;
    fromBrowser_ = parentIn;
    // The reader drains the pipe until it is empty and writeAll() waits for room with poll(), and
    // both need non-blocking ends. The child's ends are separate and stay blocking.
    fcntl(fromBrowser_, F_SETFL, fcntl(fromBrowser_, F_GETFL) | O_NONBLOCK);
    fcntl(toBrowser_, F_SETFL, fcntl(toBrowser_, F_GETFL) | O_NONBLOCK);
    ++generation_;
    ready_ = false;
    spawnedAt_ = monotonicSeconds();
    reader_ = std::make_shared<Reader>();
    if (!reader_->start(fromBrowser_)) {
        reader_.reset();
        died(true);
        ++failedStarts_;
        return false;
    }
    // The callback holds a bare this; stop(), which the destructor calls too, removes it.
    source_ = ns::RunLoop::main().addFd(reader_->wakeMain, ns::RunLoop::Readable, [this](std::uint32_t) { readable(); });
    return true;
}

std::string DevToolsConnection::defaultUserAgent() {
    // This can block for as long as a start may take. When the start fails, the text of the last
    // browser that answered is returned, or an empty one.
    ensureRunning();
    return userAgent_;
}

std::uint64_t DevToolsConnection::send(const std::string& method, Json params, const std::string& sessionId, Reply reply) {
    // A browser still coming up takes the command after its start, in order.
    if (pid_ <= 0 && !ensureRunning()) {
        // The failure is told from the run loop, so a caller is not called back before send() has
        // returned. The 0 is how call() sees that nothing was sent.
        if (reply) ns::RunLoop::main().performBlock([reply] { reply(Json(), "the browser is not running"); });
        return 0;
    }
    std::uint64_t id = nextId_++;
    ++sentCounts_[method];
    Json m = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty()) m["sessionId"] = sessionId;
    // Stored before the write, so that a death during the write finds the handler and answers it.
    if (reply) replies_[id] = std::move(reply);
    // Bytes that are not UTF-8 are replaced, where the default would throw. Zero characters inside
    // strings are escaped by the dump, so the one added below is the only one and marks the end.
    std::string text = m.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.push_back('\0');
    // died() then runs the reply handler with an error before send() returns.
    if (!writeAll(text)) died(false);
    return id;
}

bool DevToolsConnection::writeAll(const std::string& text) {
    if (traceMessages()) ns::logLine("devtools > " + text.substr(0, 300));
    std::size_t done = 0;
    // A pipe may take only part of a long message, so the rest is offered until all of it is gone.
    while (done < text.size()) {
        ssize_t n = ::write(toBrowser_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        // The pipe is full: the reader thread keeps reading the other way, so the
        // browser never blocks on us while we wait for room.
        pollfd p = {toBrowser_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
        // The browser has closed its reading end; nothing more can be written.
        if (p.revents & (POLLERR | POLLHUP)) return false;
    }
    return true;
}

void DevToolsConnection::stopReader() {
    if (!reader_) return;
    reader_->stop();
    reader_.reset();
}

bool DevToolsConnection::takeIncoming(int timeoutMs) {
    if (!reader_) return false;
    std::unique_lock l(reader_->lock);
    // The condition is tested again on each wake-up, so a spurious one does not end the wait. With
    // a timeout of 0 this only collects what is there.
    if (timeoutMs > 0 && reader_->queue.empty() && !reader_->closed)
        reader_->handed.wait_for(l, std::chrono::milliseconds(timeoutMs),
                                 [&] { return !reader_->queue.empty() || reader_->closed; });
    // Messages read before the stream ended are still moved over; the result false says that no
    // more will follow.
    for (auto& in : reader_->queue) inbox_.push_back(std::move(in));
    reader_->queue.clear();
    return !reader_->closed;
}

void DevToolsConnection::readable() {
    if (!reader_) return;
    // The counter is cleared before the queue is emptied. A batch arriving between the two sets it
    // again, which costs an extra look at worst; the other way round its wake-up could be lost.
    std::uint64_t count;
    (void)!::read(reader_->wakeMain, &count, sizeof count);
    bool open = takeIncoming(0);
    // The last messages are handed out before the death is announced, as died() empties the inbox.
    drain();
    if (!open) died(false);
}

void DevToolsConnection::scheduleDrain() {
    if (drainScheduled_ || inbox_.empty()) return;
    drainScheduled_ = true;
    auto weak = ns::Weak<DevToolsConnection>(self<DevToolsConnection>());
    ns::RunLoop::main().performBlock([weak] {
        if (auto b = weak.lock()) {
            b->drainScheduled_ = false;
            b->drain();
        }
    });
}

void DevToolsConnection::drain() {
    // A handler can lead back here. The inner call returns at once and the outer loop goes on to
    // what was added, which keeps the messages in order.
    if (draining_) return;
    draining_ = true;
    // A handler may let go of the last reference to the connection; this one keeps it until the
    // loop is done.
    auto keep = self<DevToolsConnection>();
    while (!inbox_.empty()) {
        // Moved out before the dispatch, because the handler may use call(), which erases from the
        // inbox, or cause died(), which clears it.
        Incoming m = std::move(inbox_.front());
        inbox_.pop_front();
        dispatchGuarded(m);
    }
    draining_ = false;
}

namespace {

// What a handler threw, said without what the message carried (pages' addresses, texts).
std::string failureKind(const std::exception& e) {
    if (auto* j = dynamic_cast<const nlohmann::json::exception*>(&e)) return "JSON error " + std::to_string(j->id);
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
    return "an exception";
}

// The text of a reply's error, whatever shape the error has.
std::string errorText(const DevToolsConnection::Json& m) {
    auto e = m.find("error");
    if (e == m.end()) return "";
    if (e->is_object()) {
        auto text = e->find("message");
        if (text != e->end() && text->is_string()) return text->get<std::string>();
    }
    return "error";
}

} // namespace

// The envelope every message has: what the readers of the inbox take for granted.
bool DevToolsConnection::wellFormed(const Json& m) {
    if (m.is_discarded() || !m.is_object()) return false;
    // A key may be missing, but one that is present must have the right type: an id of 7 passes,
    // "7" and -7 do not. The reader thread runs this too, so it looks at the message alone.
    auto has = [&](const char* key, auto test) {
        auto it = m.find(key);
        return it == m.end() || test(*it);
    };
    return has("id", [](const Json& v) { return v.is_number_unsigned(); }) &&
           has("method", [](const Json& v) { return v.is_string(); }) &&
           has("sessionId", [](const Json& v) { return v.is_string(); }) &&
           has("params", [](const Json& v) { return v.is_object(); });
}

// A handler that fails on a message (one shaped as no browser should send it)
// loses that message only: nothing of it reaches the run loop that called us.
void DevToolsConnection::dispatchGuarded(const Incoming& in) {
    try {
        dispatch(in);
    } catch (const std::exception& e) {
        std::string what = "a reply";
        auto method = in.message.find("method");
        if (method != in.message.end() && method->is_string()) what = method->get<std::string>();
        ns::logLine("web engine: a message of the browser was dropped (" + what + "): " + failureKind(e));
    } catch (...) {
        ns::logLine("web engine: a message of the browser was dropped");
    }
}

void DevToolsConnection::receiveForTesting(const std::string& message) {
    Incoming in = parsed(message.data(), message.data() + message.size());
    if (!wellFormed(in.message)) {
        ns::logLine("web engine: a message of the browser was dropped (not a protocol message)");
        return;
    }
    in.picture = pictureOf(in.message);
    // From here the message goes the same way as one from the pipe, handed out by the run loop.
    inbox_.push_back(std::move(in));
    scheduleDrain();
}

void DevToolsConnection::dispatch(const Incoming& in) {
    const Json& m = in.message;
    if (m.contains("id") && m["id"].is_number_unsigned()) {
        auto it = replies_.find(m["id"].get<std::uint64_t>());
        // Commands sent without a handler end here, among them one whose call() gave up before the
        // answer came.
        if (it == replies_.end()) return;
        // Taken out of the map before it runs: the handler may send commands of its own, which add
        // to the map.
        Reply r = std::move(it->second);
        replies_.erase(it);
        if (m.contains("error")) r(Json(), errorText(m));
        else r(m.contains("result") ? m["result"] : Json::object(), "");
        return;
    }
    std::string method = m.value("method", "");
    std::string session = m.value("sessionId", "");
    // This event is about a page but comes without a session. The target id given to addSession()
    // leads to the session that wants it.
    if (session.empty() && method == "Target.targetInfoChanged" && m.contains("params")) {
        auto t = targetSessions_.find(m["params"].value("targetInfo", Json::object()).value("targetId", ""));
        if (t != targetSessions_.end()) session = t->second;
    }
    if (session.empty() || method.empty()) return;
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return;
    // Static, so that both sides of the choice below are lasting objects and the parameters are
    // passed without a copy.
    static const Json empty = Json::object();
    it->second->devToolsEvent(method, m.contains("params") ? m["params"] : empty, in.picture);
}

std::optional<DevToolsConnection::Json> DevToolsConnection::call(const std::string& method, Json params,
                                                           const std::string& sessionId, double timeout,
                                                           std::string* error) {
    std::optional<Json> result;
    std::string err;
    bool answered = false;
    // Sent without a handler, since the answer is picked out of the inbox by its id below. The run
    // loop does not turn while this waits.
    std::uint64_t id = send(method, std::move(params), sessionId, nullptr);
    if (!id) {
        if (error) *error = "the browser is not running";
        return std::nullopt;
    }
    int gen = generation_;
    double deadline = monotonicSeconds() + timeout;
    for (;;) {
        for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
            const Json& m = it->message;
            // Events have no id. wellFormed() let the message in, so an id that is present is an
            // unsigned number.
            if (m.contains("id") && m["id"].get<std::uint64_t>() == id) {
                if (m.contains("error")) err = errorText(m);
                else result = m.contains("result") ? m["result"] : Json::object();
                answered = true;
                inbox_.erase(it);
                break;
            }
        }
        if (answered) break;
        // A page's dialog holds the page (and the answer): it is confirmed at once,
        // as the run loop would, so that the call can be answered.
        for (auto it = inbox_.begin(); it != inbox_.end();) {
            const Json& m = it->message;
            if (m.value("method", "") == "Page.javascriptDialogOpening" && !m.value("sessionId", "").empty()) {
                send("Page.handleJavaScriptDialog", {{"accept", true}}, m.value("sessionId", ""));
                it = inbox_.erase(it);
            } else {
                ++it;
            }
        }
        // A page held at a document request answers nothing until that request is
        // let go, which happens from the run loop: give up rather than wait for it.
        // A held image or icon holds nothing else up.
        if (!sessionId.empty() && std::any_of(inbox_.begin(), inbox_.end(), [&](const Incoming& in) {
                const Json& m = in.message;
                std::string method = m.value("method", "");
                if (m.value("sessionId", "") != sessionId) return false;
                if (method == "Fetch.authRequired") return true;
                if (method != "Fetch.requestPaused") return false;
                auto p = m.find("params");
                // Without parameters to tell by, the request counts as a document, so the call
                // gives up rather than wait for its deadline.
                return p == m.end() || !p->is_object() || p->value("resourceType", "") == "Document";
            })) {
            err = "the page is between two documents";
            break;
        }
        // pid_ is tested as well, because a death inside send() has raised the generation before
        // gen was copied.
        if (gen != generation_ || pid_ <= 0) {
            err = "the browser went away";
            break;
        }
        double left = deadline - monotonicSeconds();
        if (left <= 0) {
            err = kNoAnswerInTime;
            break;
        }
        // With 0.0004 seconds left the product cuts down to 0, which takeIncoming() treats as not
        // waiting at all; 1 ms keeps this loop from spinning.
        if (!takeIncoming(std::max(1, int(left * 1000)))) {
            died(false);
            err = "the browser went away";
            break;
        }
    }
    // What came meanwhile is handed out from the run loop, not from inside this call.
    scheduleDrain();
    // Set to empty on success, so a caller's old text does not linger.
    if (error) *error = err;
    return result;
}

void DevToolsConnection::addSession(const std::string& sessionId, SessionClient* client, const std::string& targetId) {
    // The pointer is borrowed: the client must be taken out with removeSession() before it goes,
    // as dispatch() and died() call it.
    sessions_[sessionId] = client;
    if (!targetId.empty()) targetSessions_[targetId] = sessionId;
}

void DevToolsConnection::removeSession(const std::string& sessionId) {
    sessions_.erase(sessionId);
    // The map is keyed by target, so the session is looked for among the values; erase() returns
    // the next position.
    for (auto it = targetSessions_.begin(); it != targetSessions_.end();)
        it = it->second == sessionId ? targetSessions_.erase(it) : std::next(it);
}

std::uint64_t DevToolsConnection::commandsSent(const std::string& method) const {
    auto it = sentCounts_.find(method);
    return it == sentCounts_.end() ? 0 : it->second;
}

void DevToolsConnection::shutdown() {
    // Nothing starts it again; the pages are not told (the application is ending).
    failedStarts_ = 3;
    sessions_.clear();
    targetSessions_.clear();
    // Replies and start callbacks are dropped without being called, unlike in died().
    replies_.clear();
    starting_.clear();
    inbox_.clear();
    stop();
}

void DevToolsConnection::died(bool asked) {
    // One death can be noticed in several places, such as a failed write and then the end of the
    // pipe; the later calls stop here.
    if (pid_ <= 0 && toBrowser_ < 0) return;
    stop();
    inbox_.clear();
    // Replies, sessions and waiting starts are moved into locals before anything is called. A
    // callback may start a new browser and register again, and that must not mix with what
    // belonged to the old one.
    auto replies = std::move(replies_);
    replies_.clear();
    auto sessions = std::move(sessions_);
    sessions_.clear();
    targetSessions_.clear();
    // Raised before the callbacks run, so that answered() knows the old process's replies as out
    // of date.
    ++generation_;
    ready_ = false;
    stopWatch();
    auto waiting = std::move(starting_);
    starting_.clear();
    if (!asked) {
        ns::logLine("web engine: the browser process died");
        std::function<void()> h;
        {
            std::lock_guard l(gHandlerMutex);
            h = deathHandler();
        }
        if (h) h();
    }
    for (auto& [id, r] : replies) {
        try {
            r(Json(), "the browser went away");
        } catch (const std::exception& e) {
            ns::logLine("web engine: a reply's handler failed as the browser went: " + failureKind(e));
        }
    }
    for (auto& [s, c] : sessions) c->devToolsBrowserDied();
    for (auto& w : waiting) w(false);
}

void DevToolsConnection::killForTesting() {
    // Nothing is tidied up here: the death is noticed through the closed pipe, as a real crash
    // would be.
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void DevToolsConnection::scheduleCookiePush() {
    // Changes made in one turn of the run loop share a push: ten cookies set in a row give one
    // clear and one set, not ten of each.
    if (pushScheduled_ || pid_ <= 0) return;
    pushScheduled_ = true;
    auto weak = ns::Weak<DevToolsConnection>(self<DevToolsConnection>());
    ns::RunLoop::main().performBlock([weak] {
        if (auto b = weak.lock()) {
            b->pushScheduled_ = false;
            b->pushCookies();
        }
    });
}

void DevToolsConnection::pushCookies() {
    if (pid_ <= 0) return;
    Json list = Json::array();
    for (auto& c : ns::HTTPCookieStorage::sharedHTTPCookieStorage()->cookies()) list.push_back(cookieToJson(*c));
    // The whole store is replaced, so that cookies deleted from the jar disappear from the browser
    // too.
    send("Storage.clearCookies");
    if (!list.empty()) send("Storage.setCookies", {{"cookies", list}});
    // Asked for only after the push has gone out, so the browser is read with the jar's changes in
    // it.
    if (pullAfterPush_) {
        pullAfterPush_ = false;
        pullCookies();
    }
}

void DevToolsConnection::pullCookies() {
    if (pid_ <= 0) return;
    auto weak = ns::Weak<DevToolsConnection>(self<DevToolsConnection>());
    // The count when the question is sent. If it is 5 here and a deletion makes it 6 before the
    // answer, that answer is out of date and is not used.
    auto changes = jarChanges_;
    send("Storage.getCookies", Json::object(), "", [weak, changes](const Json& result, const std::string& error) {
        auto b = weak.lock();
        if (!b || !error.empty() || !result.contains("cookies") || !result["cookies"].is_array()) return;
        // The jar changed meanwhile (a deletion must not come back): read again after the push.
        if (changes != b->jarChanges_) {
            b->pullAfterPush_ = true;
            b->scheduleCookiePush();
            return;
        }
        // Cookies are only added or updated here; one that the browser no longer lists stays in
        // the jar.
        auto jar = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
        auto have = jar->cookies();
        b->pulling_ = true;
        for (auto& j : result["cookies"]) {
            auto c = cookieFromJson(j);
            if (!c) continue;
            bool same = false;
            // Of the expiry only its presence is compared, not the date. Cookies that match are
            // not written again, which spares the jar's observers a notification for each.
            for (auto& h : have)
                if (h->isSameCookie(*c) && h->value() == c->value() && h->expiresDate().has_value() == c->expiresDate().has_value())
                    same = true;
            if (!same) jar->setCookie(c);
        }
        b->pulling_ = false;
    });
}

// --- the rest of the program's side ---

DevToolsBrowser::DevToolsBrowser() : connection_(ns::make<DevToolsConnection>()) {}
// The process ends with the connection, once no engine holds it any more.
DevToolsBrowser::~DevToolsBrowser() = default;
// This one waits until the browser has answered or failed; startInBackground() returns without
// waiting.
bool DevToolsBrowser::ensureRunning() { return connection_->ensureRunning(); }
void DevToolsBrowser::startInBackground(std::function<void(bool)> then) { connection_->startInBackground(std::move(then)); }
bool DevToolsBrowser::isRunning() const { return connection_->isRunning(); }
bool DevToolsBrowser::isReady() const { return connection_->isReady(); }
pid_t DevToolsBrowser::processId() const { return connection_->processId(); }
int DevToolsBrowser::generation() const { return connection_->generation(); }
std::string DevToolsBrowser::defaultUserAgent() { return connection_->defaultUserAgent(); }
// Returns before the jar is updated; the cookies arrive with the browser's answer, from the run
// loop.
void DevToolsBrowser::pullCookies() { connection_->pullCookies(); }
void DevToolsBrowser::killForTesting() { connection_->killForTesting(); }
void DevToolsBrowser::shutdown() { connection_->shutdown(); }
std::uint64_t DevToolsBrowser::commandsSent(const std::string& method) const { return connection_->commandsSent(method); }
void DevToolsBrowser::receiveForTesting(const std::string& message) { connection_->receiveForTesting(message); }

} // namespace ui
