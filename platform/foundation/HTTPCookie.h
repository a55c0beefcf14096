#pragma once
// An HTTP cookie (the platform's NSHTTPCookie): made from a property dictionary or
// from Set-Cookie header lines (RFC 6265), matched against URLs by domain, path,
// secure flag and expiry.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Object.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"
#include "foundation/Value.h"

namespace ns {

// Property keys (the platform's NSHTTPCookie... constants).
inline constexpr const char* HTTPCookieName = "Name";
inline constexpr const char* HTTPCookieValue = "Value";
inline constexpr const char* HTTPCookieOriginURL = "OriginURL";
inline constexpr const char* HTTPCookieVersion = "Version";
inline constexpr const char* HTTPCookieDomain = "Domain";
inline constexpr const char* HTTPCookiePath = "Path";
inline constexpr const char* HTTPCookieSecure = "Secure";
inline constexpr const char* HTTPCookieExpires = "Expires";
inline constexpr const char* HTTPCookieComment = "Comment";
inline constexpr const char* HTTPCookieCommentURL = "CommentURL";
inline constexpr const char* HTTPCookieDiscard = "Discard";
inline constexpr const char* HTTPCookieMaximumAge = "Max-Age";
inline constexpr const char* HTTPCookiePort = "Port";
inline constexpr const char* HTTPCookieHTTPOnly = "HttpOnly";
inline constexpr const char* HTTPCookieSameSitePolicy = "SameSite";

class HTTPCookie : public Object {
public:
    struct Fields {
        std::string name;
        std::string value;
        // Lower case; a leading "." marks a domain cookie, none a host-only one.
        std::string domain;
        std::string path = "/";
        std::optional<Date> expires; // none: a session cookie
        bool secure = false;
        bool httpOnly = false;
        int version = 0;
        std::string comment;
        std::string commentURL;
        std::string sameSite;
        Date created;
    };

    // Name, Value and Domain (or OriginURL) are required; Path defaults to "/".
    // Expires may be a date or a date string; Max-Age (seconds) wins over it;
    // Discard "TRUE" makes a session cookie. Null for an incomplete dictionary.
    static Ref<HTTPCookie> cookieWithProperties(const Value& properties);
    // The cookies of the Set-Cookie fields of a response from url (repeated fields
    // joined with ", ", as HTTPURLResponse shows them). Invalid ones are skipped.
    static std::vector<Ref<HTTPCookie>> cookiesWithResponseHeaderFields(const HTTPHeaderFields& headerFields,
                                                                        const Ref<URL>& url);
    // One cookie of one Set-Cookie value; null when the line is invalid or its
    // Domain does not cover url's host.
    static Ref<HTTPCookie> cookieWithSetCookieString(const std::string& line, const Ref<URL>& url);
    // {"Cookie": "a=1; b=2"}; empty when there are no cookies.
    static HTTPHeaderFields requestHeaderFieldsWithCookies(const std::vector<Ref<HTTPCookie>>& cookies);
    // RFC 6265 section 5.1.1 (and the older forms it covers); none when unreadable.
    static std::optional<Date> parseCookieDate(const std::string& text);

    explicit HTTPCookie(Fields fields);

    const std::string& name() const { return f_.name; }
    const std::string& value() const { return f_.value; }
    const std::string& domain() const { return f_.domain; }
    const std::string& path() const { return f_.path; }
    const std::optional<Date>& expiresDate() const { return f_.expires; }
    bool isSessionOnly() const { return !f_.expires.has_value(); }
    bool isSecure() const { return f_.secure; }
    bool isHTTPOnly() const { return f_.httpOnly; }
    int version() const { return f_.version; }
    const std::string& comment() const { return f_.comment; }
    const std::string& commentURL() const { return f_.commentURL; }
    const std::string& sameSitePolicy() const { return f_.sameSite; }
    const Date& creationDate() const { return f_.created; }
    const Fields& fields() const { return f_; }

    // The property dictionary (cookieWithProperties of it gives an equal cookie).
    Value properties() const;

    bool isExpired(Date now) const { return f_.expires && *f_.expires <= now; }
    // Domain, path and secure rules of RFC 6265 section 5.4 (expiry not checked).
    bool matchesURL(const URL& url) const;
    // Same name, domain and path: one replaces the other in a storage.
    bool isSameCookie(const HTTPCookie& other) const;

    std::string description() const override;

private:
    Fields f_;
};

} // namespace ns
