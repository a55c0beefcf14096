#include "net/HTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/ASCII.h"
#include "foundation/Assert.h"
#include "foundation/HTTPSyntax.h"
#include "foundation/Log.h"
#include "net/HTTPErrorResponse.h"
#include "net/HTTPServerImpl.h"
#include "net/InterfaceAddresses.h"
#include "net/MultipartParser.h"
#include "net/URLPath.h"

namespace net {

namespace {

constexpr std::size_t kBodyChunk = 32768;
// The daemon takes this many connections past the limit, so that it keeps
// accepting while the ones closed to make room wait for their close.
constexpr unsigned kRoomToMake = 64;
// How much of a refused body is read (and dropped) to be able to answer it.
constexpr std::int64_t kMaxDropped = 64 << 20;

// One request's progress through the access handler.
struct RequestState {
    ns::Ref<HTTPConnection> conn;
    bool hasBody = false;
    bool bodyDone = false;
    bool rejected = false; // an error answer was queued before the body ended
    int refuseStatus = 0;  // found mid-body: the rest is read and dropped, then this is answered
    std::int64_t dropped = 0;
    bool responded = false;
    std::int64_t received = 0;
    std::string pending; // raw body bytes waiting to fill a chunk
    MHD_PostProcessor* post = nullptr;   // urlencoded forms
    std::unique_ptr<MultipartParser> multipart; // multipart/form-data
    std::optional<FormPart> part;
    std::uint64_t partBytes = 0;
    std::size_t parts = 0;      // of an urlencoded form
    std::string refuseMessage;  // what the refusal page says
    ns::Ref<HTTPResponse> response;
};

// The address a connection came in on ("" when unknown).
std::string localAddressOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) return "";
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(info->connect_fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
    char buf[INET6_ADDRSTRLEN] = "";
    if (ss.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr, buf, sizeof buf);
    else if (ss.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr, buf, sizeof buf);
    return buf;
}

HTTPConnection* connectionOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<HTTPConnection*>(info->socket_context) : nullptr;
}

// Paths and query values are decoded by us, not by the daemon: confinement
// checks must see the bytes as sent.
std::size_t keepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

void logFromDaemon(void*, const char* fmt, va_list ap) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    ns::log("HTTPServer: {}", line);
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* headers = static_cast<HTTPHeaders*>(cls);
    auto [it, fresh] = headers->emplace(key, value ? value : "");
    if (!fresh) it->second += std::string(", ") + (value ? value : "");
    return MHD_YES;
}

struct QueryCollector {
    std::string raw;
    std::map<std::string, std::string>* decoded;
};

MHD_Result collectQuery(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* q = static_cast<QueryCollector*>(cls);
    if (!q->raw.empty()) q->raw += '&';
    q->raw += key;
    if (value) {
        q->raw += '=';
        q->raw += value;
    }
    (*q->decoded)[percentDecode(key, true)] = value ? percentDecode(value, true) : "";
    return MHD_YES;
}

