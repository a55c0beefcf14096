#include "foundation/URLConnection.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/ASCII.h"
#include "foundation/Assert.h"
#include "foundation/CurlMultiPrivate.h"
#include "foundation/CurlTransferPrivate.h"
#include "foundation/HTTPCookie.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/Log.h"
#include "foundation/Singletons.h"
#include "foundation/URLCache.h"
#include "foundation/URLCredentialStorage.h"
#include "foundation/URLProtocol.h"

namespace ns {
namespace {

constexpr int kMaxRedirects = 16;
// A redirect or 401 body is kept until the delegate decides; beyond this it is cut.
constexpr std::size_t kMaxHeldBody = 1024 * 1024;
constexpr std::size_t kFileChunk = 512 * 1024;

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int defaultPort(const std::string& scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : 0; }

// The strongest scheme of the WWW-Authenticate fields that we can answer.
struct Challenge {
    std::string method;
    std::string realm;
};
std::optional<Challenge> parseChallenge(const std::vector<std::string>& fields) {
    std::optional<Challenge> best;
    int bestRank = 0;
    for (const auto& field : fields) {
        std::size_t sp = field.find(' ');
        std::string scheme = ascii::lowercased(field.substr(0, sp));
        int rank = 0;
        std::string method;
        if (scheme == "basic") {
            rank = 1;
            method = URLAuthenticationMethodHTTPBasic;
        } else if (scheme == "digest") {
            rank = 2;
            method = URLAuthenticationMethodHTTPDigest;
        } else {
            continue;
        }
        if (rank <= bestRank) continue;
        std::string realm;
        std::size_t r = ascii::lowercased(field).find("realm=");
        if (r != std::string::npos) {
            std::size_t start = r + 6;
            if (start < field.size() && field[start] == '"') {
                std::size_t end = field.find('"', start + 1);
                realm = field.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
            } else {
                std::size_t end = field.find_first_of(", ", start);
                realm = field.substr(start, end == std::string::npos ? std::string::npos : end - start);
            }
        }
        best = Challenge{method, realm};
        bestRank = rank;
    }
    return best;
}

Ref<URLProtectionSpace> spaceFor(const URL& url, const Challenge& c) {
    std::string scheme = ascii::lowercased(url.scheme());
    int port = url.port().value_or(defaultPort(scheme));
    return make<URLProtectionSpace>(url.ASCIIHost(), port, scheme, c.realm, c.method);
}

bool sameOrigin(const URL& a, const URL& b) {
    return ascii::lowercased(a.scheme()) == ascii::lowercased(b.scheme()) && a.ASCIIHost() == b.ASCIIHost() &&
           a.port().value_or(defaultPort(ascii::lowercased(a.scheme()))) == b.port().value_or(defaultPort(ascii::lowercased(b.scheme())));
}

// The request for a redirect to next, as browsers and the platform make it.
Ref<MutableURLRequest> redirectRequest(const URLRequest& current, const Ref<URL>& next, int status) {
    auto r = current.mutableCopy();
    r->setURL(next);
    if (status == 303 || ((status == 301 || status == 302) && current.HTTPMethod() == "POST")) {
        if (current.HTTPMethod() != "HEAD") r->setHTTPMethod("GET");
        r->setHTTPBody(Bytes());
        r->setValue(nullptr, "Content-Type");
        r->setValue(nullptr, "Content-Length");
    }
    if (current.URL() && !sameOrigin(*current.URL(), *next)) r->setValue(nullptr, "Authorization");
    return r;
}

std::string cookieHeaderFor(const URLRequest& request) {
    if (!request.HTTPShouldHandleCookies() || !request.URL()) return "";
    auto cookies = HTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(request.URL());
    auto fields = HTTPCookie::requestHeaderFieldsWithCookies(cookies);
    auto it = fields.find("Cookie");
    return it == fields.end() ? "" : it->second;
}

void storeCookies(const URLRequest& request, const CurlTransfer::Head& head) {
    if (!request.HTTPShouldHandleCookies() || !request.URL()) return;
    std::vector<Ref<HTTPCookie>> cookies;
    for (const auto& line : head.values("Set-Cookie"))
        if (auto c = HTTPCookie::cookieWithSetCookieString(line, request.URL())) cookies.push_back(c);
    if (!cookies.empty())
        HTTPCookieStorage::sharedHTTPCookieStorage()->setCookies(cookies, request.URL(), request.mainDocumentURL());
}

bool responseMayBeCached(const URLRequest& request, const Ref<URLResponse>& response) {
    auto http = cast<HTTPURLResponse>(response);
    if (!http || http->statusCode() != 200 || request.HTTPMethod() != "GET") return false;
    std::string control = ascii::lowercased(http->valueForHTTPHeaderField("Cache-Control"));
    return control.find("no-store") == std::string::npos;
}

bool usesCache(URLRequestCachePolicy p) {
    return p == URLRequestReturnCacheDataElseLoad || p == URLRequestReturnCacheDataDontLoad;
}

Error fileError(int err, const Ref<URL>& url) {
    std::int64_t code = err == ENOENT || err == ENOTDIR ? URLErrorFileDoesNotExist
                        : err == EISDIR                 ? URLErrorFileIsDirectory
                        : err == EACCES || err == EPERM ? URLErrorNoPermissionsToReadFile
                                                        : URLErrorCannotOpenFile;
    return CurlTransfer::urlError(code, url, std::strerror(err));
}

Ref<URLResponse> fileResponse(const Ref<URL>& url, std::int64_t size) {
    std::string type = URLResponse::MIMETypeForPathExtension(url->pathExtension());
    return make<URLResponse>(url, type.empty() ? "application/octet-stream" : type, size, "");
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// "data:[type][;base64],payload" (RFC 2397).
std::optional<std::pair<Ref<URLResponse>, Bytes>> decodeDataURL(const Ref<URL>& url) {
    std::string resource = url->resourceSpecifier();
    std::size_t comma = resource.find(',');
    if (comma == std::string::npos) return std::nullopt;
    std::string meta = resource.substr(0, comma);
    std::string payload = resource.substr(comma + 1);
    bool base64 = false;
    if (meta.size() >= 7 && ascii::lowercased(meta.substr(meta.size() - 7)) == ";base64") {
        base64 = true;
        meta.erase(meta.size() - 7);
    }
    std::string type = meta.substr(0, meta.find(';'));
    std::string charset;
    std::size_t cs = ascii::lowercased(meta).find("charset=");
    if (cs != std::string::npos) charset = meta.substr(cs + 8, meta.find(';', cs) - cs - 8);
    if (type.empty()) {
        type = "text/plain";
        if (charset.empty()) charset = "US-ASCII";
    }
    Bytes data;
    std::string text;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '%' && i + 2 < payload.size() && isxdigit((unsigned char)payload[i + 1]) &&
            isxdigit((unsigned char)payload[i + 2])) {
            text += char(std::stoi(payload.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            text += payload[i];
        }
    }
    if (base64) {
        unsigned buffer = 0;
        int bits = 0;
        for (char c : text) {
            if (c == '=' || c == ' ' || c == '\n' || c == '\r') continue;
            int v = base64Value(c);
            if (v < 0) return std::nullopt;
            buffer = (buffer << 6) | unsigned(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                data.push_back(std::uint8_t((buffer >> bits) & 0xff));
            }
        }
    } else {
        data.assign(text.begin(), text.end());
    }
    auto response = make<URLResponse>(url, type, std::int64_t(data.size()), charset);
    return std::make_pair(response, std::move(data));
}

// A server's redirect never leads to this machine's files.
bool isFileRedirect(const Ref<URL>& next) { return ascii::lowercased(next->scheme()) == "file"; }

Error fileRedirectError(const Ref<URL>& next) {
    return CurlTransfer::urlError(URLErrorUnsupportedURL, next->absoluteURL(), "a server may not redirect to a file URL");
}

bool isBuiltInScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "data";
}

} // namespace

// ---------------------------------------------------------------------------
// Delegate defaults

Ref<URLRequest> URLConnectionDelegate::willSendRequest(const Ref<URLConnection>&, const Ref<URLRequest>& request,
                                                       const Ref<URLResponse>&) {
    return request;
}
void URLConnectionDelegate::didReceiveResponse(const Ref<URLConnection>&, const Ref<URLResponse>&) {}
void URLConnectionDelegate::didReceiveData(const Ref<URLConnection>&, const Bytes&) {}
void URLConnectionDelegate::connectionDidFinishLoading(const Ref<URLConnection>&) {}
void URLConnectionDelegate::didFailWithError(const Ref<URLConnection>&, const Error&) {}
Ref<CachedURLResponse> URLConnectionDelegate::willCacheResponse(const Ref<URLConnection>&,
                                                                const Ref<CachedURLResponse>& cachedResponse) {
    return cachedResponse;
}
bool URLConnectionDelegate::connectionShouldUseCredentialStorage(const Ref<URLConnection>&) { return true; }
bool URLConnectionDelegate::canAuthenticateAgainstProtectionSpace(const Ref<URLConnection>&,
                                                                  const Ref<URLProtectionSpace>& space) {
    return space && space->authenticationMethod() != URLAuthenticationMethodServerTrust &&
           space->authenticationMethod() != URLAuthenticationMethodClientCertificate;
}
void URLConnectionDelegate::didReceiveAuthenticationChallenge(const Ref<URLConnection>&,
                                                              const Ref<URLAuthenticationChallenge>& challenge) {
    if (challenge && challenge->sender()) challenge->sender()->performDefaultHandlingForAuthenticationChallenge(challenge);
}
void URLConnectionDelegate::didCancelAuthenticationChallenge(const Ref<URLConnection>&,
                                                             const Ref<URLAuthenticationChallenge>&) {}

// ---------------------------------------------------------------------------
// The connection's machinery. Everything but the entry points marked "any
// thread" runs on the thread of the connection's run loop.

struct URLConnection::Impl : public CurlMulti::Client, public std::enable_shared_from_this<URLConnection::Impl> {
    struct Event {
        enum Kind { Start, Response, Data, Finish, Fail, Redirect, Challenge, ProtocolRedirect, ProtocolChallenge,
                    ProtocolCancelChallenge } kind;
        Ref<URLResponse> response;
        Bytes data;
        Error error;
        Ref<URLRequest> request;
        Ref<URLAuthenticationChallenge> challenge;
    };
    enum class Hold { None, Redirect, Auth };
    enum class Answer { Use, Continue, Cancel, Default, Reject };

