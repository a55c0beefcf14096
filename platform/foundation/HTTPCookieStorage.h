#pragma once
// A cookie jar (the platform's NSHTTPCookieStorage). The shared jar is what URL
// connections use for requests that handle cookies; a jar made with
// storageWithFile keeps its persistent cookies in that file (JSON, owner-only
// permissions, rewritten atomically on every change of a persistent cookie).
// Thread-safe.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/HTTPCookie.h"
#include "foundation/Object.h"

namespace ns {

enum HTTPCookieAcceptPolicy : int {
    HTTPCookieAcceptPolicyAlways = 0,
    HTTPCookieAcceptPolicyNever = 1,
    HTTPCookieAcceptPolicyOnlyFromMainDocumentDomain = 2,
};

// Posted (object: the storage) on the thread that changed the jar.
inline constexpr const char* HTTPCookieManagerCookiesChangedNotification = "NSHTTPCookieManagerCookiesChangedNotification";
inline constexpr const char* HTTPCookieManagerAcceptPolicyChangedNotification =
    "NSHTTPCookieManagerAcceptPolicyChangedNotification";

class HTTPCookieStorage : public Object {
public:
    static Ref<HTTPCookieStorage> sharedHTTPCookieStorage();
    // Makes storage the shared one (a per-user jar, tests).
    static void setSharedHTTPCookieStorage(Ref<HTTPCookieStorage> storage);
    // A jar bound to path; the file's cookies are loaded (expired ones dropped). An
    // unreadable file is kept beside as path + ".corrupt", the jar starts empty
    // and error says why. The folder is made when missing.
    static Ref<HTTPCookieStorage> storageWithFile(const std::string& path, Error* error = nullptr);

    // An in-memory jar.
    HTTPCookieStorage();

    // All cookies that have not expired.
    std::vector<Ref<HTTPCookie>> cookies() const;
    // The cookies to send to url: longer paths first, then older ones first.
    std::vector<Ref<HTTPCookie>> cookiesForURL(const Ref<URL>& url) const;
    // Replaces a cookie with the same name, domain and path; an expired cookie only
    // removes that one. Refused under HTTPCookieAcceptPolicyNever.
    void setCookie(const Ref<HTTPCookie>& cookie);
    // Cookies that a response from url set, under the accept policy (with
    // OnlyFromMainDocumentDomain, url's host must lie in mainDocumentURL's domain).
    void setCookies(const std::vector<Ref<HTTPCookie>>& cookies, const Ref<URL>& url,
                    const Ref<URL>& mainDocumentURL);
    void deleteCookie(const Ref<HTTPCookie>& cookie);
    void removeCookiesSinceDate(Date date);
    void deleteAllCookies();

    HTTPCookieAcceptPolicy cookieAcceptPolicy() const;
    void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy);

    // "" for an in-memory jar.
    const std::string& filePath() const { return path_; }
    // Writes the persistent cookies now (done after every change anyway).
    bool save(Error* error = nullptr) const;

    static constexpr std::size_t kMaxCookies = 3000;
    static constexpr std::size_t kMaxCookiesPerDomain = 180;

private:
    bool load(Error* error);
    void changed(bool persistentChange);
    bool saveLocked(Error* error) const;
    bool setCookieLocked(const Ref<HTTPCookie>& cookie, bool& persistentChange);

    mutable std::mutex mutex_;
    std::vector<Ref<HTTPCookie>> cookies_;
    HTTPCookieAcceptPolicy policy_ = HTTPCookieAcceptPolicyAlways;
    std::string path_;
};

} // namespace ns