MHD_Result queueError(MHD_Connection* c, RequestState* st, int status, const std::string& message = "") {
    auto page = ns::make<HTTPErrorResponse>(status, message);
    MHD_Response* r = MHD_create_response_from_buffer(page->data().size(), const_cast<char*>(page->data().data()),
                                                      MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(r, "Content-Type", "text/html; charset=utf-8");
    if (st && st->hasBody && !st->bodyDone) MHD_add_response_header(r, "Connection", "close");
    MHD_Result ok = MHD_queue_response(c, unsigned(status), r);
    MHD_destroy_response(r);
    if (st) st->rejected = st->responded = true;
    return ok;
}

ns::Error terminationError(MHD_RequestTerminationCode toe) {
    switch (toe) {
    case MHD_REQUEST_TERMINATED_TIMEOUT_REACHED:
        return ns::Error(ns::POSIXErrorDomain, ETIMEDOUT, std::string("The connection timed out."));
    case MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN:
        return ns::Error(ns::POSIXErrorDomain, ECANCELED, std::string("The server stopped."));
    case MHD_REQUEST_TERMINATED_CLIENT_ABORT:
    case MHD_REQUEST_TERMINATED_READ_ERROR:
        return ns::Error(ns::POSIXErrorDomain, ECONNRESET, std::string("The client closed the connection."));
    default:
        return ns::Error(ns::POSIXErrorDomain, EIO, std::string("The connection failed."));
    }
}

MHD_Result postIterator(void* cls, MHD_ValueKind, const char* key, const char* filename, const char* contentType,
                        const char*, const char* data, std::uint64_t off, std::size_t size) {
    auto* st = static_cast<RequestState*>(cls);
    HTTPConnection& conn = *st->conn;
    FormPart p{key ? key : "", filename ? filename : "", contentType ? contentType : ""};
    bool fresh = !st->part ||
                 (off == 0 && (st->partBytes > 0 || p.name != st->part->name || p.filename != st->part->filename));
    if (fresh) {
        if (st->part) conn.formPartEnded(*st->part);
        // The bounds of a multipart body hold for an urlencoded one too.
        if (++st->parts > MultipartParser::kMaxParts) {
            st->part.reset();
            st->refuseMessage = "The form has more than " + std::to_string(MultipartParser::kMaxParts) + " parts.";
            return MHD_NO;
        }
        st->part = p;
        st->partBytes = 0;
        conn.formPartBegan(*st->part);
    }
    if (!p.isFile() && st->partBytes + size > MultipartParser::kMaxFieldBytes) {
        st->refuseMessage =
            "A form field is longer than " + std::to_string(MultipartParser::kMaxFieldBytes / 1024) + " kB.";
        return MHD_NO;
    }
    if (size > 0) {
        conn.formPartData(*st->part, std::string_view(data, size));
        st->partBytes += size;
    }
    return conn.isAborted() ? MHD_NO : MHD_YES;
}

void feedRaw(RequestState* st, const char* data, std::size_t size) {
    HTTPConnection& conn = *st->conn;
    while (size > 0 && !conn.isAborted()) {
        if (st->pending.empty() && size >= kBodyChunk) {
            conn.processBodyData(std::string_view(data, kBodyChunk));
            data += kBodyChunk;
            size -= kBodyChunk;
            continue;
        }
        std::size_t take = std::min(size, kBodyChunk - st->pending.size());
        st->pending.append(data, take);
        data += take;
        size -= take;
        if (st->pending.size() == kBodyChunk) {
            conn.processBodyData(st->pending);
            st->pending.clear();
        }
    }
}

// Whether the client has closed its side while its body is still incomplete. The
// daemon's edge-triggered reads miss an end of stream that arrived together with
// the last data, which would leave the request waiting for the idle timeout.
bool clientLeftMidBody(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) return false;
    char byte;
    return ::recv(info->connect_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Ends the body: flushes the last chunk or form part.
bool finishBody(RequestState* st) {
    HTTPConnection& conn = *st->conn;
    st->bodyDone = true;
    bool ok = true;
    if (st->multipart) {
        ok = st->multipart->finish();
    } else if (st->post) {
        ok = MHD_destroy_post_processor(st->post) == MHD_YES;
        st->post = nullptr;
        if (st->part) conn.formPartEnded(*st->part);
        st->part.reset();
    } else if (!st->pending.empty()) {
        conn.processBodyData(st->pending);
        st->pending.clear();
    }
    if (conn.isAborted()) return false;
    conn.finishBody();
    return ok;
}

} // namespace

// --- HTTPServer ---

bool HTTPServer::isOwnHostName(const std::string& hostHeader, const std::string& localAddress) {
    std::string host = ns::ascii::lowercased(ns::ascii::trimmed(hostHeader));
    if (host.empty()) return true;
    // The port goes; an IPv6 literal is in brackets.
    if (host.front() == '[') {
        std::size_t close = host.find(']');
        if (close == std::string::npos) return false;
        std::string after = host.substr(close + 1);
        if (!after.empty() && (after[0] != ':' || after.find_first_not_of("0123456789", 1) != std::string::npos))
            return false;
        host = host.substr(1, close - 1);
    } else if (std::size_t colon = host.find(':'); colon != std::string::npos) {
        if (host.find_first_not_of("0123456789", colon + 1) != std::string::npos) return false;
        host.erase(colon);
    }
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return false;
    if (host == "localhost") return true;
    in_addr v4{};
    in6_addr v6{};
    bool isV4 = ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
    bool isV6 = !isV4 && ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
    if (isV4 || isV6) {
        if (isV4 && (ntohl(v4.s_addr) >> 24) == 127) return true;
        if (isV6 && IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        auto same = [&](const std::string& address) {
            if (isV4) {
                in_addr other{};
                return ::inet_pton(AF_INET, address.c_str(), &other) == 1 && other.s_addr == v4.s_addr;
            }
            // Interface addresses of a scope carry "%eth0".
            std::string bare = address.substr(0, address.find('%'));
            in6_addr other{};
            return ::inet_pton(AF_INET6, bare.c_str(), &other) == 1 && std::memcmp(&other, &v6, sizeof v6) == 0;
        };
        if (!localAddress.empty() && same(localAddress)) return true;
        for (const auto& a : InterfaceAddresses::all())
            if (same(a.address)) return true;
        return false;
    }
    char name[256] = "";
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return false;
    std::string own = ns::ascii::lowercased(name);
    return host == own || host == own + ".local";
}

HTTPServer::HTTPServer() : impl_(std::make_unique<HTTPServerImpl>(this)) {
    factory_ = [] { return ns::make<HTTPConnection>(); };
}

HTTPServer::~HTTPServer() {
    stop();
    if (impl_->inRun) {
        // Destroyed from inside one of its own callbacks: the daemon goes down (and
        // its state is freed) once the pass on the stack has returned.
        impl_->ownerGone = true;
        impl_->deleteAfterRun = true;
        for (auto& [c, conn] : impl_->connections) conn->server_ = nullptr;
        impl_.release();
    }
}

void HTTPServer::setConnectionFactory(ConnectionFactory factory) { factory_ = std::move(factory); }

void HTTPServer::setTXTRecordDictionary(const ns::Value& dict) {
    txtRecord_ = dict;
    if (impl_->service) impl_->service->setTXTRecordData(NetService::dataFromTXTRecordDictionary(dict));
}

std::string HTTPServer::publishedName() const {
    return impl_->service && impl_->service->isPublished() ? impl_->service->name() : "";
}

bool HTTPServer::start(ns::Error* error) { return impl_->start(error); }

bool HTTPServer::startOnFirstFreePort(const std::vector<std::uint16_t>& ports, ns::Error* error) {
    if (isRunning()) return true;
    ns::Error last(ns::POSIXErrorDomain, EINVAL, std::string("No port to listen on."));
    for (std::uint16_t p : ports) {
        port_ = p;
        if (impl_->start(&last)) return true;
    }
    ns::setError(error, last);
    return false;
}

bool HTTPServer::stop() {
    impl_->stop();
    return true;
}

bool HTTPServer::isRunning() const { return impl_->daemon != nullptr && !impl_->stopAfterRun; }

std::size_t HTTPServer::numberOfHTTPConnections() const { return impl_->connections.size(); }

// --- HTTPServerImpl ---

bool HTTPServerImpl::start(ns::Error* error) {
    ns::assertMainThread();
    if (daemon && !stopAfterRun) return true;
    if (daemon) teardown();

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(owner->port_);
    const std::string& iface = owner->interface_;
    bool loopbackToo = false; // also listen on ::1, where a client trying "localhost" may go first
    if (iface.empty() || iface == "0.0.0.0") {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        loopbackToo = true;
    } else if (iface == "localhost" || iface == "loopback") {
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        loopbackToo = true;
    } else if (::inet_pton(AF_INET, iface.c_str(), &addr.sin_addr) != 1) {
        ns::setError(error, ns::Error(ns::POSIXErrorDomain, EINVAL, "Not an IPv4 address: " + iface));
        return false;
    } else {
        loopbackToo = addr.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    }
    auto fail = [&](int err, int fd, int fd6 = -1) {
        if (fd >= 0) ::close(fd);
        if (fd6 >= 0) ::close(fd6);
        ns::Value info;
        info[ns::LocalizedDescriptionKey] = std::string("Could not listen on port ") + std::to_string(owner->port_) +
                                            ": " + std::strerror(err);
        ns::setError(error, ns::Error(ns::POSIXErrorDomain, err, info));
        return false;
    };
    int fd = -1, fd6 = -1;
    // With any port asked for, the one the IPv4 socket got may be taken on ::1: another try.
    for (int attempt = 0;; ++attempt) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(errno, -1);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(errno, fd);
        if (::listen(fd, 1024) != 0) return fail(errno, fd);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        if (!loopbackToo) break;
        fd6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd6 < 0) {
            ns::log("HTTPServer: no IPv6 here ({}); listening on IPv4 only", std::strerror(errno));
            break;
        }
        ::setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        ::setsockopt(fd6, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in6 addr6{};
        addr6.sin6_family = AF_INET6;
        addr6.sin6_addr = in6addr_loopback;
        addr6.sin6_port = addr.sin_port;
        if (::bind(fd6, reinterpret_cast<sockaddr*>(&addr6), sizeof addr6) == 0 && ::listen(fd6, 1024) == 0) break;
        int err = errno;
        ::close(fd6);
        fd6 = -1;
        if (err == EADDRINUSE && owner->port_ == 0 && attempt < 16) {
            ::close(fd);
            addr.sin_port = 0;
            continue;
        }
        // Another program on [::1] at that port, or no IPv6 loopback: IPv4 still serves.
        ns::log("HTTPServer: cannot listen on [::1]:{} ({}); listening on IPv4 only", ntohs(addr.sin_port),
                std::strerror(err));
        break;
    }

    // sendfile can raise SIGPIPE when a client leaves; keep it from the thread
    // that runs the daemon so the write just fails.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::size_t memory = std::max<std::size_t>(owner->maxHeaderBytes_ + 64 * 1024, 128 * 1024);
    daemon = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, &HTTPServerImpl::access,
        this, MHD_OPTION_EXTERNAL_LOGGER, &logFromDaemon, nullptr, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_NOTIFY_CONNECTION, &HTTPServerImpl::notifyConnection, this,
        MHD_OPTION_NOTIFY_COMPLETED, &HTTPServerImpl::completed, this, MHD_OPTION_CONNECTION_TIMEOUT,
        owner->connectionTimeout_, MHD_OPTION_CONNECTION_LIMIT, owner->maxConnections_ + kRoomToMake,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, owner->maxConnectionsPerAddress_,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory, MHD_OPTION_UNESCAPE_CALLBACK, &keepEscapes, nullptr,
        MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, MHD_OPTION_END);
    if (!daemon) return fail(EIO, fd, fd6);
    owner->port_ = ntohs(addr.sin_port);
    loopback6Fd = fd6;
    stopAfterRun = false;
    fullLogged = false;

    alive = std::make_shared<bool>(true);
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
    std::weak_ptr<bool> token = alive;
    source = ns::RunLoop::main().addFd(info->epoll_fd, ns::RunLoop::Readable, [this, token](std::uint32_t) {
        if (auto a = token.lock(); a && *a) run();
    });
    timer = ns::Timer::timer(1e9, true, [this, token](ns::Timer&) {
        if (auto a = token.lock(); a && *a) run();
    });
    timer->setFireDate(ns::Date::distantFuture());
    ns::RunLoop::main().addTimer(timer, ns::RunLoopCommonModes);
    if (loopback6Fd >= 0)
        loopback6Source = ns::RunLoop::main().addFd(loopback6Fd, ns::RunLoop::Readable, [this, token](std::uint32_t) {
            if (auto a = token.lock(); a && *a) acceptLoopback6();
        });
    reschedule();
    if (!owner->type_.empty()) publish();
    return true;
}

