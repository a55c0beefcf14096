#include "foundation/CurlTransferPrivate.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

#include "foundation/ASCII.h"
#include "foundation/Clock.h"
#include "foundation/Container.h"
#include "foundation/Log.h"
#include "foundation/URLConnection.h"
#include "foundation/UserDefaults.h"
#include "foundation/URLProtectionSpace.h"

namespace ns {
namespace {

constexpr long kReceiveBuffer = 512 * 1024;
constexpr std::size_t kFirstBodyBuffer = 64 * 1024;
constexpr const char* kUserAgent = "Trovane/1.0";

bool contains(const std::string& haystack, const char* needle) {
    return ::strcasestr(haystack.c_str(), needle) != nullptr;
}

// Connections, DNS answers and TLS sessions shared by blocking transfers of all
// threads (each multi driver has its own cache).
class Share {
public:
    static CURLSH* handle() {
        static Share share;
        return share.sh_;
    }

private:
    Share() {
        sh_ = curl_share_init();
        curl_share_setopt(sh_, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(sh_, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(sh_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Share*>(self)->mutexes_[data % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Share*>(self)->mutexes_[data % kLocks].unlock();
    }
    static constexpr int kLocks = 16;
    CURLSH* sh_;
    std::mutex mutexes_[kLocks];
};

long curlAuthFor(const std::string& method) {
    if (method == URLAuthenticationMethodHTTPDigest) return CURLAUTH_DIGEST;
    if (method == URLAuthenticationMethodNTLM) return CURLAUTH_NTLM;
    if (method == URLAuthenticationMethodNegotiate) return CURLAUTH_NEGOTIATE;
    return CURLAUTH_BASIC;
}

// An HTTP field name: a token (RFC 9110), so it cannot end the line or the field.
bool isFieldName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (std::isalnum(c)) continue;
        if (!std::strchr("!#$%&'*+-.^_`|~", c) || c == 0) return false;
    }
    return true;
}

// The extra certificate authorities of the setting, when it names a readable file.
std::string trustedCertificatesFile() {
    if (!Container::isSetUp()) return "";
    std::string path = UserDefaults::standardUserDefaults()->stringForKey(URLTrustedCertificatesFileKey);
    if (path.empty()) return "";
    if (::access(path.c_str(), R_OK) != 0) {
        log("URL loading: the trusted certificates file {} cannot be read; using the system's only", path);
        return "";
    }
    return path;
}

// Easy handles of this thread's finished transfers, for its next ones: reset, a
// handle keeps the memory that a new one would allocate and clear again. Only
// handles of run-loop transfers: a blocking one carries the process-wide share.
// Transfers may end after the thread's keep went (a driver that outlives it).
thread_local bool tKeptHandlesGone = false;
struct KeptHandles {
    static constexpr std::size_t kMax = 4;
    std::vector<CURL*> handles;
    ~KeptHandles() {
        tKeptHandlesGone = true;
        for (CURL* h : handles) curl_easy_cleanup(h);
    }
};
std::vector<CURL*>* keptHandles() {
    if (tKeptHandlesGone) return nullptr;
    thread_local KeptHandles kept;
    return &kept.handles;
}

} // namespace

void CurlTransfer::globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

double CurlTransfer::activityNow() { return Clock::monotonic(); }

double CurlTransfer::steadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string CurlTransfer::Head::value(const std::string& name) const {
    for (const auto& [n, v] : lines)
        if (::strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return "";
}

std::vector<std::string> CurlTransfer::Head::values(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : lines)
        if (::strcasecmp(n.c_str(), name.c_str()) == 0) out.push_back(v);
    return out;
}

CurlTransfer::CurlTransfer(const URLRequest& request, Options options) : options_(std::move(options)) {
    globalInit();
    lastActivity_ = activityNow();
    idleTimeout_ = request.timeoutInterval() > 0 ? request.timeoutInterval() : URLRequestDefaultTimeoutInterval;
    if (!request.URL()) {
        setupError_ = "no URL";
        return;
    }
    auto* kept = options_.blocking ? nullptr : keptHandles();
    if (kept && !kept->empty()) {
        easy_ = kept->back();
        kept->pop_back();
        curl_easy_reset(easy_);
    } else {
        easy_ = curl_easy_init();
    }
    if (!easy_) {
        setupError_ = "no curl handle";
        return;
    }
    urlString_ = request.URL()->requestString();
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_setopt(easy_, CURLOPT_URL, urlString_.c_str()) != CURLE_OK) {
        setupError_ = "bad URL";
        return;
    }
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string extraAuthorities = trustedCertificatesFile();
    if (!extraAuthorities.empty()) {
        // The file takes the bundle's place and the system's authorities stay in
        // through the hashed directory. A different CA file also keeps curl from
        // reusing connections or sessions checked under another trust.
        const char* systemDirectory = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_CAPATH, &systemDirectory);
        if (!systemDirectory && ::access("/etc/ssl/certs", R_OK) == 0) systemDirectory = "/etc/ssl/certs";
        curl_easy_setopt(easy_, CURLOPT_CAINFO, extraAuthorities.c_str());
        if (systemDirectory) curl_easy_setopt(easy_, CURLOPT_CAPATH, systemDirectory);
    }
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(idleTimeout_ * 1000));
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    if (options_.blocking) curl_easy_setopt(easy_, CURLOPT_SHARE, Share::handle());

