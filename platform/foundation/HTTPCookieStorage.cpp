#include "foundation/HTTPCookieStorage.h"

#include "foundation/Notification.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/Singletons.h"

namespace ns {
namespace {

bool isIPAddress(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The last two labels of a host name ("www.example.com" -> "example.com").
std::string baseDomain(const std::string& host) {
    if (isIPAddress(host)) return host;
    std::size_t last = host.rfind('.');
    if (last == std::string::npos || last == 0) return host;
    std::size_t prev = host.rfind('.', last - 1);
    return prev == std::string::npos ? host : host.substr(prev + 1);
}

bool inDomain(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

nlohmann::json toJSON(const HTTPCookie& c) {
    const auto& f = c.fields();
    nlohmann::json j;
    j["Name"] = f.name;
    j["Value"] = f.value;
    j["Domain"] = f.domain;
    j["Path"] = f.path;
    if (f.expires) j["Expires"] = f.expires->timeIntervalSince1970();
    j["Secure"] = f.secure;
    j["HttpOnly"] = f.httpOnly;
    j["Version"] = f.version;
    j["Created"] = f.created.timeIntervalSince1970();
    if (!f.sameSite.empty()) j["SameSite"] = f.sameSite;
    if (!f.comment.empty()) j["Comment"] = f.comment;
    if (!f.commentURL.empty()) j["CommentURL"] = f.commentURL;
    return j;
}

Ref<HTTPCookie> fromJSON(const nlohmann::json& j) {
    if (!j.is_object()) return nullptr;
    auto str = [&](const char* key) -> std::string {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto flag = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_boolean() && it->get<bool>();
    };
    HTTPCookie::Fields f;
    f.name = str("Name");
    f.value = str("Value");
    f.domain = str("Domain");
    f.path = str("Path");
    if (f.name.empty() || f.domain.empty() || f.path.empty() || f.path[0] != '/') return nullptr;
    auto expires = j.find("Expires");
    if (expires == j.end() || !expires->is_number()) return nullptr; // only persistent cookies are stored
    f.expires = Date::fromUnix(expires->get<double>());
    f.secure = flag("Secure");
    f.httpOnly = flag("HttpOnly");
    auto version = j.find("Version");
    if (version != j.end() && version->is_number_integer()) f.version = version->get<int>();
    auto created = j.find("Created");
    f.created = created != j.end() && created->is_number() ? Date::fromUnix(created->get<double>()) : Date::now();
    f.sameSite = str("SameSite");
    f.comment = str("Comment");
    f.commentURL = str("CommentURL");
    return make<HTTPCookie>(std::move(f));
}

} // namespace

HTTPCookieStorage::HTTPCookieStorage() = default;

Ref<HTTPCookieStorage> HTTPCookieStorage::sharedHTTPCookieStorage() { return Singleton<HTTPCookieStorage>::get(); }

void HTTPCookieStorage::setSharedHTTPCookieStorage(Ref<HTTPCookieStorage> storage) {
    Singleton<HTTPCookieStorage>::set(storage ? std::move(storage) : make<HTTPCookieStorage>());
}

Ref<HTTPCookieStorage> HTTPCookieStorage::storageWithFile(const std::string& path, Error* error) {
    auto storage = make<HTTPCookieStorage>();
    storage->path_ = path;
    storage->load(error);
    return storage;
}

bool HTTPCookieStorage::load(Error* error) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return true; // a jar that was never written
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
    const nlohmann::json* list = nullptr;
    if (doc.is_object()) {
        auto it = doc.find("cookies");
        if (it != doc.end() && it->is_array()) list = &*it;
    }
    if (!list) {
        std::error_code ec;
        std::filesystem::rename(path_, path_ + ".corrupt", ec);
        Value info;
        info[LocalizedDescriptionKey] = "The cookie file \u201c" + path_ + "\u201d could not be read; it was kept as " +
                                        path_ + ".corrupt.";
        info[FilePathErrorKey] = path_;
        setError(error, Error(CocoaErrorDomain, FileReadCorruptFileError, info));
        return false;
    }
    Date now = Date::now();
    std::lock_guard l(mutex_);
    for (const auto& entry : *list) {
        auto cookie = fromJSON(entry);
        if (!cookie || cookie->isExpired(now)) continue;
        bool persistent = false;
        setCookieLocked(cookie, persistent);
    }
    return true;
}

std::vector<Ref<HTTPCookie>> HTTPCookieStorage::cookies() const {
    Date now = Date::now();
    std::lock_guard l(mutex_);
    std::vector<Ref<HTTPCookie>> out;
    for (const auto& c : cookies_)
        if (!c->isExpired(now)) out.push_back(c);
    return out;
}

std::vector<Ref<HTTPCookie>> HTTPCookieStorage::cookiesForURL(const Ref<URL>& url) const {
    std::vector<Ref<HTTPCookie>> out;
    if (!url) return out;
    Date now = Date::now();
    {
        std::lock_guard l(mutex_);
        for (const auto& c : cookies_)
            if (!c->isExpired(now) && c->matchesURL(*url)) out.push_back(c);
    }
    std::stable_sort(out.begin(), out.end(), [](const Ref<HTTPCookie>& a, const Ref<HTTPCookie>& b) {
        if (a->path().size() != b->path().size()) return a->path().size() > b->path().size();
        return a->creationDate() < b->creationDate();
    });
    return out;
}

bool HTTPCookieStorage::setCookieLocked(const Ref<HTTPCookie>& cookie, bool& persistentChange) {
    auto same = std::find_if(cookies_.begin(), cookies_.end(),
                             [&](const Ref<HTTPCookie>& c) { return c->isSameCookie(*cookie); });
    Ref<HTTPCookie> toStore = cookie;
    bool existed = same != cookies_.end();
    if (existed) {
        if (!(*same)->isSessionOnly()) persistentChange = true;
        // A replacement keeps the first cookie's creation date (its place in the order).
        if (!cookie->isExpired(Date::now())) {
            auto f = cookie->fields();
            f.created = (*same)->creationDate();
            toStore = make<HTTPCookie>(std::move(f));
        }
        cookies_.erase(same);
    }
    if (cookie->isExpired(Date::now())) return existed;
    if (!cookie->isSessionOnly()) persistentChange = true;
    cookies_.push_back(toStore);

    // Bounds against servers that set without end: the oldest cookies go first.
    std::size_t inDomainCount = 0;
    for (const auto& c : cookies_)
        if (c->domain() == cookie->domain()) ++inDomainCount;
    auto dropOldest = [&](auto pred) {
        auto oldest = cookies_.end();
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it)
            if (pred(**it) && (oldest == cookies_.end() || (*it)->creationDate() < (*oldest)->creationDate()))
                oldest = it;
        if (oldest != cookies_.end()) {
            if (!(*oldest)->isSessionOnly()) persistentChange = true;
            cookies_.erase(oldest);
        }
    };
    while (inDomainCount-- > kMaxCookiesPerDomain)
        dropOldest([&](const HTTPCookie& c) { return c.domain() == cookie->domain(); });
    while (cookies_.size() > kMaxCookies) dropOldest([](const HTTPCookie&) { return true; });
    return true;
}

void HTTPCookieStorage::setCookie(const Ref<HTTPCookie>& cookie) {
    if (!cookie) return;
    bool persistent = false;
    {
        std::lock_guard l(mutex_);
        if (policy_ == HTTPCookieAcceptPolicyNever) return;
        if (!setCookieLocked(cookie, persistent)) return;
    }
    changed(persistent);
}

void HTTPCookieStorage::setCookies(const std::vector<Ref<HTTPCookie>>& cookies, const Ref<URL>& url,
                                   const Ref<URL>& mainDocumentURL) {
    if (cookies.empty()) return;
    bool persistent = false;
    bool any = false;
    {
        std::lock_guard l(mutex_);
        if (policy_ == HTTPCookieAcceptPolicyNever) return;
        if (policy_ == HTTPCookieAcceptPolicyOnlyFromMainDocumentDomain && url && mainDocumentURL) {
            std::string domain = baseDomain(mainDocumentURL->ASCIIHost());
            if (!inDomain(url->ASCIIHost(), domain)) return;
        }
        for (const auto& c : cookies)
            if (c && setCookieLocked(c, persistent)) any = true;
    }
    if (any) changed(persistent);
}

void HTTPCookieStorage::deleteCookie(const Ref<HTTPCookie>& cookie) {
    if (!cookie) return;
    bool persistent = false;
    {
        std::lock_guard l(mutex_);
        auto it = std::find_if(cookies_.begin(), cookies_.end(),
                               [&](const Ref<HTTPCookie>& c) { return c->isSameCookie(*cookie); });
        if (it == cookies_.end()) return;
        persistent = !(*it)->isSessionOnly();
        cookies_.erase(it);
    }
    changed(persistent);
}

void HTTPCookieStorage::removeCookiesSinceDate(Date date) {
    bool persistent = false;
    {
        std::lock_guard l(mutex_);
        auto end = std::remove_if(cookies_.begin(), cookies_.end(), [&](const Ref<HTTPCookie>& c) {
            if (c->creationDate() < date) return false;
            if (!c->isSessionOnly()) persistent = true;
            return true;
        });
        if (end == cookies_.end()) return;
        cookies_.erase(end, cookies_.end());
    }
    changed(persistent);
}

void HTTPCookieStorage::deleteAllCookies() { removeCookiesSinceDate(Date::distantPast()); }

HTTPCookieAcceptPolicy HTTPCookieStorage::cookieAcceptPolicy() const {
    std::lock_guard l(mutex_);
    return policy_;
}

void HTTPCookieStorage::setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy) {
    std::lock_guard l(mutex_);
    policy_ = policy;
}