void HTTPServerImpl::publish() {
    struct Forward : NetServiceDelegate {
        HTTPServerImpl* impl;
        explicit Forward(HTTPServerImpl* i) : impl(i) {}
        void netServiceDidPublish(NetService& s) override {
            if (!impl) return;
            ns::log("HTTPServer: published \"{}\" as {} in {} on port {}", s.name(), s.type(), s.domain(), s.port());
            if (impl->owner->publishHandler_) impl->owner->publishHandler_(true, ns::Error());
        }
        void netServiceDidNotPublish(NetService& s, const ns::Value&) override {
            if (!impl) return;
            ns::log("HTTPServer: could not publish {} in {}: {}; serving without it", s.type(), s.domain(),
                    s.lastError().localizedDescription());
            if (impl->owner->publishHandler_) impl->owner->publishHandler_(false, s.lastError());
        }
    };
    service = ns::make<NetService>(owner->domain_, owner->type_, owner->name_, owner->port_);
    serviceDelegate = std::make_shared<Forward>(this);
    service->setDelegate(serviceDelegate);
    if (owner->txtRecord_.isDict()) service->setTXTRecordData(NetService::dataFromTXTRecordDictionary(owner->txtRecord_));
    service->publish();
}

void HTTPServerImpl::stop() {
    if (service) {
        service->setDelegate({});
        service->stop();
        service.reset();
        serviceDelegate.reset();
    }
    if (!daemon) return;
    if (inRun) {
        // Called from a connection callback: the daemon goes down once that pass returns.
        stopAfterRun = true;
        MHD_socket listening = MHD_quiesce_daemon(daemon);
        if (listening != MHD_INVALID_SOCKET) ::close(listening);
        closeLoopback6();
        return;
    }
    teardown();
}