    class Sender;
    class ProtocolClient;

    URLConnection* owner;
    Weak<URLConnection> ownerWeak;
    Ref<URLConnectionDelegate> delegate;

    mutable std::mutex requestMutex; // current (read from any thread)
    Ref<URLRequest> current;

    std::mutex scheduleMutex; // loop, modes, started
    RunLoop* loop = nullptr;
    std::vector<RunLoopMode> modes;
    bool started = false;
    std::atomic<bool> cancelled{false};
    bool finished = false;
    Ref<URLConnection> selfRetain;

    std::deque<Event> events;
    bool delivering = false;
    std::set<RunLoopMode> deliveryPending;

    // The load under way.
    std::uint64_t generation = 0;
    std::unique_ptr<CurlTransfer> transfer;
    CurlMulti* multi = nullptr;
    Ref<URLProtocol> protocol;
    URLCacheStoragePolicy protocolCachePolicy = URLCacheStorageAllowed;
    int fileFd = -1;
    bool fileReadPending = false;

    Hold hold = Hold::None;
    Ref<HTTPURLResponse> heldResponse;
    std::string heldLocation;
    std::optional<::ns::Challenge> heldChallenge;
    Bytes heldBody;
    int redirects = 0;

    Ref<Sender> sender;
    Ref<URLAuthenticationChallenge> challenge;
    std::map<std::string, std::int64_t> failures;
    Ref<URLCredential> credential;
    Ref<URLProtectionSpace> credentialSpace;

    Ref<URLResponse> response;
    // The body for the cache proposal: the delivered buffers themselves, joined
    // only when the proposal is made (a body mostly arrives in one).
    std::vector<Bytes> cacheChunks;
    std::size_t cacheSize = 0;
    bool cacheOverflow = false;

    Impl(URLConnection* o, Ref<URLRequest> request, Ref<URLConnectionDelegate> d)
        : owner(o), delegate(std::move(d)), current(std::move(request)) {}