void HTTPCookieStorage::changed(bool persistentChange) {
    if (persistentChange && !path_.empty()) save();
    // Outside the lock: observers may read the jar.
    // A jar not held by a Ref (on the stack) posts without itself as the sender.
    auto me = weak_from_this().lock();
    NotificationCenter::defaultCenter().post(HTTPCookieManagerCookiesChangedNotification,
                                             me ? Value(std::static_pointer_cast<Object>(me)) : Value());
}

bool HTTPCookieStorage::save(Error* error) const {
    std::lock_guard l(mutex_);
    return saveLocked(error);
}

bool HTTPCookieStorage::saveLocked(Error* error) const {
    if (path_.empty()) return true;
    nlohmann::json list = nlohmann::json::array();
    Date now = Date::now();
    for (const auto& c : cookies_)
        if (!c->isSessionOnly() && !c->isExpired(now)) list.push_back(toJSON(*c));
    nlohmann::json doc;
    doc["cookies"] = std::move(list);
    std::string text = doc.dump(1);

    std::filesystem::path target(path_);
    std::error_code ec;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    // Session tokens live here: the file is the owner's only, and replaced whole.
    std::string tmp = path_ + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        setError(error, Error::posix(errno, path_));
        return false;
    }
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            setError(error, Error::posix(err, path_));
            return false;
        }
        done += std::size_t(n);
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path_.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        setError(error, Error::posix(err, path_));
        return false;
    }
    return true;
}

} // namespace ns