void HTTPServerImpl::teardown() {
    if (!daemon) return;
    if (alive) *alive = false;
    alive.reset();
    if (source) ns::RunLoop::main().removeFd(source);
    source = 0;
    if (timer) timer->invalidate();
    timer.reset();
    closeLoopback6();
    for (auto& [c, w] : headDeadlines)
        if (w.timer) w.timer->invalidate();
    headDeadlines.clear();
    closing.clear();
    for (auto& [c, w] : bodyWatches) w.timer->invalidate();
    bodyWatches.clear();
    // Suspended connections must be resumed before the daemon stops.
    for (MHD_Connection* c : suspended) MHD_resume_connection(c);
    suspended.clear();
    MHD_Daemon* d = daemon;
    daemon = nullptr;
    stopAfterRun = false;
    MHD_stop_daemon(d);
    for (auto& [c, conn] : connections) {
        conn->server_ = nullptr;
        conn->mhdConnection_ = nullptr;
    }
    connections.clear();
}

void HTTPServerImpl::run() {
    if (!daemon || inRun) return;
    runPending = false;
    inRun = true;
    // While the daemon has more it can do at once (a big body goes out 128 kB
    // per pass), keep going for a moment instead of a run-loop turn per pass.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
    for (;;) {
        MHD_run(daemon);
        if (stopAfterRun) break;
        MHD_UNSIGNED_LONG_LONG ms = 1;
        if (MHD_get_timeout(daemon, &ms) != MHD_YES || ms != 0 || std::chrono::steady_clock::now() > until) break;
    }
    inRun = false;
    if (stopAfterRun) teardown();
    if (deleteAfterRun) {
        delete this;
        return;
    }
    if (daemon) reschedule();
}