    // Running connections keep themselves alive until their last callback. A reset
    // of the process-wide state (between test cases) drops those whose answers no
    // run loop will deliver any more, as an ended process would.
    struct Live {
        std::mutex mutex;
        std::vector<std::weak_ptr<Impl>> list;
    };
    static Live& live() {
        static Live l;
        return l;
    }
    static void track(const std::shared_ptr<Impl>& impl) {
        static std::once_flag once;
        std::call_once(once, [] { Singletons::registerReset([] { abandonAll(); }); });
        auto& l = live();
        std::lock_guard g(l.mutex);
        std::erase_if(l.list, [](const std::weak_ptr<Impl>& w) { return w.expired(); });
        l.list.push_back(impl);
    }
    static void abandonAll() {
        std::vector<std::shared_ptr<Impl>> running;
        {
            auto& l = live();
            std::lock_guard g(l.mutex);
            for (auto& w : l.list)
                if (auto s = w.lock()) running.push_back(std::move(s));
            l.list.clear();
        }
        std::vector<Ref<URLConnection>> owners;
        for (auto& s : running) {
            // Only those of this thread's loop: another thread's are its own to end.
            if (s->finished || !s->selfRetain || (s->loop && !s->onLoopThread())) continue;
            s->cancelled = true;
            s->finished = true;
            s->events.clear();
            s->delegate.reset();
            owners.push_back(std::move(s->selfRetain));
        }
        // The connections go here, each stopping what its load still holds.
    }

    bool onLoopThread() const { return loop && &RunLoop::current() == loop; }

    // Runs f on the loop's thread: now when already there, else as a posted block.
    void onLoop(std::function<void(Impl&)> f) {
        if (onLoopThread()) {
            f(*this);
            return;
        }
        auto weak = weak_from_this();
        loop->performBlock(
            [weak, f] {
                if (auto s = weak.lock()) f(*s);
            },
            EveryRunLoopMode);
    }

    // --- delivery ------------------------------------------------------------

    bool modeAllows(const RunLoopMode& mode) const {
        for (const auto& m : modes)
            if (loop->modeMatches(m, mode)) return true;
        return false;
    }

    // A delivery on a later pass in each of the connection's modes.
    void scheduleDelivery() {
        for (const auto& m : modes) {
            if (deliveryPending.count(m)) continue;
            deliveryPending.insert(m);
            auto weak = weak_from_this();
            loop->performBlock(
                [weak, m] {
                    if (auto s = weak.lock()) {
                        s->deliveryPending.erase(m);
                        s->deliver();
                    }
                },
                m);
        }
    }

    void push(Event e) { events.push_back(std::move(e)); }
    void pushData(Bytes data) {
        if (data.empty()) return;
        if (!events.empty() && events.back().kind == Event::Data) {
            Bytes& last = events.back().data;
            last.insert(last.end(), data.begin(), data.end());
        } else {
            push(Event{Event::Data, nullptr, std::move(data), Error(), nullptr, nullptr});
        }
    }
    void pushFail(Error e) { push(Event{Event::Fail, nullptr, {}, std::move(e), nullptr, nullptr}); }
    void pushSimple(Event::Kind k) { push(Event{k, nullptr, {}, Error(), nullptr, nullptr}); }
    void pushResponse(Ref<URLResponse> r) { push(Event{Event::Response, std::move(r), {}, Error(), nullptr, nullptr}); }

    void deliver() {
        if (delivering) return;
        if (cancelled || finished) {
            events.clear();
            return;
        }
        if (events.empty()) {
            pumpFile();
            return;
        }
        if (!modeAllows(loop->currentMode())) {
            scheduleDelivery();
            return;
        }
        Ref<URLConnection> keep = ownerWeak.lock();
        if (!keep) return;
        auto self = shared_from_this();
        delivering = true;
        while (!events.empty() && !cancelled && !finished) {
            Event e = std::move(events.front());
            events.pop_front();
            dispatch(e, keep);
            if (e.kind == Event::Data && transfer) transfer->recycle(std::move(e.data));
        }
        delivering = false;
        pumpFile();
        // What was held back is out: a paused transfer may read on.
        if (events.empty() && transfer && multi && transfer->isPaused()) multi->resume(transfer.get());
    }

    void dispatch(Event& e, const Ref<URLConnection>& keep) {
        Ref<URLConnectionDelegate> d = delegate;
        if (!d) d = make<URLConnectionDelegate>();
        switch (e.kind) {
        case Event::Start: {
            Ref<URLRequest> r = currentRequest();
            if (r && r->URL()) {
                r = d->willSendRequest(keep, r, nullptr);
                if (cancelled || finished) return;
                if (!r) {
                    end();
                    return;
                }
                setCurrent(r);
            }
            beginLoad();
            break;
        }
        case Event::Response:
            response = e.response;
            cacheChunks.clear();
            cacheSize = 0;
            cacheOverflow = false;
            d->didReceiveResponse(keep, e.response);
            break;
        case Event::Data: {
            bool keepForCache = false;
            if (response && !cacheOverflow) {
                if (cacheSize + e.data.size() <= URLCache::sharedURLCache()->maximumEntrySize()) {
                    keepForCache = true;
                } else {
                    cacheOverflow = true;
                    std::vector<Bytes>().swap(cacheChunks);
                    cacheSize = 0;
                }
            }
            d->didReceiveData(keep, e.data);
            if (keepForCache) {
                cacheSize += e.data.size();
                // A buffer far larger than its bytes is not held: they are copied out.
                if (e.data.capacity() <= 2 * e.data.size() + 4096)
                    cacheChunks.push_back(std::move(e.data));
                else if (!cacheChunks.empty() && cacheChunks.back().capacity() - cacheChunks.back().size() >= e.data.size())
                    cacheChunks.back().insert(cacheChunks.back().end(), e.data.begin(), e.data.end());
                else
                    cacheChunks.emplace_back(e.data.begin(), e.data.end());
            }
            break;
        }
        case Event::Finish: {
            Ref<URLRequest> r = currentRequest();
            if (response && !cacheOverflow && protocolCachePolicy != URLCacheStorageNotAllowed &&
                responseMayBeCached(*r, response)) {
                Bytes body;
                if (cacheChunks.size() == 1) {
                    body = std::move(cacheChunks.front());
                } else {
                    body.reserve(cacheSize);
                    for (const Bytes& chunk : cacheChunks) body.insert(body.end(), chunk.begin(), chunk.end());
                }
                std::vector<Bytes>().swap(cacheChunks);
                cacheSize = 0;
                auto proposed = make<CachedURLResponse>(response, std::move(body), Value(), protocolCachePolicy);
                auto chosen = d->willCacheResponse(keep, proposed);
                if (cancelled || finished) return;
                if (chosen) URLCache::sharedURLCache()->storeCachedResponse(chosen, r);
            }
            end();
            d->connectionDidFinishLoading(keep);
            break;
        }
        case Event::Fail:
            end();
            d->didFailWithError(keep, e.error);
            break;
        case Event::Redirect: followRedirect(d, keep); break;
        case Event::Challenge: raiseChallenge(d, keep); break;
        case Event::ProtocolRedirect: {
            Ref<URLRequest> r = d->willSendRequest(keep, e.request, e.response);
            if (cancelled || finished || !r) return;
            setCurrent(r);
            beginLoad();
            break;
        }
        case Event::ProtocolChallenge:
            if (!d->canAuthenticateAgainstProtectionSpace(keep, e.challenge->protectionSpace())) {
                e.challenge->sender()->performDefaultHandlingForAuthenticationChallenge(e.challenge);
                return;
            }
            d->didReceiveAuthenticationChallenge(keep, e.challenge);
            break;
        case Event::ProtocolCancelChallenge: d->didCancelAuthenticationChallenge(keep, e.challenge); break;
        }
    }

