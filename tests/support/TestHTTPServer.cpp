#include "support/TestHTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "foundation/ASCII.h"
#include "foundation/HTTPSyntax.h"
#include "foundation/PercentEscapes.h"

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

using ns::ascii::equalsIgnoringCase;
using ns::ascii::toLower;
using ns::strings::percentDecode;

bool sendAll(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= std::size_t(n);
    }
    return true;
}

} // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return toLower(x) < toLower(y); });
}

std::string TestHTTPRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::optional<std::string> TestHTTPRequest::queryValue(const std::string& name) const {
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string item = query.substr(pos, amp - pos);
        std::size_t eq = item.find('=');
        std::string key = percentDecode(item.substr(0, eq), true);
        if (key == name) return eq == std::string::npos ? std::string() : percentDecode(item.substr(eq + 1), true);
        pos = amp + 1;
    }
    return std::nullopt;
}

std::string TestHTTPResponse::headerValue(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (equalsIgnoringCase(k, name)) return v;
    return "";
}

TestHTTPResponse TestHTTPResponse::text(std::string body, std::string contentType, int status) {
    TestHTTPResponse r;
    r.status = status;
    r.body = std::move(body);
    if (!contentType.empty()) r.header("Content-Type", contentType);
    return r;
}

TestHTTPResponse TestHTTPResponse::file(std::string filePath, std::string contentType) {
    TestHTTPResponse r;
    if (contentType.empty()) contentType = TestHTTPServer::contentTypeForPath(filePath);
    r.header("Content-Type", contentType);
    r.filePath = std::move(filePath);
    r.honourRange = true;
    return r;
}

TestHTTPResponse TestHTTPResponse::error(int status) {
    return text(std::to_string(status) + " " + ns::http::reasonPhrase(status) + "\n", "text/plain", status);
}