    // Content coding: what the caller asked for, else everything curl can decode.
    std::string encoding = request.valueForHTTPHeaderField("Accept-Encoding");
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, encoding.c_str());
    if (!request.hasHTTPHeaderField("User-Agent")) curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUserAgent);

    const std::string& method = request.HTTPMethod();
    requestBody_ = request.HTTPBody();
    if (method == "HEAD") {
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || !requestBody_.empty()) {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(requestBody_.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, requestBody_.empty() ? "" : (const char*)requestBody_.data());
        if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        if (::strcasecmp(name.c_str(), "Accept-Encoding") == 0) continue;
        // Nor can field names: one that is not a plain token is left out.
        if (!isFieldName(name)) {
            log("URL loading: header field with an invalid name left out");
            continue;
        }
        // Field values cannot break the message: line ends are dropped.
        std::string v;
        for (char c : value)
            if (c != '\r' && c != '\n') v += c;
        std::string line = v.empty() ? name + ";" : name + ": " + v;
        headers_ = curl_slist_append(headers_, line.c_str());
    }
    if (!request.hasHTTPHeaderField("Expect")) headers_ = curl_slist_append(headers_, "Expect:");
    if (!options_.cookieHeader.empty() && !request.hasHTTPHeaderField("Cookie"))
        headers_ = curl_slist_append(headers_, ("Cookie: " + options_.cookieHeader).c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);

    if (options_.credential) {
        curl_easy_setopt(easy_, CURLOPT_USERNAME, options_.credential->user().c_str());
        curl_easy_setopt(easy_, CURLOPT_PASSWORD, options_.credential->password().c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, curlAuthFor(options_.authenticationMethod));
    }
    valid_ = true;
}

CurlTransfer::~CurlTransfer() {
    if (easy_) {
        auto* kept = options_.blocking || attached_ ? nullptr : keptHandles();
        if (kept && kept->size() < KeptHandles::kMax)
            kept->push_back(easy_);
        else
            curl_easy_cleanup(easy_);
    }
    if (headers_) curl_slist_free_all(headers_);
}

void CurlTransfer::perform() {
    if (!valid_) {
        markDone(CURLE_URL_MALFORMAT);
        return;
    }
    CURLcode rc = curl_easy_perform(easy_);
    markDone(rc);
}

void CurlTransfer::markDone(CURLcode result) {
    if (done_) return;
    finalizeHead();
    done_ = true;
    result_ = result;
}

void CurlTransfer::markTimedOut() {
    timedOut_ = true;
    markDone(CURLE_OPERATION_TIMEDOUT);
}

std::optional<CurlTransfer::Head> CurlTransfer::takeHead() {
    if (!headReady_) return std::nullopt;
    headReady_ = false;
    headTaken_ = true;
    return std::move(ready_);
}

Bytes CurlTransfer::takeBody() {
    Bytes out;
    out.swap(body_);
    body_.swap(spare_);
    body_.clear();
    return out;
}

void CurlTransfer::resume() {
    if (!paused_) return;
    paused_ = false;
    lastActivity_ = activityNow();
    // curl hands over the chunk it kept at once, then reads on at its next timeout.
    curl_easy_pause(easy_, CURLPAUSE_CONT);
}

void CurlTransfer::recycle(Bytes&& buffer) {
    if (buffer.capacity() > spare_.capacity()) spare_ = std::move(buffer);
}

bool CurlTransfer::takeDone() {
    if (!done_ || doneTaken_) return false;
    doneTaken_ = true;
    return true;
}

void CurlTransfer::headerLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        building_ = Head();
        std::size_t sp = line.find(' ');
        building_.version = line.substr(0, sp);
        building_.status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
        inHead_ = true;
        headComplete_ = false;
        return;
    }
    if (!inHead_) return;
    if (line.empty()) {
        inHead_ = false;
        if (building_.status >= 100 && building_.status < 200) return;
        headComplete_ = true;
        // With credentials given, curl may answer a 401 itself and send again: that
        // head is final only when a body or the end follows it.
        bool authRound = options_.credential && (building_.status == 401 || building_.status == 407);
        if (!authRound) finalizeHead();
        return;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !building_.lines.empty()) {
        std::string& value = building_.lines.back().second;
        value += ' ';
        value += ascii::trimmed(line);
        return;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    building_.lines.emplace_back(ascii::trimmed(line.substr(0, colon)), ascii::trimmed(line.substr(colon + 1)));
}