    // The connection is over: no more loads, events or callbacks.
    void end() {
        finished = true;
        stopLoad();
        events.clear();
        challenge.reset();
        delegate.reset();
        releaseSelf();
    }

    // The self reference goes on the next pass, after the callback on the stack returns.
    void releaseSelf() {
        if (!selfRetain) return;
        if (loop) {
            loop->performBlock([keep = std::move(selfRetain)] {}, EveryRunLoopMode);
        }
        selfRetain.reset();
    }

    Ref<URLRequest> currentRequest() const {
        std::lock_guard l(requestMutex);
        return current;
    }
    void setCurrent(Ref<URLRequest> r) {
        std::lock_guard l(requestMutex);
        current = std::move(r);
    }

    // --- loads ---------------------------------------------------------------

    void stopLoad() {
        ++generation;
        if (transfer) {
            if (multi) multi->remove(transfer.get());
            transfer.reset();
        }
        multi = nullptr;
        if (protocol) {
            auto p = std::move(protocol);
            protocol.reset();
            p->stopLoading();
        }
        if (fileFd >= 0) {
            ::close(fileFd);
            fileFd = -1;
        }
        hold = Hold::None;
        Bytes().swap(heldBody);
        heldResponse.reset();
    }



    void beginLoad();
    void raiseChallenge(const Ref<URLConnectionDelegate>& d, const Ref<URLConnection>& keep);

    void startTransfer(const Ref<URLRequest>& r) {
        CurlTransfer::Options o;
        o.cookieHeader = cookieHeaderFor(*r);
        if (credential && credentialSpace) {
            // Only where it was asked for: a redirect elsewhere does not get it.
            std::string scheme = ascii::lowercased(r->URL()->scheme());
            if (r->URL()->ASCIIHost() == credentialSpace->host() && scheme == credentialSpace->protocol() &&
                r->URL()->port().value_or(defaultPort(scheme)) == credentialSpace->port()) {
                o.credential = credential;
                o.authenticationMethod = credentialSpace->authenticationMethod();
            }
        }
        transfer = std::make_unique<CurlTransfer>(*r, o);
        multi = &CurlMulti::current();
        if (!transfer->isValid() || !multi->add(transfer.get(), this)) {
            Error e = transfer->error(r->URL());
            if (!e.code()) e = CurlTransfer::urlError(URLErrorBadURL, r->URL());
            transfer.reset();
            multi = nullptr;
            pushFail(e);
        }
    }

