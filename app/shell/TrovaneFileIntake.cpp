#include "shell/TrovaneFileIntake.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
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

bool TrovaneFileIntake::sendToRunningInstance(const std::string& base, const std::vector<std::string>& paths,
                                              std::string* answer) {
    sockaddr_un addr;
    if (!fillAddress(socketPath(base), addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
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
    std::string reply;
    bool ok = writeAll(fd, request) && ::shutdown(fd, SHUT_WR) == 0 && readAll(fd, reply);
    ::close(fd);
    if (answer) *answer = reply;
    return ok && !reply.empty();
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
    // A socket nobody answers on is left from an instance that ended.
    if (sendToRunningInstance(base, {})) {
        if (why) *why = "another instance runs on this container";
        return false;
    }
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    mode_t old = ::umask(077);
    bool bound = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0;
    ::umask(old);
    if (!bound) {
        if (why) *why = std::string("cannot listen on ") + path_ + ": " + std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return false;
    }
    ns::Weak<TrovaneFileIntake> weak = self<TrovaneFileIntake>();
    source_ = ns::RunLoop::main().addFd(fd_, ns::RunLoop::Readable, [weak](std::uint32_t) {
        if (auto i = weak.lock()) i->accept();
    });
    return true;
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
    ns::RunLoop::main().removeFd(source_);
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

TrovaneFileIntake::~TrovaneFileIntake() { stop(); }