std::string TestHTTPServer::contentTypeForPath(const std::string& path) {
    static const std::map<std::string, std::string> types = {
        {"mp4", "video/mp4"},   {"m4v", "video/x-m4v"},       {"mov", "video/quicktime"},
        {"mp3", "audio/mpeg"},  {"m4a", "audio/mp4"},         {"aac", "audio/aac"},
        {"wav", "audio/wav"},   {"ts", "video/mp2t"},         {"m3u8", "application/vnd.apple.mpegurl"},
        {"key", "application/octet-stream"},                   {"html", "text/html"},
        {"htm", "text/html"},   {"txt", "text/plain"},        {"json", "application/json"},
        {"xml", "text/xml"},    {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"}, {"gif", "image/gif"},         {"zip", "application/zip"},
        {"pdf", "application/pdf"}, {"css", "text/css"},      {"js", "application/javascript"},
    };
    std::size_t dot = path.rfind('.');
    std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
    std::string ext = path.substr(dot + 1);
    for (auto& c : ext) c = toLower(c);
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

TestHTTPServer::TestHTTPServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("TestHTTPServer: socket failed");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 1024) != 0)
        throw std::runtime_error(std::string("TestHTTPServer: bind/listen failed: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error("TestHTTPServer: pipe failed");
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TestHTTPServer::~TestHTTPServer() {
    {
        std::lock_guard l(mutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    char c = 'x';
    [[maybe_unused]] ssize_t w = ::write(wakePipe_[1], &c, 1);
    if (acceptThread_.joinable()) acceptThread_.join();
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard l(mutex_);
        for (auto& conn : connections_)
            if (conn->fd >= 0) ::shutdown(conn->fd, SHUT_RDWR);
        connections.swap(connections_);
    }
    for (auto& conn : connections)
        if (conn->thread.joinable()) conn->thread.join();
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

std::string TestHTTPServer::url(const std::string& path) const {
    std::string p = path.empty() || path[0] != '/' ? "/" + path : path;
    return "http://127.0.0.1:" + std::to_string(port_) + p;
}

void TestHTTPServer::serveFile(const std::string& path, const std::string& filePath, const std::string& contentType) {
    route(path, [filePath, contentType](const Request&) { return Response::file(filePath, contentType); });
}

void TestHTTPServer::serveBody(const std::string& path, const std::string& body, const std::string& contentType) {
    route(path, [body, contentType](const Request&) {
        Response r = Response::text(body, contentType);
        r.honourRange = true;
        return r;
    });
}

void TestHTTPServer::redirect(const std::string& path, const std::string& location, int status) {
    route(path, [location, status](const Request&) {
        Response r = Response::text("Redirecting to " + location + "\n", "text/plain", status);
        r.header("Location", location);
        return r;
    });
}

void TestHTTPServer::route(const std::string& path, Handler handler) {
    std::lock_guard l(mutex_);
    routes_[path] = std::move(handler);
}

void TestHTTPServer::routePrefix(const std::string& prefix, Handler handler) {
    std::lock_guard l(mutex_);
    prefixRoutes_[prefix] = std::move(handler);
}

void TestHTTPServer::serveDirectory(const std::string& prefix, const std::string& dir) {
    routePrefix(prefix, [prefix, dir](const Request& req) {
        std::string rel = percentDecode(req.path.substr(prefix.size()), false);
        // Refuse any ".." segment rather than resolve it.
        std::string seg;
        for (std::size_t i = 0; i <= rel.size(); ++i) {
            if (i == rel.size() || rel[i] == '/') {
                if (seg == "..") return Response::error(403);
                seg.clear();
            } else {
                seg += rel[i];
            }
        }
        if (rel.find('\0') != std::string::npos) return Response::error(400);
        std::string full = dir + "/" + rel;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Response::error(404);
        return Response::file(full);
    });
}

void TestHTTPServer::setFallback(Handler handler) {
    std::lock_guard l(mutex_);
    fallback_ = std::move(handler);
}

std::vector<TestHTTPRequest> TestHTTPServer::requests() const {
    std::lock_guard l(mutex_);
    return requests_;
}

std::size_t TestHTTPServer::requestCount() const {
    std::lock_guard l(mutex_);
    return requests_.size();
}

std::vector<TestHTTPRequest> TestHTTPServer::requestsFor(const std::string& path) const {
    std::lock_guard l(mutex_);
    std::vector<Request> out;
    for (const auto& r : requests_)
        if (r.path == path) out.push_back(r);
    return out;
}

void TestHTTPServer::clearRequests() {
    std::lock_guard l(mutex_);
    requests_.clear();
}

bool TestHTTPServer::waitForRequests(std::size_t n, double timeoutSeconds) const {
    std::unique_lock l(mutex_);
    return requestArrived_.wait_for(l, std::chrono::duration<double>(timeoutSeconds),
                                    [&] { return requests_.size() >= n; });
}

TestHTTPServer::Handler TestHTTPServer::handlerFor(const std::string& path) const {
    std::lock_guard l(mutex_);
    auto it = routes_.find(path);
    if (it != routes_.end()) return it->second;
    const Handler* best = nullptr;
    std::size_t bestLen = 0;
    for (const auto& [prefix, h] : prefixRoutes_) {
        if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= bestLen) {
            best = &h;
            bestLen = prefix.size();
        }
    }
    if (best) return *best;
    if (fallback_) return fallback_;
    return [](const Request&) { return Response::error(404); };
}

bool TestHTTPServer::sleepInterruptibly(double seconds) {
    std::unique_lock l(mutex_);
    return !stopSignal_.wait_for(l, std::chrono::duration<double>(seconds), [&] { return stopping_.load(); });
}

void TestHTTPServer::reapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard l(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->done) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished)
        if (c->thread.joinable()) c->thread.join();
}

void TestHTTPServer::acceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        int n = ::poll(fds, 2, 500);
        if (stopping_) break;
        reapFinished();
        if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_unique<Connection>();
        conn->fd = fd;
        conn->index = ++connectionsAccepted_;
        Connection* raw = conn.get();
        std::lock_guard l(mutex_);
        if (stopping_) {
            ::close(fd);
            break;
        }
        connections_.push_back(std::move(conn));
        raw->thread = std::thread([this, raw] {
            serveConnection(raw);
            closeConnection(raw);
            raw->done = true;
        });
    }
}

void TestHTTPServer::closeConnection(Connection* c) {
    std::lock_guard l(mutex_);
    if (c->fd >= 0) {
        ::close(c->fd);
        c->fd = -1;
    }
}