    void startFile(const Ref<ns::URL>& url) {
        std::string path = url->path();
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0) {
            pushFail(fileError(errno, url));
            return;
        }
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
            ::close(fd);
            pushFail(fileError(err, url));
            return;
        }
        fileFd = fd;
        protocolCachePolicy = URLCacheStorageNotAllowed;
        pushResponse(fileResponse(url, std::int64_t(st.st_size)));
    }

    // Reads the next chunk of a file load once the previous one was delivered.
    void pumpFile() {
        if (fileFd < 0 || fileReadPending || !events.empty() || cancelled || finished) return;
        fileReadPending = true;
        auto weak = weak_from_this();
        std::uint64_t gen = generation;
        loop->performBlock(
            [weak, gen] {
                auto s = weak.lock();
                if (!s) return;
                s->fileReadPending = false;
                if (s->generation != gen || s->fileFd < 0 || s->cancelled || s->finished) return;
                Bytes chunk(kFileChunk);
                ssize_t n;
                do {
                    n = ::read(s->fileFd, chunk.data(), chunk.size());
                } while (n < 0 && errno == EINTR);
                if (n > 0) {
                    chunk.resize(std::size_t(n));
                    s->pushData(std::move(chunk));
                } else {
                    int err = errno;
                    ::close(s->fileFd);
                    s->fileFd = -1;
                    if (n == 0)
                        s->pushSimple(Event::Finish);
                    else
                        s->pushFail(fileError(err, s->currentRequest()->URL()));
                }
                s->deliver();
            },
            EveryRunLoopMode);
    }

    // --- HTTP ------------------------------------------------------------------

    void transferProgressed(CurlTransfer& t) override {
        if (&t != transfer.get()) return;
        auto self = shared_from_this();
        Ref<URLRequest> r = currentRequest();
        if (auto head = t.takeHead()) {
            auto resp = HTTPURLResponse::responseWithHeaderLines(r->URL(), head->status, head->version, head->lines);
            storeCookies(*r, *head);
            std::string location = head->value("Location");
            std::optional<::ns::Challenge> auth;
            if (head->status == 401) auth = parseChallenge(head->values("WWW-Authenticate"));
            if (isRedirectStatus(head->status) && !location.empty()) {
                hold = Hold::Redirect;
                heldResponse = resp;
                heldLocation = location;
            } else if (auth) {
                hold = Hold::Auth;
                heldResponse = resp;
                heldChallenge = auth;
            } else {
                pushResponse(resp);
            }
        }
        Bytes body = t.takeBody();
        if (!body.empty()) {
            if (hold != Hold::None) {
                if (heldBody.size() + body.size() > kMaxHeldBody)
                    t.abortBody();
                else
                    heldBody.insert(heldBody.end(), body.begin(), body.end());
            } else {
                pushData(std::move(body));
            }
        }
        if (t.takeDone()) {
            CURLcode rc = t.result();
            bool cut = t.bodyAborted() && rc == CURLE_WRITE_ERROR;
            Error error = t.error(r->URL());
            if (multi) multi->remove(&t);
            transfer.reset();
            multi = nullptr;
            if (hold != Hold::None && (rc == CURLE_OK || cut))
                pushSimple(hold == Hold::Redirect ? Event::Redirect : Event::Challenge);
            else if (rc != CURLE_OK)
                pushFail(error);
            else
                pushSimple(Event::Finish);
        }
        deliver();
    }

    bool wantsMore(CurlTransfer&) override { return events.empty(); }

    void transferAbandoned(CurlTransfer& t) override {
        if (&t != transfer.get()) return;
        auto self = shared_from_this();
        transfer.reset();
        multi = nullptr;
        // The transport is gone (its thread ends, or a test resets): nothing more is told.
        cancelled = true;
        finished = true;
        events.clear();
        delegate.reset();
        selfRetain.reset();
    }

    // The held redirect or 401 response goes to the delegate as the response.
    void deliverHeld() {
        auto resp = heldResponse;
        Bytes body = std::move(heldBody);
        hold = Hold::None;
        heldResponse.reset();
        heldBody.clear();
        if (!resp) {
            pushSimple(Event::Finish);
            return;
        }
        pushResponse(resp);
        pushData(std::move(body));
        pushSimple(Event::Finish);
    }

    void followRedirect(const Ref<URLConnectionDelegate>& d, const Ref<URLConnection>& keep) {
        Ref<URLRequest> r = currentRequest();
        Ref<ns::URL> next = URL::URLWithString(heldLocation, r->URL());
        if (!next) {
            deliverHeld();
            return;
        }
        if (isFileRedirect(next)) {
            stopLoad();
            pushFail(fileRedirectError(next));
            return;
        }
        if (++redirects > kMaxRedirects) {
            stopLoad();
            pushFail(CurlTransfer::urlError(URLErrorHTTPTooManyRedirects, r->URL()));
            return;
        }
        Ref<URLRequest> proposed = redirectRequest(*r, next->absoluteURL(), heldResponse->statusCode());
        Ref<URLRequest> chosen = d->willSendRequest(keep, proposed, heldResponse);
        if (cancelled || finished) return;
        if (!chosen) {
            deliverHeld();
            return;
        }
        setCurrent(chosen);
        beginLoad();
    }



    // A sender's answer, on the loop thread.
    void answer(const Ref<URLAuthenticationChallenge>& c, Answer kind, const Ref<URLCredential>& cred) {
        if (cancelled || finished || !c || c != challenge) return;
        challenge.reset();
        switch (kind) {
        case Answer::Default:
            if (c->proposedCredential() && c->previousFailureCount() == 0) {
                useCredential(c, c->proposedCredential());
            } else {
                deliverHeld();
            }
            break;
        case Answer::Use:
            if (cred)
                useCredential(c, cred);
            else
                deliverHeld();
            break;
        case Answer::Continue:
        case Answer::Reject: deliverHeld(); break;
        case Answer::Cancel: {
            Ref<URLRequest> r = currentRequest();
            stopLoad();
            pushFail(CurlTransfer::urlError(URLErrorUserCancelledAuthentication, r->URL()));
            break;
        }
        }
        deliver();
    }

    void useCredential(const Ref<URLAuthenticationChallenge>& c, const Ref<URLCredential>& cred) {
        const auto& space = c->protectionSpace();
        failures[space->key()] += 1;
        if (cred->persistence() != URLCredentialPersistenceNone)
            URLCredentialStorage::sharedCredentialStorage()->setCredential(cred, space);
        credential = cred;
        credentialSpace = space;
        beginLoad();
    }

    // --- entry points (any thread) ----------------------------------------------

    void start() {
        {
            std::lock_guard l(scheduleMutex);
            if (started) return;
            started = true;
            if (!loop) loop = &RunLoop::current();
            if (modes.empty()) modes.push_back(DefaultRunLoopMode);
        }
        if (cancelled) return;
        selfRetain = ownerWeak.lock();
        track(shared_from_this());
        onLoop([](Impl& s) {
            if (s.cancelled || s.finished) return;
            s.pushSimple(Event::Start);
            s.scheduleDelivery();
        });
    }

    void cancel() {
        cancelled = true;
        bool hasLoop;
        {
            std::lock_guard l(scheduleMutex);
            hasLoop = loop != nullptr && started;
        }
        if (!hasLoop) {
            finished = true;
            return;
        }
        onLoop([](Impl& s) {
            if (s.finished) return;
            s.end();
        });
    }
};

// Answers challenges for its connection, from any thread.
class URLConnection::Impl::Sender : public URLAuthenticationChallengeSender {
public:
    // Answers go through the connection's own loop (Impl::onLoop).
    Sender(Weak<Impl> impl, RunLoop*) : impl_(std::move(impl)) {}
    void useCredential(const Ref<URLCredential>& credential, const Ref<URLAuthenticationChallenge>& c) override {
        post(c, Answer::Use, credential);
    }
    void continueWithoutCredentialForAuthenticationChallenge(const Ref<URLAuthenticationChallenge>& c) override {
        post(c, Answer::Continue, nullptr);
    }
    void cancelAuthenticationChallenge(const Ref<URLAuthenticationChallenge>& c) override {
        post(c, Answer::Cancel, nullptr);
    }
    void performDefaultHandlingForAuthenticationChallenge(const Ref<URLAuthenticationChallenge>& c) override {
        post(c, Answer::Default, nullptr);
    }
    void rejectProtectionSpaceAndContinueWithChallenge(const Ref<URLAuthenticationChallenge>& c) override {
        post(c, Answer::Reject, nullptr);
    }

private:
    void post(const Ref<URLAuthenticationChallenge>& c, Answer kind, const Ref<URLCredential>& cred) {
        auto impl = impl_.lock();
        if (!impl) return;
        impl->onLoop([c, kind, cred](Impl& s) { s.answer(c, kind, cred); });
    }
    Weak<Impl> impl_;
};