void HTTPServerImpl::scheduleRun() {
    if (runPending || !alive) return;
    runPending = true;
    std::weak_ptr<bool> token = alive;
    ns::RunLoop::main().performBlock([this, token] {
        if (auto a = token.lock(); a && *a) run();
    });
}

void HTTPServerImpl::reschedule() {
    if (!daemon || !timer) return;
    MHD_UNSIGNED_LONG_LONG ms = 0;
    if (MHD_get_timeout(daemon, &ms) == MHD_YES) {
        if (ms == 0) {
            scheduleRun();
            timer->setFireDate(ns::Date::distantFuture());
        } else {
            timer->setFireDate(ns::Date::sinceNow(double(ms) / 1000.0));
        }
    } else {
        timer->setFireDate(ns::Date::distantFuture());
    }
}

void HTTPServerImpl::suspend(MHD_Connection* c) {
    if (suspended.insert(c).second) MHD_suspend_connection(c);
}

void HTTPServerImpl::resume(MHD_Connection* c) {
    if (suspended.erase(c)) {
        MHD_resume_connection(c);
        scheduleRun();
    }
}

void HTTPServerImpl::abort(HTTPConnection& conn) {
    auto* c = static_cast<MHD_Connection*>(conn.mhdConnection_);
    if (!c || !daemon) return;
    resume(c);
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) ::shutdown(info->connect_fd, SHUT_RDWR);
    scheduleRun();
}

void HTTPServerImpl::armHeadDeadline(MHD_Connection* c) {
    disarmHeadDeadline(c);
    // A server destroyed from inside its own callback arms nothing more.
    if (ownerGone || closing.count(c)) return;
    HeadWait& wait = headDeadlines[c];
    wait.since = ++headWaitCount;
    if (owner->headerTimeout_ <= 0) return;
    std::weak_ptr<bool> token = alive;
    auto t = ns::Timer::timer(owner->headerTimeout_, false, [this, token, c](ns::Timer&) {
        auto a = token.lock();
        if (!a || !*a || !headDeadlines.erase(c) || !connections.count(c)) return;
        ns::log("HTTPServer: no whole request head from {} in {} s; closing", connections[c]->remoteAddress(),
                owner->headerTimeout_);
        cutOff(c);
    });
    ns::RunLoop::main().addTimer(t, ns::RunLoopCommonModes);
    wait.timer = t;
}

void HTTPServerImpl::disarmHeadDeadline(MHD_Connection* c) {
    auto it = headDeadlines.find(c);
    if (it == headDeadlines.end()) return;
    if (it->second.timer) it->second.timer->invalidate();
    headDeadlines.erase(it);
}

