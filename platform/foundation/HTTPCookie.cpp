#include "foundation/HTTPCookie.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdlib>
#include <ctime>

#include "foundation/ASCII.h"

namespace ns {
namespace {

bool iequals(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

bool isIPAddress(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// RFC 6265 section 5.1.4.
std::string defaultPath(const URL& url) {
    std::string path = url.percentEncodedPath();
    if (path.empty() || path[0] != '/') return "/";
    std::size_t last = path.rfind('/');
    if (last == 0) return "/";
    return path.substr(0, last);
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.' && !isIPAddress(host);
}

bool isDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
           (c >= 0x7b && c <= 0x7e);
}

bool allDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

std::string boolText(bool b) { return b ? "TRUE" : "FALSE"; }

// Splits joined Set-Cookie values at the commas that start a new cookie (the
// next text is "name=" without spaces), not those inside an Expires date.
std::vector<std::string> splitJoinedSetCookie(const std::string& joined) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] != ',') continue;
        std::size_t j = joined.find_first_not_of(' ', i + 1);
        if (j == std::string::npos) break;
        std::size_t eq = joined.find_first_of("=;, ", j);
        if (eq != std::string::npos && joined[eq] == '=' && eq > j) {
            out.push_back(joined.substr(start, i - start));
            start = j;
        }
    }
    out.push_back(joined.substr(start));
    return out;
}

} // namespace

HTTPCookie::HTTPCookie(Fields fields) : f_(std::move(fields)) {}

std::optional<Date> HTTPCookie::parseCookieDate(const std::string& text) {
    int hour = -1, minute = 0, second = 0, day = -1, month = -1, year = -1;
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(text[i])) ++i;
        std::size_t j = i;
        while (j < text.size() && !isDelimiter(text[j])) ++j;
        if (j == i) break;
        std::string token = text.substr(i, j - i);
        i = j;
        int h, m, s;
        char trailing;
        if (hour < 0 && std::sscanf(token.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &trailing) == 3) {
            hour = h;
            minute = m;
            second = s;
            continue;
        }
        std::size_t digits = token.find_first_not_of("0123456789");
        if (day < 0 && digits != 0 && (digits == std::string::npos ? token.size() : digits) <= 2) {
            day = std::atoi(token.c_str());
            continue;
        }
        if (month < 0 && token.size() >= 3) {
            std::string prefix = ascii::lowercased(token.substr(0, 3));
            bool found = false;
            for (int k = 0; k < 12; ++k)
                if (prefix == months[k]) {
                    month = k + 1;
                    found = true;
                }
            if (found) continue;
        }
        std::size_t yearDigits = digits == std::string::npos ? token.size() : digits;
        if (year < 0 && (yearDigits == 2 || yearDigits == 4)) {
            year = std::atoi(token.c_str());
            continue;
        }
    }
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    if (hour < 0 || day < 1 || day > 31 || month < 0 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    time_t t = timegm(&tm);
    return Date::fromUnix(double(t));
}

Ref<HTTPCookie> HTTPCookie::cookieWithSetCookieString(const std::string& line, const Ref<URL>& url) {
    if (!url) return nullptr;
    std::size_t semi = line.find(';');
    std::string pair = line.substr(0, semi);
    std::size_t eq = pair.find('=');
    if (eq == std::string::npos) return nullptr;
    Fields f;
    f.name = ascii::trimmed(pair.substr(0, eq));
    f.value = ascii::trimmed(pair.substr(eq + 1));
    if (f.name.empty()) return nullptr;
    f.created = Date::now();
    std::string host = url->ASCIIHost();
    std::optional<double> maxAge;
    std::optional<Date> expires;
    std::string domainAttr;
    bool pathSet = false;
    while (semi != std::string::npos) {
        std::size_t next = line.find(';', semi + 1);
        std::string attr = line.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
        semi = next;
        std::size_t aeq = attr.find('=');
        std::string key = ascii::trimmed(attr.substr(0, aeq));
        std::string val = aeq == std::string::npos ? "" : ascii::trimmed(attr.substr(aeq + 1));
        if (iequals(key, "expires")) {
            expires = parseCookieDate(val);
        } else if (iequals(key, "max-age")) {
            std::string digits = val.size() && val[0] == '-' ? val.substr(1) : val;
            if (allDigits(digits)) maxAge = std::strtod(val.c_str(), nullptr);
        } else if (iequals(key, "domain")) {
            if (!val.empty() && val[0] == '.') val.erase(0, 1);
            if (!val.empty()) domainAttr = ascii::lowercased(val);
        } else if (iequals(key, "path")) {
            if (!val.empty() && val[0] == '/') {
                f.path = val;
                pathSet = true;
            }
        } else if (iequals(key, "secure")) {
            f.secure = true;
        } else if (iequals(key, "httponly")) {
            f.httpOnly = true;
        } else if (iequals(key, "samesite")) {
            f.sameSite = val;
        } else if (iequals(key, "comment")) {
            f.comment = val;
        } else if (iequals(key, "version")) {
            f.version = std::atoi(val.c_str());
        }
    }
    if (maxAge)
        f.expires = *maxAge <= 0 ? Date::distantPast() : Date::now().byAdding(*maxAge);
    else if (expires)
        f.expires = *expires;
    if (!domainAttr.empty()) {
        if (!domainMatches(host, domainAttr)) return nullptr;
        // A single label (a top-level domain) may only name the host itself.
        if (domainAttr.find('.') == std::string::npos && domainAttr != host) return nullptr;
        f.domain = isIPAddress(host) ? host : "." + domainAttr;
    } else {
        f.domain = host;
    }
    if (f.domain.empty()) return nullptr;
    if (!pathSet) f.path = defaultPath(*url);
    return make<HTTPCookie>(std::move(f));
}