// What a URL protocol object reports; taken on the connection's loop on a later
// pass, in order, and only while its load is the current one.
class URLConnection::Impl::ProtocolClient : public URLProtocolClient {
public:
    ProtocolClient(Weak<Impl> impl, RunLoop* loop, std::uint64_t generation)
        : impl_(std::move(impl)), loop_(loop), generation_(generation) {}

    void wasRedirectedToRequest(URLProtocol&, const Ref<URLRequest>& request,
                                const Ref<URLResponse>& redirectResponse) override {
        post([request, redirectResponse](Impl& s) {
            s.push(Event{Event::ProtocolRedirect, redirectResponse, {}, Error(), request, nullptr});
        });
    }
    void cachedResponseIsValid(URLProtocol&, const Ref<CachedURLResponse>& cached) override {
        post([cached](Impl& s) {
            if (!cached) return;
            s.protocolCachePolicy = URLCacheStorageNotAllowed;
            s.pushResponse(cached->response());
            s.pushData(cached->data());
            s.pushSimple(Event::Finish);
        });
    }
    void didReceiveResponse(URLProtocol&, const Ref<URLResponse>& response, URLCacheStoragePolicy policy) override {
        post([response, policy](Impl& s) {
            s.protocolCachePolicy = policy;
            s.pushResponse(response);
        });
    }
    void didLoadData(URLProtocol&, const Bytes& data) override {
        post([data](Impl& s) { s.pushData(data); });
    }
    void URLProtocolDidFinishLoading(URLProtocol&) override {
        post([](Impl& s) { s.pushSimple(Event::Finish); });
    }
    void didFailWithError(URLProtocol&, const Error& error) override {
        post([error](Impl& s) { s.pushFail(error); });
    }
    void didReceiveAuthenticationChallenge(URLProtocol&, const Ref<URLAuthenticationChallenge>& c) override {
        post([c](Impl& s) {
            if (c) s.push(Event{Event::ProtocolChallenge, nullptr, {}, Error(), nullptr, c});
        });
    }
    void didCancelAuthenticationChallenge(URLProtocol&, const Ref<URLAuthenticationChallenge>& c) override {
        post([c](Impl& s) {
            if (c) s.push(Event{Event::ProtocolCancelChallenge, nullptr, {}, Error(), nullptr, c});
        });
    }

private:
    void post(std::function<void(Impl&)> f) {
        auto weak = impl_;
        std::uint64_t gen = generation_;
        loop_->performBlock(
            [weak, gen, f] {
                auto s = weak.lock();
                if (!s || s->generation != gen || s->cancelled || s->finished) return;
                f(*s);
                s->deliver();
            },
            EveryRunLoopMode);
    }
    Weak<Impl> impl_;
    RunLoop* loop_;
    std::uint64_t generation_;
};

void URLConnection::Impl::beginLoad() {
    stopLoad();
    response.reset();
    protocolCachePolicy = URLCacheStorageAllowed;
    Ref<URLRequest> r = currentRequest();
    if (!r || !r->URL()) {
        pushFail(CurlTransfer::urlError(URLErrorUnsupportedURL, nullptr));
        return;
    }
    const Ref<ns::URL>& url = r->URL();
    if (auto cls = URLProtocol::classForRequest(r)) {
        Ref<URLRequest> canonical = cls->canonicalRequestForRequest(r);
        if (!canonical) canonical = r;
        auto client = make<ProtocolClient>(weak_from_this(), loop, generation);
        protocol = cls->protocolWithRequest(canonical, nullptr, client);
        if (protocol) {
            auto p = protocol;
            p->startLoading();
            return;
        }
    }
    if (usesCache(r->cachePolicy())) {
        if (auto cached = URLCache::sharedURLCache()->cachedResponseForRequest(r)) {
            pushResponse(cached->response());
            pushData(cached->data());
            pushSimple(Event::Finish);
            protocolCachePolicy = URLCacheStorageNotAllowed;
            return;
        }
        if (r->cachePolicy() == URLRequestReturnCacheDataDontLoad) {
            pushFail(CurlTransfer::urlError(URLErrorResourceUnavailable, url, "not in the cache"));
            return;
        }
    }
    std::string scheme = ascii::lowercased(url->scheme());
    if (scheme == "http" || scheme == "https") {
        startTransfer(r);
    } else if (scheme == "file") {
        startFile(url);
    } else if (scheme == "data") {
        auto decoded = decodeDataURL(url);
        if (!decoded) {
            pushFail(CurlTransfer::urlError(URLErrorBadURL, url, "malformed data URL"));
            return;
        }
        pushResponse(decoded->first);
        pushData(std::move(decoded->second));
        pushSimple(Event::Finish);
    } else {
        pushFail(CurlTransfer::urlError(URLErrorUnsupportedURL, url));
    }
}

void URLConnection::Impl::raiseChallenge(const Ref<URLConnectionDelegate>& d, const Ref<URLConnection>& keep) {
    Ref<URLRequest> r = currentRequest();
    auto space = spaceFor(*r->URL(), *heldChallenge);
    std::int64_t count = failures[space->key()];
    Ref<URLCredential> proposed;
    if (d->connectionShouldUseCredentialStorage(keep))
        proposed = URLCredentialStorage::sharedCredentialStorage()->defaultCredentialForProtectionSpace(space);
    if (cancelled || finished) return;
    if (!proposed && !r->URL()->user().empty())
        proposed = URLCredential::credentialWithUser(r->URL()->user(), r->URL()->password(),
                                                     URLCredentialPersistenceNone);
    if (!sender) sender = make<Sender>(weak_from_this(), loop);
    challenge = make<URLAuthenticationChallenge>(space, proposed, count, heldResponse, Error(), sender);
    Ref<URLAuthenticationChallenge> c = challenge;
    if (!d->canAuthenticateAgainstProtectionSpace(keep, space)) {
        if (cancelled || finished) return;
        sender->performDefaultHandlingForAuthenticationChallenge(c);
        return;
    }
    if (cancelled || finished) return;
    d->didReceiveAuthenticationChallenge(keep, c);
}