void HTTPServerImpl::makeRoom(MHD_Connection* c) {
    MHD_Connection* victim = nullptr;
    std::uint64_t oldest = 0;
    for (const auto& [other, wait] : headDeadlines)
        if (other != c && (!victim || wait.since < oldest)) {
            victim = other;
            oldest = wait.since;
        }
    // Every other connection is busy with a request: the newcomer waits its turn elsewhere.
    if (!victim) victim = c;
    if (!fullLogged) {
        ns::log("HTTPServer: {} connections, the most it takes; closing those that wait longest for a request",
                owner->maxConnections_);
        fullLogged = true;
    }
    disarmHeadDeadline(victim);
    closing.insert(victim);
    cutOff(victim);
}

void HTTPServerImpl::acceptLoopback6() {
    if (!daemon || inRun || loopback6Fd < 0) return;
    for (int n = 0; n < 64; ++n) {
        sockaddr_in6 peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(loopback6Fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        // The daemon closes a connection it cannot take (over a limit).
        MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&peer), len);
    }
    scheduleRun();
}

void HTTPServerImpl::closeLoopback6() {
    if (loopback6Source) ns::RunLoop::main().removeFd(loopback6Source);
    loopback6Source = 0;
    if (loopback6Fd >= 0) ::close(loopback6Fd);
    loopback6Fd = -1;
}

void HTTPServerImpl::cutOff(MHD_Connection* c) {
    // The daemon sees the connection end and closes it the usual way.
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
        ::shutdown(info->connect_fd, SHUT_RDWR);
    scheduleRun();
}

void HTTPServerImpl::armBodyWatch(MHD_Connection* c) {
    disarmBodyWatch(c);
    if (ownerGone || owner->minimumBodyBytes_ <= 0 || owner->bodyRateWindow_ <= 0) return;
    std::weak_ptr<bool> token = alive;
    auto t = ns::Timer::timer(owner->bodyRateWindow_, true, [this, token, c](ns::Timer&) {
        auto a = token.lock();
        if (!a || !*a) return;
        auto it = bodyWatches.find(c);
        if (it == bodyWatches.end() || !connections.count(c)) return;
        if (it->second.sinceLastLook >= owner->minimumBodyBytes_) {
            it->second.sinceLastLook = 0;
            return;
        }
        ns::log("HTTPServer: the body from {} brought {} bytes in {} s; closing", connections[c]->remoteAddress(),
                it->second.sinceLastLook, owner->bodyRateWindow_);
        it->second.timer->invalidate();
        bodyWatches.erase(it);
        cutOff(c);
    });
    ns::RunLoop::main().addTimer(t, ns::RunLoopCommonModes);
    bodyWatches[c] = BodyWatch{t, 0};
}

void HTTPServerImpl::disarmBodyWatch(MHD_Connection* c) {
    auto it = bodyWatches.find(c);
    if (it == bodyWatches.end()) return;
    it->second.timer->invalidate();
    bodyWatches.erase(it);
}

void HTTPServerImpl::noteBodyBytes(MHD_Connection* c, std::size_t size) {
    auto it = bodyWatches.find(c);
    if (it != bodyWatches.end()) it->second.sinceLastLook += std::int64_t(size);
}

void HTTPServerImpl::notifyConnection(void* cls, MHD_Connection* c, void** socketContext,
                                      MHD_ConnectionNotificationCode toe) {
    auto* self = static_cast<HTTPServerImpl*>(cls);
    if (toe == MHD_CONNECTION_NOTIFY_STARTED) {
        if (self->ownerGone) return;
        ns::Ref<HTTPConnection> conn = self->owner->factory_ ? self->owner->factory_() : nullptr;
        if (!conn) conn = ns::make<HTTPConnection>();
        conn->server_ = self->owner;
        conn->mhdConnection_ = c;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
            char buf[INET6_ADDRSTRLEN] = "";
            const sockaddr* sa = info->client_addr;
            if (sa && sa->sa_family == AF_INET)
                ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
            else if (sa && sa->sa_family == AF_INET6)
                ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
            conn->remoteAddress_ = buf;
        }
        *socketContext = conn.get();
        self->connections[c] = conn;
        self->armHeadDeadline(c);
        if (self->connections.size() - self->closing.size() > self->owner->maxConnections_) self->makeRoom(c);
    } else if (toe == MHD_CONNECTION_NOTIFY_CLOSED) {
        self->suspended.erase(c);
        self->closing.erase(c);
        self->disarmHeadDeadline(c);
        self->disarmBodyWatch(c);
        auto it = self->connections.find(c);
        if (it == self->connections.end()) return;
        ns::Ref<HTTPConnection> conn = it->second;
        self->connections.erase(it);
        conn->didClose();
        conn->server_ = nullptr;
        conn->mhdConnection_ = nullptr;
        *socketContext = nullptr;
    }
}