void CurlTransfer::finalizeHead() {
    if (!headComplete_ || headTaken_ || headReady_) return;
    ready_ = std::move(building_);
    building_ = Head();
    headComplete_ = false;
    headReady_ = true;
}

size_t CurlTransfer::headerCallback(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    t->lastActivity_ = activityNow();
    t->headerLine(std::string(data, size * count));
    return size * count;
}

size_t CurlTransfer::writeCallback(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    std::size_t n = size * count;
    if (t->abortBody_) return 0;
    if (!t->options_.blocking && t->body_.size() >= kPauseAt) {
        t->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t->lastActivity_ = activityNow();
    t->finalizeHead();
    // Room for a whole batch at once on the first big write, and none up front:
    // most loads are small, and delivered buffers come back through recycle().
    if (t->body_.capacity() < t->body_.size() + n && !t->options_.blocking) {
        if (n >= std::size_t(kReceiveBuffer) / 2)
            t->body_.reserve(kPauseAt + std::size_t(kReceiveBuffer));
        else
            // A small body in a few chunks then grows once, not at each chunk.
            t->body_.reserve(std::max({t->body_.size() + n, 2 * t->body_.capacity(), kFirstBodyBuffer}));
    }
    t->body_.insert(t->body_.end(), reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + n);
    t->bodyBytes_ += std::int64_t(n);
    return n;
}

int CurlTransfer::progressCallback(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<CurlTransfer*>(self);
    double now = activityNow();
    if (dlnow != t->lastDown_ || ulnow != t->lastUp_) {
        t->lastDown_ = dlnow;
        t->lastUp_ = ulnow;
        t->lastActivity_ = now;
    }
    if (t->options_.blocking && now - t->lastActivity_ >= t->idleTimeout_) {
        t->timedOut_ = true;
        return 1;
    }
    return 0;
}

Error CurlTransfer::urlError(std::int64_t code, const Ref<URL>& url, const std::string& reason) {
    Value info;
    if (url) {
        info[URLErrorFailingURLStringErrorKey] = url->absoluteString();
        info["NSErrorFailingURLKey"] = url;
    }
    if (!reason.empty()) info[LocalizedFailureReasonKey] = reason;
    if (code == URLErrorUnknown || code == URLErrorCannotLoadFromNetwork)
        info[LocalizedDescriptionKey] = reason.empty() ? std::string("The URL could not be loaded.") : reason;
    return Error(URLErrorDomain, code, info);
}

Error CurlTransfer::errorForCode(CURLcode code, const std::string& detail, const Ref<URL>& url) {
    std::string reason = detail.empty() ? curl_easy_strerror(code) : detail;
    std::int64_t c;
    switch (code) {
    case CURLE_OK: return Error();
    case CURLE_UNSUPPORTED_PROTOCOL: c = URLErrorUnsupportedURL; break;
    case CURLE_URL_MALFORMAT: c = URLErrorBadURL; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: c = URLErrorCannotFindHost; break;
    case CURLE_COULDNT_CONNECT: c = URLErrorCannotConnectToHost; break;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK: c = URLErrorTimedOut; break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM: c = URLErrorNetworkConnectionLost; break;
    case CURLE_TOO_MANY_REDIRECTS: c = URLErrorHTTPTooManyRedirects; break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2: c = URLErrorCannotParseResponse; break;
    case CURLE_BAD_CONTENT_ENCODING: c = URLErrorCannotDecodeContentData; break;
    case CURLE_FILESIZE_EXCEEDED: c = URLErrorDataLengthExceedsMaximum; break;
    case CURLE_LOGIN_DENIED: c = URLErrorUserAuthenticationRequired; break;
    case CURLE_RANGE_ERROR: c = URLErrorBadServerResponse; break;
    case CURLE_PEER_FAILED_VERIFICATION:
        if (contains(detail, "expired"))
            c = URLErrorServerCertificateHasBadDate;
        else if (contains(detail, "not yet valid"))
            c = URLErrorServerCertificateNotYetValid;
        else
            c = URLErrorServerCertificateUntrusted;
        break;
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: c = URLErrorServerCertificateUntrusted; break;
    case CURLE_SSL_CERTPROBLEM: c = URLErrorClientCertificateRejected; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED: c = URLErrorSecureConnectionFailed; break;
    case CURLE_OUT_OF_MEMORY: c = URLErrorCannotLoadFromNetwork; break;
    default: c = URLErrorUnknown; break;
    }
    return urlError(c, url, reason);
}

Error CurlTransfer::error(const Ref<URL>& url) const {
    if (!valid_) return urlError(URLErrorBadURL, url, setupError_);
    if (timedOut_) return urlError(URLErrorTimedOut, url, "no data within the timeout interval");
    return errorForCode(result_, errorBuffer_, url);
}

} // namespace ns