// ---------------------------------------------------------------------------

URLConnection::URLConnection(Token, Ref<URLRequest> request, Ref<URLConnectionDelegate> delegate)
    : original_(request), impl_(std::make_shared<Impl>(this, request, std::move(delegate))) {}

URLConnection::~URLConnection() {
    // Not running (a running connection keeps itself); drop what a load may still hold.
    impl_->cancelled = true;
    if (!impl_->loop || impl_->onLoopThread()) {
        impl_->stopLoad();
    } else {
        auto impl = impl_;
        impl->loop->performBlock([impl] { impl->stopLoad(); }, EveryRunLoopMode);
    }
}

Ref<URLConnection> URLConnection::connectionWithRequest(const Ref<URLRequest>& request,
                                                        const Ref<URLConnectionDelegate>& delegate) {
    return connectionWithRequest(request, delegate, true);
}

Ref<URLConnection> URLConnection::connectionWithRequest(const Ref<URLRequest>& request,
                                                        const Ref<URLConnectionDelegate>& delegate,
                                                        bool startImmediately) {
    if (!request) return nullptr;
    auto c = make<URLConnection>(Token{}, request->copy(), delegate);
    c->impl_->ownerWeak = c;
    if (startImmediately) c->start();
    return c;
}

bool URLConnection::canHandleRequest(const Ref<URLRequest>& request) {
    if (!request || !request->URL()) return false;
    if (URLProtocol::classForRequest(request)) return true;
    return isBuiltInScheme(ascii::lowercased(request->URL()->scheme()));
}

void URLConnection::scheduleInRunLoop(RunLoop& runLoop, const RunLoopMode& mode) {
    std::lock_guard l(impl_->scheduleMutex);
    if (impl_->started) {
        log("URLConnection: scheduleInRunLoop after start is ignored");
        return;
    }
    if (impl_->loop && impl_->loop != &runLoop) {
        log("URLConnection: a connection runs on one run loop only");
        return;
    }
    impl_->loop = &runLoop;
    auto& modes = impl_->modes;
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
}

void URLConnection::unscheduleFromRunLoop(RunLoop& runLoop, const RunLoopMode& mode) {
    std::lock_guard l(impl_->scheduleMutex);
    if (impl_->loop != &runLoop) return;
    auto& modes = impl_->modes;
    modes.erase(std::remove(modes.begin(), modes.end(), mode), modes.end());
}

void URLConnection::start() { impl_->start(); }

void URLConnection::cancel() { impl_->cancel(); }

Ref<URLRequest> URLConnection::currentRequest() const { return impl_->currentRequest(); }

// ---------------------------------------------------------------------------
// Synchronous loads

namespace {

struct SyncResult {
    Ref<URLResponse> response;
    Bytes data;
    std::optional<Error> error;
    Ref<URLRequest> redirect; // a protocol asked for it
};

// Collects what a protocol object reports, from whatever thread.
class SyncProtocolClient : public URLProtocolClient {
public:
    std::mutex m;
    std::condition_variable cv;
    SyncResult result;
    bool done = false;
    double lastActivity = CurlTransfer::activityNow();