void HTTPServerImpl::completed(void* cls, MHD_Connection* c, void** reqCls, MHD_RequestTerminationCode toe) {
    auto* self = static_cast<HTTPServerImpl*>(cls);
    auto* st = static_cast<RequestState*>(*reqCls);
    if (!st) return;
    *reqCls = nullptr;
    self->suspended.erase(c);
    self->disarmBodyWatch(c);
    // The next request on a kept-alive connection has its own deadline.
    if (self->connections.count(c)) self->armHeadDeadline(c);
    if (st->post) MHD_destroy_post_processor(st->post);
    st->post = nullptr;
    if (st->response) st->response->detach();
    if (toe != MHD_REQUEST_TERMINATED_COMPLETED_OK) {
        ns::Error e = st->conn->abortError_ ? *st->conn->abortError_ : terminationError(toe);
        st->conn->willDisconnectWithError(e);
    }
    delete st;
}

MHD_Result HTTPServerImpl::access(void* cls, MHD_Connection* c, const char* url, const char* method,
                                  const char* version, const char* uploadData, std::size_t* uploadSize,
                                  void** reqCls) {
    auto* self = static_cast<HTTPServerImpl*>(cls);
    if (self->ownerGone) return MHD_NO;
    auto* st = static_cast<RequestState*>(*reqCls);
    HTTPServer& server = *self->owner;

    if (!st) {
        self->disarmHeadDeadline(c);
        HTTPConnection* raw = connectionOf(c);
        if (!raw) return MHD_NO;
        st = new RequestState;
        st->conn = raw->self<HTTPConnection>();
        *reqCls = st;
        HTTPConnection& conn = *st->conn;
        conn.resetRequest();
        conn.method_ = method;
        conn.version_ = version;
        MHD_get_connection_values(c, MHD_HEADER_KIND, &collectHeader, &conn.headers_);
        QueryCollector q{"", &conn.query_};
        MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &collectQuery, &q);
        conn.uri_ = url;
        if (!q.raw.empty()) conn.uri_ += "?" + q.raw;

        std::string path = conn.path();
        if (server.servesOnlyOwnHostNames_ && !HTTPServer::isOwnHostName(conn.header("Host"), localAddressOf(c))) {
            ns::log("HTTPServer: refusing a request from {} for the host \"{}\"", conn.remoteAddress(),
                    conn.header("Host"));
            // Whatever body follows is not read: the connection closes after the answer.
            st->hasBody = true;
            return queueError(c, st, 421);
        }
        if (!conn.supportsMethod(conn.method_, path)) return queueError(c, nullptr, 405);

        std::string lengthHeader = conn.header("Content-Length");
        bool chunked = conn.header("Transfer-Encoding").find("chunked") != std::string::npos;
        if (chunked) {
            conn.contentLength_ = -1;
        } else if (!lengthHeader.empty()) {
            if (lengthHeader.find_first_not_of("0123456789") != std::string::npos || lengthHeader.size() > 18)
                return queueError(c, nullptr, 400);
            conn.contentLength_ = std::stoll(lengthHeader);
        }
        st->hasBody = conn.contentLength_ != 0;
        bool expects = conn.expectsRequestBody(conn.method_, path);
        if (st->hasBody && !expects) return queueError(c, st, 400);
        if (expects && !st->hasBody && lengthHeader.empty()) return queueError(c, nullptr, 400);
        if (st->hasBody) {
            if (server.maxBodyBytes_ >= 0 && conn.contentLength_ > server.maxBodyBytes_) return queueError(c, st, 413);
            if (!conn.prepareForBodyWithSize(conn.contentLength_)) return queueError(c, st, 413);
            if (conn.parsesFormBody(conn.method_, path)) {
                std::string type = conn.header("Content-Type");
                if (MultipartParser::isFormData(type)) {
                    // Parsed here, not by the daemon: its names and heads follow our rules.
                    if (auto boundary = MultipartParser::boundaryOf(type)) {
                        HTTPConnection* target = st->conn.get();
                        st->multipart = std::make_unique<MultipartParser>(
                            *boundary, MultipartParser::Callbacks{
                                           [target](const FormPart& p) { target->formPartBegan(p); },
                                           [target](const FormPart& p, std::string_view d) { target->formPartData(p, d); },
                                           [target](const FormPart& p) { target->formPartEnded(p); }});
                    }
                } else {
                    st->post = MHD_create_post_processor(c, 64 * 1024, &postIterator, st);
                }
            }
            self->armBodyWatch(c);
        }
        // The answer comes on the next call: one queued in the first call makes
        // the daemon close the connection afterwards (no keep-alive).
        return MHD_YES;
    }

    HTTPConnection& conn = *st->conn;
    if (conn.isAborted()) return MHD_NO;
    if (st->responded) {
        *uploadSize = 0;
        return MHD_YES;
    }

    if (*uploadSize > 0) {
        std::size_t size = *uploadSize;
        *uploadSize = 0;
        self->noteBodyBytes(c, size);
        if (st->rejected) return MHD_YES;
        // The daemon only answers once the body is in: drop the rest, up to a bound.
        if (st->refuseStatus) {
            st->dropped += std::int64_t(size);
            return st->dropped > kMaxDropped ? MHD_NO : MHD_YES;
        }
        st->received += std::int64_t(size);
        if (server.maxBodyBytes_ >= 0 && st->received > server.maxBodyBytes_) {
            st->refuseStatus = 413;
            return MHD_YES;
        }
        conn.bodyReceived_ = st->received;
        if (st->multipart) {
            if (!st->multipart->feed(std::string_view(uploadData, size))) {
                if (conn.isAborted()) return MHD_NO;
                ns::log("HTTPServer: refusing a form body from {}: {}", conn.remoteAddress(), st->multipart->error());
                st->refuseStatus = 400;
                st->refuseMessage = st->multipart->error();
                return MHD_YES;
            }
        } else if (st->post) {
            if (MHD_post_process(st->post, uploadData, size) != MHD_YES) {
                if (conn.isAborted()) return MHD_NO;
                if (!st->refuseMessage.empty())
                    ns::log("HTTPServer: refusing a form body from {}: {}", conn.remoteAddress(), st->refuseMessage);
                st->refuseStatus = 400;
                return MHD_YES;
            }
        } else {
            feedRaw(st, uploadData, size);
        }
        if (!conn.isAborted() && conn.contentLength_ > st->received && clientLeftMidBody(c))
            conn.abort(ns::Error(ns::POSIXErrorDomain, ECONNRESET, std::string("The client closed the connection.")));
        return conn.isAborted() ? MHD_NO : MHD_YES;
    }
    self->disarmBodyWatch(c);
    if (st->rejected) return MHD_YES;
    if (st->refuseStatus) {
        st->bodyDone = true;
        conn.willDisconnectWithError(ns::Error(ns::POSIXErrorDomain, EMSGSIZE, std::string("The request body was refused.")));
        return queueError(c, st, st->refuseStatus, st->refuseMessage);
    }
    if (st->hasBody && !st->bodyDone && !finishBody(st)) {
        if (conn.isAborted()) return MHD_NO;
        return queueError(c, st, 400);
    }

    ns::Ref<HTTPResponse> response = conn.httpResponseForMethod(conn.method_, conn.uri_);
    if (conn.isAborted()) return MHD_NO;
    if (!response || !response->isValid()) response = ns::make<HTTPErrorResponse>(404);

    int status = response->status();
    std::int64_t length = response->contentLength();
    std::int64_t offset = 0, count = length;
    std::string contentRange;
    if (response->supportsRanges() && length >= 0) {
        std::string range = conn.header("Range");
        if (!range.empty()) {
            auto r = ns::http::parseByteRange(range, length);
            if (r && r->first < 0) {
                auto page = ns::make<HTTPErrorResponse>(416);
                page->setHeader("Content-Range", "bytes */" + std::to_string(length));
                response = page;
                status = 416;
                offset = 0;
                count = response->contentLength();
            } else if (r) {
                status = 206;
                offset = r->first;
                count = r->second - r->first + 1;
                contentRange = "bytes " + std::to_string(r->first) + "-" + std::to_string(r->second) + "/" +
                               std::to_string(length);
            }
        }
    }
    MHD_Response* m = response->createResponse(offset, count);
    if (!m) return queueError(c, st, 500);
    for (const auto& [k, v] : response->headers()) MHD_add_response_header(m, k.c_str(), v.c_str());
    if (response->supportsRanges()) MHD_add_response_header(m, "Accept-Ranges", "bytes");
    if (!contentRange.empty()) MHD_add_response_header(m, "Content-Range", contentRange.c_str());
    MHD_Result ok = MHD_queue_response(c, unsigned(status), m);
    MHD_destroy_response(m);
    st->responded = true;
    st->response = response;
    response->attach(self, c);
    return ok;
}

} // namespace net