std::vector<Ref<HTTPCookie>> HTTPCookie::cookiesWithResponseHeaderFields(const HTTPHeaderFields& headerFields,
                                                                         const Ref<URL>& url) {
    std::vector<Ref<HTTPCookie>> out;
    auto it = headerFields.find("Set-Cookie");
    if (it == headerFields.end() || !url) return out;
    for (const auto& line : splitJoinedSetCookie(it->second))
        if (auto c = cookieWithSetCookieString(line, url)) out.push_back(c);
    return out;
}

Ref<HTTPCookie> HTTPCookie::cookieWithProperties(const Value& p) {
    if (!p.isDict()) return nullptr;
    Fields f;
    if (!p[HTTPCookieName].isString() || p[HTTPCookieName].asString().empty()) return nullptr;
    f.name = p[HTTPCookieName].asString();
    if (!p.contains(HTTPCookieValue)) return nullptr;
    f.value = p[HTTPCookieValue].asString();
    std::string domain = p[HTTPCookieDomain].asString();
    if (domain.empty()) {
        Ref<URL> origin = p[HTTPCookieOriginURL].as<URL>();
        if (!origin) origin = URL::URLWithString(p[HTTPCookieOriginURL].asString());
        if (origin) domain = origin->ASCIIHost();
    }
    if (domain.empty()) return nullptr;
    f.domain = ascii::lowercased(domain);
    f.path = p[HTTPCookiePath].asString();
    if (f.path.empty()) f.path = "/";
    const Value& expires = p[HTTPCookieExpires];
    if (expires.isDate())
        f.expires = expires.asDate();
    else if (expires.isString())
        f.expires = parseCookieDate(expires.asString());
    else if (expires.isNumber())
        f.expires = Date::fromUnix(expires.asDouble());
    if (p.contains(HTTPCookieMaximumAge)) {
        double age = p[HTTPCookieMaximumAge].asDouble();
        f.expires = age <= 0 ? Date::distantPast() : Date::now().byAdding(age);
    }
    if (p[HTTPCookieDiscard].asBool() || p[HTTPCookieDiscard].asString() == "TRUE") f.expires.reset();
    f.secure = p[HTTPCookieSecure].asBool() || iequals(p[HTTPCookieSecure].asString(), "TRUE");
    f.httpOnly = p[HTTPCookieHTTPOnly].asBool() || iequals(p[HTTPCookieHTTPOnly].asString(), "TRUE");
    f.version = int(p[HTTPCookieVersion].asInt());
    f.comment = p[HTTPCookieComment].asString();
    f.commentURL = p[HTTPCookieCommentURL].asString();
    f.sameSite = p[HTTPCookieSameSitePolicy].asString();
    f.created = p.contains("Created") ? Date::fromReference(p["Created"].asDouble()) : Date::now();
    return make<HTTPCookie>(std::move(f));
}

Value HTTPCookie::properties() const {
    Value p;
    p[HTTPCookieName] = f_.name;
    p[HTTPCookieValue] = f_.value;
    p[HTTPCookieDomain] = f_.domain;
    p[HTTPCookiePath] = f_.path;
    p[HTTPCookieVersion] = std::to_string(f_.version);
    if (f_.expires) p[HTTPCookieExpires] = *f_.expires;
    if (!f_.expires) p[HTTPCookieDiscard] = boolText(true);
    if (f_.secure) p[HTTPCookieSecure] = boolText(true);
    if (f_.httpOnly) p[HTTPCookieHTTPOnly] = boolText(true);
    if (!f_.comment.empty()) p[HTTPCookieComment] = f_.comment;
    if (!f_.commentURL.empty()) p[HTTPCookieCommentURL] = f_.commentURL;
    if (!f_.sameSite.empty()) p[HTTPCookieSameSitePolicy] = f_.sameSite;
    p["Created"] = f_.created.timeIntervalSinceReferenceDate();
    return p;
}

bool HTTPCookie::matchesURL(const URL& url) const {
    std::string host = url.ASCIIHost();
    if (host.empty()) return false;
    if (!f_.domain.empty() && f_.domain[0] == '.') {
        std::string d = f_.domain.substr(1);
        if (!domainMatches(host, d)) return false;
    } else if (host != f_.domain) {
        return false;
    }
    std::string path = url.percentEncodedPath();
    if (path.empty()) path = "/";
    if (!pathMatches(path, f_.path)) return false;
    std::string scheme = ascii::lowercased(url.scheme());
    if (f_.secure && scheme != "https" && scheme != "wss") return false;
    return true;
}

bool HTTPCookie::isSameCookie(const HTTPCookie& other) const {
    return f_.name == other.f_.name && f_.domain == other.f_.domain && f_.path == other.f_.path;
}

HTTPHeaderFields HTTPCookie::requestHeaderFieldsWithCookies(const std::vector<Ref<HTTPCookie>>& cookies) {
    HTTPHeaderFields out;
    std::string header;
    for (const auto& c : cookies) {
        if (!c) continue;
        if (!header.empty()) header += "; ";
        header += c->name() + "=" + c->value();
    }
    if (!header.empty()) out["Cookie"] = header;
    return out;
}

std::string HTTPCookie::description() const {
    return "<" + className() + " " + f_.name + "=" + f_.value + "; domain=" + f_.domain + "; path=" + f_.path +
           (f_.expires ? "; expires=" + f_.expires->description() : std::string()) + (f_.secure ? "; secure" : "") +
           ">";
}

} // namespace ns