    void touch() { lastActivity = CurlTransfer::activityNow(); }
    void finish() {
        done = true;
        cv.notify_all();
    }
    void wasRedirectedToRequest(URLProtocol&, const Ref<URLRequest>& request, const Ref<URLResponse>&) override {
        std::lock_guard l(m);
        result.redirect = request;
        finish();
    }
    void cachedResponseIsValid(URLProtocol&, const Ref<CachedURLResponse>& cached) override {
        std::lock_guard l(m);
        if (cached) {
            result.response = cached->response();
            result.data = cached->data();
        }
        finish();
    }
    void didReceiveResponse(URLProtocol&, const Ref<URLResponse>& response, URLCacheStoragePolicy) override {
        std::lock_guard l(m);
        touch();
        result.response = response;
        result.data.clear();
    }
    void didLoadData(URLProtocol&, const Bytes& data) override {
        std::lock_guard l(m);
        touch();
        result.data.insert(result.data.end(), data.begin(), data.end());
    }
    void URLProtocolDidFinishLoading(URLProtocol&) override {
        std::lock_guard l(m);
        finish();
    }
    void didFailWithError(URLProtocol&, const Error& error) override {
        std::lock_guard l(m);
        result.error = error;
        finish();
    }
    void didReceiveAuthenticationChallenge(URLProtocol&, const Ref<URLAuthenticationChallenge>& c) override {
        // Nobody can answer here: the load goes on without credentials.
        if (c && c->sender()) c->sender()->continueWithoutCredentialForAuthenticationChallenge(c);
    }
    void didCancelAuthenticationChallenge(URLProtocol&, const Ref<URLAuthenticationChallenge>&) override {}
};

SyncResult loadWithProtocol(const Ref<URLProtocolClass>& cls, const Ref<URLRequest>& request) {
    Ref<URLRequest> canonical = cls->canonicalRequestForRequest(request);
    if (!canonical) canonical = request;
    auto client = make<SyncProtocolClient>();
    auto protocol = cls->protocolWithRequest(canonical, nullptr, client);
    if (!protocol) return SyncResult{nullptr, {}, CurlTransfer::urlError(URLErrorUnsupportedURL, request->URL()), nullptr};
    double timeout = request->timeoutInterval() > 0 ? request->timeoutInterval() : URLRequestDefaultTimeoutInterval;
    protocol->startLoading();
    RunLoop& loop = RunLoop::current();
    for (;;) {
        {
            std::unique_lock l(client->m);
            if (client->done) break;
            if (CurlTransfer::activityNow() - client->lastActivity >= timeout) {
                client->result.error = CurlTransfer::urlError(URLErrorTimedOut, request->URL());
                break;
            }
        }
        // The protocol may work through this thread's run loop, or on its own threads.
        if (!loop.runMode(DefaultRunLoopMode, Date::sinceNow(0.05))) {
            std::unique_lock l(client->m);
            client->cv.wait_for(l, std::chrono::milliseconds(20), [&] { return client->done; });
        }
    }
    protocol->stopLoading();
    std::lock_guard l(client->m);
    return client->result;
}

SyncResult loadFile(const Ref<URL>& url) {
    SyncResult out;
    int fd = ::open(url->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.error = fileError(errno, url);
        return out;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        out.error = fileError(err, url);
        return out;
    }
    out.data.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < out.data.size()) {
        ssize_t n = ::read(fd, out.data.data() + done, out.data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    out.data.resize(done);
    ::close(fd);
    out.response = fileResponse(url, std::int64_t(done));
    return out;
}

} // namespace

std::optional<Bytes> URLConnection::sendSynchronousRequest(const Ref<URLRequest>& request,
                                                           Ref<URLResponse>* responseOut, Error* errorOut) {
    if (responseOut) *responseOut = nullptr;
    if (!request || !request->URL()) {
        setError(errorOut, CurlTransfer::urlError(URLErrorBadURL, request ? request->URL() : nullptr));
        return std::nullopt;
    }
    Ref<URLRequest> current = request;
    int redirects = 0;
    Ref<URLCredential> credential;
    std::string credentialMethod;
    bool triedCredential = false;
    auto fail = [&](Error e) -> std::optional<Bytes> {
        setError(errorOut, std::move(e));
        return std::nullopt;
    };
    for (;;) {
        const Ref<ns::URL>& url = current->URL();
        if (auto cls = URLProtocol::classForRequest(current)) {
            SyncResult r = loadWithProtocol(cls, current);
            if (r.redirect) {
                if (++redirects > kMaxRedirects) return fail(CurlTransfer::urlError(URLErrorHTTPTooManyRedirects, url));
                current = r.redirect;
                continue;
            }
            if (r.error) return fail(*r.error);
            if (responseOut) *responseOut = r.response;
            return std::move(r.data);
        }
        if (usesCache(current->cachePolicy())) {
            if (auto cached = URLCache::sharedURLCache()->cachedResponseForRequest(current)) {
                if (responseOut) *responseOut = cached->response();
                return cached->data();
            }
            if (current->cachePolicy() == URLRequestReturnCacheDataDontLoad)
                return fail(CurlTransfer::urlError(URLErrorResourceUnavailable, url, "not in the cache"));
        }
        std::string scheme = ascii::lowercased(url->scheme());
        if (scheme == "file") {
            SyncResult r = loadFile(url);
            if (r.error) return fail(*r.error);
            if (responseOut) *responseOut = r.response;
            return std::move(r.data);
        }
        if (scheme == "data") {
            auto decoded = decodeDataURL(url);
            if (!decoded) return fail(CurlTransfer::urlError(URLErrorBadURL, url, "malformed data URL"));
            if (responseOut) *responseOut = decoded->first;
            return std::move(decoded->second);
        }
        if (scheme != "http" && scheme != "https") return fail(CurlTransfer::urlError(URLErrorUnsupportedURL, url));

        CurlTransfer::Options o;
        o.blocking = true;
        o.cookieHeader = cookieHeaderFor(*current);
        o.credential = credential;
        o.authenticationMethod = credentialMethod;
        CurlTransfer t(*current, o);
        t.perform();
        auto head = t.takeHead();
        Bytes body = t.takeBody();
        if (t.result() != CURLE_OK) return fail(t.error(url));
        if (!head) return fail(CurlTransfer::urlError(URLErrorBadServerResponse, url));
        storeCookies(*current, *head);
        auto resp = HTTPURLResponse::responseWithHeaderLines(url, head->status, head->version, head->lines);
        std::string location = head->value("Location");
        if (isRedirectStatus(head->status) && !location.empty()) {
            if (auto next = URL::URLWithString(location, url)) {
                if (isFileRedirect(next)) return fail(fileRedirectError(next));
                if (++redirects > kMaxRedirects) return fail(CurlTransfer::urlError(URLErrorHTTPTooManyRedirects, url));
                current = redirectRequest(*current, next->absoluteURL(), head->status);
                continue;
            }
        }
        if (head->status == 401 && !triedCredential) {
            if (auto challenge = parseChallenge(head->values("WWW-Authenticate"))) {
                auto space = spaceFor(*url, *challenge);
                Ref<URLCredential> stored =
                    URLCredentialStorage::sharedCredentialStorage()->defaultCredentialForProtectionSpace(space);
                if (!stored && !url->user().empty())
                    stored = URLCredential::credentialWithUser(url->user(), url->password(),
                                                               URLCredentialPersistenceNone);
                if (stored) {
                    triedCredential = true;
                    credential = stored;
                    credentialMethod = space->authenticationMethod();
                    continue;
                }
            }
        }
        if (responseMayBeCached(*current, resp) && body.size() <= URLCache::sharedURLCache()->maximumEntrySize())
            URLCache::sharedURLCache()->storeCachedResponse(make<CachedURLResponse>(resp, body), current);
        if (responseOut) *responseOut = resp;
        return body;
    }
}

namespace {

// Collects one load's body for sendAsynchronousRequest; the running connection keeps it.
class AsynchronousCollector : public Object, public URLConnectionDelegate {
public:
    explicit AsynchronousCollector(URLConnection::AsynchronousCompletion completion)
        : completion_(std::move(completion)) {}
    void didReceiveResponse(const Ref<URLConnection>&, const Ref<URLResponse>& response) override {
        response_ = response;
        body_.clear();
    }
    void didReceiveData(const Ref<URLConnection>&, const Bytes& data) override {
        body_.insert(body_.end(), data.begin(), data.end());
    }
    void connectionDidFinishLoading(const Ref<URLConnection>&) override {
        if (auto c = std::move(completion_)) c(response_, std::move(body_), Error());
    }
    void didFailWithError(const Ref<URLConnection>&, const Error& error) override {
        if (auto c = std::move(completion_)) c(response_, std::nullopt, error);
    }
    Ref<CachedURLResponse> willCacheResponse(const Ref<URLConnection>&, const Ref<CachedURLResponse>&) override {
        return nullptr;
    }

private:
    URLConnection::AsynchronousCompletion completion_;
    Ref<URLResponse> response_;
    Bytes body_;
};

} // namespace

bool URLConnection::sendAsynchronousRequest(const Ref<URLRequest>& request, AsynchronousCompletion completion) {
    auto collector = make<AsynchronousCollector>(std::move(completion));
    return connectionWithRequest(request, collector) != nullptr;
}

} // namespace ns
