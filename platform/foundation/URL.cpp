#include "foundation/URL.h"

#include <idn2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/ASCII.h"
#include "foundation/PercentEscapes.h"

namespace ns {
namespace {

bool isAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(unsigned char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(unsigned char c) { return std::strchr("!$&'()*+,;=", c) != nullptr && c != 0; }
bool isPChar(unsigned char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

using ascii::lowercased;
using strings::percentDecode;

// Every character is allowed by pred or is a well-formed "%XY".
bool validComponent(const std::string& s, bool (*pred)(unsigned char)) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        } else if (!pred(c)) {
            return false;
        }
    }
    return true;
}

bool pathChar(unsigned char c) { return isPChar(c) || c == '/'; }
bool queryChar(unsigned char c) { return isPChar(c) || c == '/' || c == '?'; }
bool userChar(unsigned char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
bool hostChar(unsigned char c) { return isUnreserved(c) || isSubDelim(c) || c >= 0x80; }

// Escapes every byte that may not stand in a path: kept are the path
// characters and "/", but not ";" (it would start the parameter string).
std::string encodePath(const std::string& s) { return strings::percentEncodeKeeping(s, "-._~!$&'()*+,=:@/"); }

// path made absolute against the working folder.
std::optional<std::string> absolutePath(const std::string& path) {
    if (path[0] == '/') return path;
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return std::nullopt;
    std::string cwd(buf);
    return cwd + (cwd.back() == '/' ? "" : "/") + path;
}

bool hasNonASCII(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

std::optional<std::string> idnaToASCII(const std::string& host) {
    if (!hasNonASCII(host)) return lowercased(host);
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(host.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK) {
        rc = idn2_to_ascii_8z(host.c_str(), &out, IDN2_TRANSITIONAL | IDN2_NFC_INPUT);
        if (rc != IDN2_OK) return std::nullopt;
    }
    std::string r(out);
    idn2_free(out);
    return r;
}

std::string idnaToUnicode(const std::string& host) {
    if (lowercased(host).find("xn--") == std::string::npos) return host;
    char* out = nullptr;
    if (idn2_to_unicode_8z8z(host.c_str(), &out, 0) != IDN2_OK) return host;
    std::string r(out);
    idn2_free(out);
    return r;
}

bool validScheme(const std::string& s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (unsigned char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

bool parseAuthority(const std::string& auth, URL::Parts& p) {
    std::string hostPort = auth;
    std::size_t at = auth.rfind('@');
    if (at != std::string::npos) {
        std::string info = auth.substr(0, at);
        hostPort = auth.substr(at + 1);
        if (!validComponent(info, userChar)) return false;
        std::size_t colon = info.find(':');
        if (colon == std::string::npos) {
            p.user = info;
        } else {
            p.user = info.substr(0, colon);
            p.password = info.substr(colon + 1);
        }
    }
    std::string portText;
    bool hasPort = false;
    if (!hostPort.empty() && hostPort[0] == '[') {
        std::size_t close = hostPort.find(']');
        if (close == std::string::npos) return false;
        p.host = hostPort.substr(0, close + 1);
        for (std::size_t i = 1; i < close; ++i) {
            unsigned char c = p.host[i];
            if (!isHex(c) && c != ':' && c != '.' && c != 'v' && c != 'V') return false;
        }
        std::string rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            hasPort = true;
            portText = rest.substr(1);
        }
    } else {
        std::size_t colon = hostPort.rfind(':');
        if (colon != std::string::npos) {
            hasPort = true;
            portText = hostPort.substr(colon + 1);
            p.host = hostPort.substr(0, colon);
        } else {
            p.host = hostPort;
        }
        if (!validComponent(p.host, hostChar)) return false;
        if (hasNonASCII(p.host) && !idnaToASCII(percentDecode(p.host))) return false;
    }
    if (hasPort && !portText.empty()) {
        if (portText.size() > 5) return false;
        for (unsigned char c : portText)
            if (!isDigit(c)) return false;
        int port = std::atoi(portText.c_str());
        if (port > 65535) return false;
        p.port = port;
    }
    return true;
}

std::optional<URL::Parts> parse(const std::string& s) {
    URL::Parts p;
    std::size_t pos = 0;
    std::size_t stop = s.find_first_of(":/?#");
    if (stop != std::string::npos && s[stop] == ':' && validScheme(s.substr(0, stop))) {
        p.scheme = s.substr(0, stop);
        pos = stop + 1;
    }
    if (s.compare(pos, 2, "//") == 0) {
        pos += 2;
        std::size_t end = s.find_first_of("/?#", pos);
        if (end == std::string::npos) end = s.size();
        p.hasAuthority = true;
        if (!parseAuthority(s.substr(pos, end - pos), p)) return std::nullopt;
        pos = end;
    }
    std::size_t end = s.find_first_of("?#", pos);
    if (end == std::string::npos) end = s.size();
    p.path = s.substr(pos, end - pos);
    if (!validComponent(p.path, pathChar)) return std::nullopt;
    pos = end;
    if (pos < s.size() && s[pos] == '?') {
        end = s.find('#', pos);
        if (end == std::string::npos) end = s.size();
        p.query = s.substr(pos + 1, end - pos - 1);
        if (!validComponent(*p.query, queryChar)) return std::nullopt;
        pos = end;
    }
    if (pos < s.size() && s[pos] == '#') {
        p.fragment = s.substr(pos + 1);
        if (!validComponent(*p.fragment, queryChar)) return std::nullopt;
    }
    return p;
}

std::string merge(const URL::Parts& base, const std::string& ref) {
    if (base.hasAuthority && base.path.empty()) return "/" + ref;
    std::size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return ref;
    return base.path.substr(0, slash + 1) + ref;
}

URL::Parts resolve(const URL::Parts& base, const URL::Parts& r) {
    URL::Parts t;
    if (!r.scheme.empty()) {
        t = r;
        t.path = URL::removeDotSegments(r.path);
        return t;
    }
    if (r.hasAuthority) {
        t = r;
        t.path = URL::removeDotSegments(r.path);
    } else {
        if (r.path.empty()) {
            t.path = base.path;
            t.query = r.query ? r.query : base.query;
        } else {
            t.path = URL::removeDotSegments(r.path[0] == '/' ? r.path : merge(base, r.path));
            t.query = r.query;
        }
        t.hasAuthority = base.hasAuthority;
        t.user = base.user;
        t.password = base.password;
        t.host = base.host;
        t.port = base.port;
    }
    t.scheme = base.scheme;
    t.fragment = r.fragment;
    return t;
}

bool isOpaque(const URL::Parts& p) {
    return !p.scheme.empty() && !p.hasAuthority && (p.path.empty() || p.path[0] != '/');
}

std::string displayPath(const URL::Parts& p) {
    if (isOpaque(p)) return "";
    std::string path = p.path.substr(0, p.path.find(';'));
    path = percentDecode(path);
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isDirectoryOnDisk(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

URL::URL(Parts parts, std::string absolute, std::string relative, Ref<URL> base)
    : parts_(std::move(parts)), absolute_(std::move(absolute)), relative_(std::move(relative)), base_(std::move(base)) {}

Ref<URL> URL::URLWithString(const std::string& string) {
    if (string.empty()) return nullptr;
    auto parts = parse(string);
    if (!parts) return nullptr;
    return make<URL>(std::move(*parts), string, string, nullptr);
}

Ref<URL> URL::URLWithString(const std::string& string, const Ref<URL>& baseURL) {
    if (!baseURL) return URLWithString(string);
    auto ref = parse(string);
    if (!ref) return nullptr;
    Parts t = resolve(baseURL->parts_, *ref);
    std::string absolute = compose(t);
    return make<URL>(std::move(t), std::move(absolute), string, baseURL);
}

Ref<URL> URL::fileURLWithPath(const std::string& path) {
    if (path.empty()) return nullptr;
    auto abs = absolutePath(path);
    if (!abs) return nullptr;
    return fileURLWithPath(*abs, isDirectoryOnDisk(*abs));
}

Ref<URL> URL::fileURLWithPath(const std::string& path, bool isDirectory) {
    if (path.empty()) return nullptr;
    auto absolute = absolutePath(path);
    if (!absolute) return nullptr;
    std::string abs = *absolute;
    if (isDirectory && abs.back() != '/') abs += '/';
    Parts p;
    p.scheme = "file";
    p.hasAuthority = true;
    p.path = encodePath(abs);
    std::string s = compose(p);
    return make<URL>(std::move(p), s, s, nullptr);
}

Ref<URL> URL::absoluteURL() const {
    if (!base_) return std::const_pointer_cast<URL>(self<URL>());
    return make<URL>(parts_, absolute_, absolute_, nullptr);
}

std::string URL::resourceSpecifier() const {
    if (parts_.scheme.empty()) return absolute_;
    return absolute_.substr(parts_.scheme.size() + 1);
}

std::string URL::host() const {
    std::string h = parts_.host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return h.substr(1, h.size() - 2);
    return idnaToUnicode(percentDecode(h));
}

std::string URL::ASCIIHost() const {
    std::string h = parts_.host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return lowercased(h.substr(1, h.size() - 2));
    return idnaToASCII(percentDecode(h)).value_or(lowercased(h));
}

std::string URL::user() const { return parts_.user ? percentDecode(*parts_.user) : ""; }
std::string URL::password() const { return parts_.password ? percentDecode(*parts_.password) : ""; }

std::string URL::path() const { return displayPath(parts_); }

std::string URL::relativePath() const {
    if (!base_) return path();
    auto p = parse(relative_);
    return p ? displayPath(*p) : "";
}

std::string URL::parameterString() const {
    std::size_t semi = parts_.path.find(';');
    if (semi == std::string::npos || isOpaque(parts_)) return "";
    return parts_.path.substr(semi + 1);
}

std::string URL::lastPathComponent() const {
    std::string p = path();
    if (p.empty() || p == "/") return p;
    return p.substr(p.rfind('/') + 1);
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    std::size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size() || last == "/") return "";
    return last.substr(dot + 1);
}

std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> out;
    std::string p = path();
    if (p.empty()) return out;
    if (p[0] == '/') out.push_back("/");
    std::size_t i = 0;
    while (i < p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) out.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

bool URL::isFileURL() const { return lowercased(parts_.scheme) == "file"; }

Ref<URL> URL::withPath(const std::string& encodedPath) const {
    Parts p = parts_;
    p.path = encodedPath;
    std::string s = compose(p);
    return make<URL>(std::move(p), s, s, nullptr);
}

Ref<URL> URL::URLByAppendingPathComponent(const std::string& component) const {
    bool dir = false;
    if (isFileURL()) {
        std::string p = path();
        dir = isDirectoryOnDisk(p + (p.size() && p.back() == '/' ? "" : "/") + component);
    }
    return URLByAppendingPathComponent(component, dir);
}

Ref<URL> URL::URLByAppendingPathComponent(const std::string& component, bool isDirectory) const {
    std::string path = parts_.path;
    if (path.empty() || path.back() != '/') path += '/';
    std::string c = component;
    while (!c.empty() && c[0] == '/') c.erase(0, 1);
    path += encodePath(c);
    if (isDirectory && path.back() != '/') path += '/';
    return withPath(path);
}

Ref<URL> URL::URLByDeletingLastPathComponent() const {
    std::string path = parts_.path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return withPath("");
    return withPath(path.substr(0, slash + 1));
}

Ref<URL> URL::URLByAppendingPathExtension(const std::string& extension) const {
    std::string path = parts_.path;
    bool trailing = path.size() > 1 && path.back() == '/';
    if (trailing) path.pop_back();
    if (path.empty() || path == "/" || extension.empty()) return withPath(parts_.path);
    path += "." + encodePath(extension);
    if (trailing) path += '/';
    return withPath(path);
}

Ref<URL> URL::URLByDeletingPathExtension() const {
    std::string path = parts_.path;
    bool trailing = path.size() > 1 && path.back() == '/';
    if (trailing) path.pop_back();
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (dot != std::string::npos && dot > start) path.erase(dot);
    if (trailing) path += '/';
    return withPath(path);
}

Ref<URL> URL::standardizedURL() const { return withPath(removeDotSegments(parts_.path)); }

std::string URL::requestString() const {
    Parts p = parts_;
    p.fragment.reset();
    if (hasNonASCII(percentDecode(p.host))) p.host = ASCIIHost();
    return compose(p);
}

bool URL::isEqual(const URL& other) const { return absolute_ == other.absolute_; }

std::string URL::compose(const Parts& p) {
    std::string s;
    if (!p.scheme.empty()) s += p.scheme + ":";
    if (p.hasAuthority) {
        s += "//";
        if (p.user) {
            s += *p.user;
            if (p.password) s += ":" + *p.password;
            s += "@";
        }
        s += p.host;
        if (p.port) s += ":" + std::to_string(*p.port);
    }
    s += p.path;
    if (p.query) s += "?" + *p.query;
    if (p.fragment) s += "#" + *p.fragment;
    return s;
}

std::string URL::removeDotSegments(const std::string& path) {
    std::string in = path;
    std::string out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? "/" : in.substr(3);
            std::size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            if (next == std::string::npos) next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

} // namespace ns