void TestHTTPServer::serveConnection(Connection* c) {
    // sendfile to a client that went away raises SIGPIPE, which would end the
    // test binary: on this thread it stays blocked and the call fails with EPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = c->fd;
    std::string buf;
    char tmp[64 * 1024];
    auto fill = [&]() {
        ssize_t n;
        do {
            n = ::recv(fd, tmp, sizeof tmp, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        buf.append(tmp, std::size_t(n));
        return true;
    };
    auto reject = [&](int status) {
        Response r = Response::error(status);
        r.closeConnection = true;
        bool keep = false;
        Request dummy;
        dummy.method = "GET";
        dummy.version = "HTTP/1.1";
        sendResponse(c, dummy, r, keep);
    };

    while (!stopping_) {
        std::size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            if (buf.size() > 256 * 1024) return reject(431);
            if (!fill()) return;
        }
        std::string head = buf.substr(0, end);
        buf.erase(0, end + 4);

        Request req;
        req.connection = c->index;
        std::size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        std::size_t sp1 = requestLine.find(' ');
        std::size_t sp2 = requestLine.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) return reject(400);
        req.method = requestLine.substr(0, sp1);
        req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        req.version = requestLine.substr(sp2 + 1);
        if (req.version.rfind("HTTP/", 0) != 0) return reject(400);
        std::size_t q = req.target.find('?');
        req.path = req.target.substr(0, q);
        if (q != std::string::npos) req.query = req.target.substr(q + 1);
        std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            pos = e + 2;
            std::size_t colon = line.find(':');
            if (colon == std::string::npos) return reject(400);
            // Blanks around, and a stray CR at the end, are not part of either.
            std::string name = ns::ascii::trimmed(line.substr(0, colon), " \t\r");
            std::string value = ns::ascii::trimmed(line.substr(colon + 1), " \t\r");
            auto [it, fresh] = req.headers.emplace(name, value);
            if (!fresh) it->second += ", " + value;
        }

        // The body: Content-Length or chunked.
        if (equalsIgnoringCase(req.header("Expect"), "100-continue")) {
            static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!sendAll(fd, cont, sizeof cont - 1)) return;
        }
        if (req.header("Transfer-Encoding").find("chunked") != std::string::npos) {
            for (;;) {
                std::size_t le;
                while ((le = buf.find("\r\n")) == std::string::npos)
                    if (!fill()) return;
                std::string sizeLine = buf.substr(0, le);
                buf.erase(0, le + 2);
                std::size_t size = 0;
                try {
                    size = std::stoull(sizeLine.substr(0, sizeLine.find(';')), nullptr, 16);
                } catch (...) {
                    return reject(400);
                }
                if (size == 0) {
                    // Trailers up to the empty line.
                    for (;;) {
                        while ((le = buf.find("\r\n")) == std::string::npos)
                            if (!fill()) return;
                        bool last = le == 0;
                        buf.erase(0, le + 2);
                        if (last) break;
                    }
                    break;
                }
                while (buf.size() < size + 2)
                    if (!fill()) return;
                req.body.append(buf, 0, size);
                buf.erase(0, size + 2);
            }
        } else if (req.hasHeader("Content-Length")) {
            std::size_t len = 0;
            try {
                len = std::stoull(req.header("Content-Length"));
            } catch (...) {
                return reject(400);
            }
            while (buf.size() < len)
                if (!fill()) return;
            req.body = buf.substr(0, len);
            buf.erase(0, len);
        }

        {
            std::lock_guard l(mutex_);
            requests_.push_back(req);
        }
        requestArrived_.notify_all();

        Response resp;
        try {
            resp = handlerFor(req.path)(req);
        } catch (const std::exception& e) {
            resp = Response::text(std::string("handler threw: ") + e.what() + "\n", "text/plain", 500);
        }

        std::string connHeader = req.header("Connection");
        bool keepAlive = req.version == "HTTP/1.0" ? equalsIgnoringCase(connHeader, "keep-alive")
                                                   : !equalsIgnoringCase(connHeader, "close");
        if (!sendResponse(c, req, std::move(resp), keepAlive) || !keepAlive) return;
    }
}

