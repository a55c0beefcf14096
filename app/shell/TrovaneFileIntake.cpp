#include "shell/TrovaneFileIntake.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/URL.h"
#include "uikit/Application.h"

namespace {

constexpr std::size_t kMaxRequest = 1 << 20;

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

// A free name in folder for name: "a.pdf", then "a-1.pdf", "a-2.pdf"...
std::string freeName(const std::string& folder, const std::string& name) {
    auto& fm = ns::FileManager::defaultManager();
    std::string target = ns::strings::appendingPathComponent(folder, name);
    std::string stem = ns::strings::deletingPathExtension(name), ext = ns::strings::pathExtension(name);
    for (int i = 1; fm.fileExistsAtPath(target); ++i)
        target = ns::strings::appendingPathComponent(folder, stem + "-" + std::to_string(i) + (ext.empty() ? "" : "." + ext));
    return target;
}

bool readAll(int fd, std::string& out, bool untilNul = false) {
    char buf[4096];
    while (out.size() < kMaxRequest) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        out.append(buf, static_cast<std::size_t>(n));
        // The request ends with an empty entry: two NULs.
        if (untilNul && out.size() >= 2 && out.compare(out.size() - 2, 2, std::string("\0\0", 2)) == 0) return true;
    }
    return false;
}

bool writeAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string TrovaneFileIntake::socketPath(const std::string& base) {
    return ns::strings::appendingPathComponent(base, ".trovane-intake");
}

std::string TrovaneFileIntake::lockPath(const std::string& base) {
    return ns::strings::appendingPathComponent(base, ".trovane-lock");
}

TrovaneFileIntake::Lock TrovaneFileIntake::lockContainer(const std::string& base, std::string* why) {
    std::string path = lockPath(base);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (why) *why = "cannot open the container's lock " + path + ": " + std::strerror(errno);
        return Lock::Failed;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return Lock::Taken;
        if (why) *why = "cannot lock the container's lock " + path + ": " + std::strerror(e);
        return Lock::Failed;
    }
    // Left open on purpose: the lock goes when the process does, however it ends.
    return Lock::Held;
}

TrovaneFileIntake::Handing TrovaneFileIntake::sendToRunningInstance(const std::string& base,
                                                                    const std::vector<std::string>& paths,
                                                                    std::string* answer, double patience,
                                                                    const std::function<void()>& waiting) {
    sockaddr_un addr;
    if (!fillAddress(socketPath(base), addr)) return Handing::NobodyListens;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Handing::NobodyListens;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return Handing::NobodyListens;
    }
    std::string request;
    for (auto& p : paths) {
        // The running instance has another working folder.
        char resolved[PATH_MAX];
        std::string abs = ::realpath(p.c_str(), resolved) ? std::string(resolved) : p;
        request += abs;
        request.push_back('\0');
    }
    request.push_back('\0');
    // Someone accepted: a slow answer is a busy program, not a dead one.
    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
    bool told = false;
    std::string reply;
    bool sent = writeAll(fd, request) && ::shutdown(fd, SHUT_WR) == 0;
    bool ended = false;
    while (sent && !ended) {
        if (elapsed() >= patience) break;
        if (!told && elapsed() >= 5) {
            told = true;
            if (waiting) waiting();
        }
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 250);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ended = true;
        else if (reply.size() < kMaxRequest) reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (answer) *answer = reply;
    if (!reply.empty()) return Handing::Answered;
    // Accepted and closed without a word: nobody took the request.
    return ended || !sent ? Handing::NobodyListens : Handing::Busy;
}

bool TrovaneFileIntake::handOver(const std::string& path, std::string* why) {
    auto& fm = ns::FileManager::defaultManager();
    bool isDir = false;
    if (path.empty() || !fm.fileExistsAtPath(path, &isDir) || isDir) {
        if (why) *why = "no file " + path;
        return false;
    }
    std::string inbox = ns::strings::appendingPathComponent(ns::Container::homeDirectory(), "Documents/Inbox");
    std::string target = freeName(inbox, ns::strings::lastPathComponent(path));
    ns::Error error;
    if (!fm.createDirectoryAtPath(inbox, true) || !fm.copyItemAtPath(path, target, &error)) {
        if (why) *why = "cannot hand over " + path + ": " + error.localizedDescription();
        return false;
    }
    auto app = ui::Application::sharedApplication();
    if (auto d = app->delegate()) d->openURL(*app, ns::URL::fileURLWithPath(target)->absoluteString(), "", ns::Value());
    return true;
}

bool TrovaneFileIntake::listen(const std::string& base, std::string* why) {
    path_ = socketPath(base);
    sockaddr_un addr;
    if (!fillAddress(path_, addr)) {
        if (why) *why = "the container's path is too long for its socket";
        return false;
    }
    auto fail = [&](const std::string& what) {
        if (why) *why = what + ": " + std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return false;
    };
    // Bound in a folder only this user can enter, given its mode there, then
    // moved into place: the process's umask stays as it is for the other threads.
    std::string folder = ns::strings::appendingPathComponent(base, ".ti-XXXXXX");
    if (!::mkdtemp(folder.data())) return fail("cannot make a folder for the socket in " + base);
    std::string made = folder + "/s";
    sockaddr_un tmpAddr;
    fillAddress(made, tmpAddr); // never longer than the final path
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool ok = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&tmpAddr), sizeof tmpAddr) == 0 &&
              ::chmod(made.c_str(), 0700) == 0 && ::listen(fd_, 8) == 0 &&
              // Only the holder of the lock gets here: what is there is left from a program that ended.
              ::rename(made.c_str(), path_.c_str()) == 0;
    int e = errno;
    ::unlink(made.c_str());
    ::rmdir(folder.c_str());
    errno = e;
    if (!ok) return fail("cannot listen on " + path_);
    return true;
}

void TrovaneFileIntake::start() {
    if (fd_ < 0 || source_) return;
    ns::Weak<TrovaneFileIntake> weak = self<TrovaneFileIntake>();
    source_ = ns::RunLoop::main().addFd(fd_, ns::RunLoop::Readable, [weak](std::uint32_t) {
        if (auto i = weak.lock()) i->accept();
    });
}

void TrovaneFileIntake::accept() {
    for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        // Only the user's own programs hand files over.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            ::close(c);
            continue;
        }
        std::string request;
        int flags = ::fcntl(c, F_GETFL);
        ::fcntl(c, F_SETFL, flags & ~O_NONBLOCK);
        if (!readAll(c, request, true)) {
            ::close(c);
            continue;
        }
        // No files: another start on this container, for a person who wants the program.
        if (request.find_first_not_of('\0') == std::string::npos) {
            if (front_) front_();
            writeAll(c, "front\n");
            ::close(c);
            continue;
        }
        int taken = 0;
        std::string problems;
        std::size_t start = 0;
        while (start < request.size()) {
            auto end = request.find('\0', start);
            if (end == std::string::npos || end == start) break;
            std::string path = request.substr(start, end - start);
            start = end + 1;
            std::string why;
            if (handOver(path, &why)) ++taken;
            else problems += why + "\n";
        }
        if (!problems.empty()) ns::log("{}", problems);
        writeAll(c, "taken " + std::to_string(taken) + "\n" + problems);
        ::close(c);
    }
}

void TrovaneFileIntake::stop() {
    if (fd_ < 0) return;
    if (source_) ns::RunLoop::main().removeFd(source_);
    source_ = 0;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

TrovaneFileIntake::~TrovaneFileIntake() { stop(); }