bool TestHTTPServer::sendResponse(Connection* c, const Request& req, Response resp, bool& keepAlive) {
    const int fd = c->fd;
    if (resp.stallSeconds > 0 && resp.stallAfterBytes < 0 && !sleepInterruptibly(resp.stallSeconds)) return false;

    // The body source: memory or file, and its length.
    int fileFd = -1;
    std::int64_t size = std::int64_t(resp.body.size());
    if (!resp.filePath.empty()) {
        fileFd = ::open(resp.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fileFd < 0 || ::fstat(fileFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fileFd >= 0) ::close(fileFd);
            fileFd = -1;
            resp = Response::error(404);
            size = std::int64_t(resp.body.size());
        } else {
            size = st.st_size;
        }
    }
    struct FileCloser {
        int& fd;
        ~FileCloser() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fileFd};

    std::int64_t start = 0, length = size;
    std::vector<std::pair<std::string, std::string>> extra;
    if (resp.honourRange && resp.status == 200) {
        extra.emplace_back("Accept-Ranges", "bytes");
        if (req.hasHeader("Range")) {
            auto range = ns::http::parseByteRange(req.header("Range"), size);
            if (range && range->first < 0) {
                resp.status = 416;
                extra.emplace_back("Content-Range", "bytes */" + std::to_string(size));
                length = 0;
            } else if (range) {
                resp.status = 206;
                start = range->first;
                length = range->second - range->first + 1;
                extra.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                        std::to_string(range->second) + "/" + std::to_string(size));
            }
        }
    }
    bool bodyless = req.method == "HEAD" || resp.status == 204 || resp.status == 304 || resp.status < 200;
    if (resp.closeConnection || resp.dropAfterBytes >= 0 || (resp.omitContentLength && !resp.chunked)) keepAlive = false;

    std::string head = "HTTP/1.1 " + std::to_string(resp.status) + " " + ns::http::reasonPhrase(resp.status) + "\r\n";
    for (const auto& [k, v] : resp.headers) head += k + ": " + v + "\r\n";
    for (const auto& [k, v] : extra) head += k + ": " + v + "\r\n";
    bool hasLength = !resp.headerValue("Content-Length").empty();
    if (resp.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (!resp.omitContentLength && !hasLength && resp.status != 204 && resp.status != 304) {
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    if (!keepAlive && resp.headerValue("Connection").empty()) head += "Connection: close\r\n";
    head += "\r\n";
    if (!sendAll(fd, head.data(), head.size())) return false;
    if (bodyless) return true;

    std::int64_t limit = length;
    if (resp.dropAfterBytes >= 0) limit = std::min(limit, resp.dropAfterBytes);
    bool stallPending = resp.stallSeconds > 0 && resp.stallAfterBytes >= 0;
    bool plain = !resp.chunked && resp.bytesPerSecond <= 0 && !stallPending;

    std::int64_t sent = 0;
    auto t0 = Clock::now();
    std::vector<char> chunk;
    while (sent < limit) {
        if (stallPending && sent >= resp.stallAfterBytes) {
            stallPending = false;
            if (!sleepInterruptibly(resp.stallSeconds)) return false;
        }
        if (stopping_) return false;
        std::int64_t n = limit - sent;
        if (!plain) n = std::min<std::int64_t>(n, 64 * 1024);
        if (resp.bytesPerSecond > 0) n = std::min<std::int64_t>(n, std::max<std::int64_t>(1, resp.bytesPerSecond / 20));
        if (stallPending && resp.stallAfterBytes > sent) n = std::min(n, resp.stallAfterBytes - sent);

        if (plain && fileFd >= 0) {
            off_t off = off_t(start + sent);
            ssize_t w = ::sendfile(fd, fileFd, &off, std::size_t(std::min<std::int64_t>(n, 1 << 30)));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            sent += w;
            continue;
        }
        const char* data;
        if (fileFd >= 0) {
            chunk.resize(std::size_t(n));
            ssize_t r = ::pread(fileFd, chunk.data(), std::size_t(n), off_t(start + sent));
            if (r <= 0) return false;
            n = r;
            data = chunk.data();
        } else {
            data = resp.body.data() + start + sent;
        }
        if (resp.chunked) {
            char sizeLine[32];
            int k = std::snprintf(sizeLine, sizeof sizeLine, "%llx\r\n", static_cast<unsigned long long>(n));
            if (!sendAll(fd, sizeLine, std::size_t(k)) || !sendAll(fd, data, std::size_t(n)) || !sendAll(fd, "\r\n", 2))
                return false;
        } else if (!sendAll(fd, data, std::size_t(n))) {
            return false;
        }
        sent += n;
        if (resp.bytesPerSecond > 0) {
            double due = double(sent) / double(resp.bytesPerSecond);
            double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
            if (due > elapsed && !sleepInterruptibly(due - elapsed)) return false;
        }
    }
    if (resp.dropAfterBytes >= 0 && resp.dropAfterBytes < length) return false;
    if (resp.chunked && !sendAll(fd, "0\r\n\r\n", 5)) return false;
    return true;
}

} // namespace support
