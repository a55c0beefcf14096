#include "foundation/PathUtilities.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace ns::strings {

namespace {

// Repeated slashes collapsed, a trailing slash dropped (the root stays "/").
std::string tidy(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string homeOf(std::string_view user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) return home;
        struct passwd pw;
        struct passwd* result = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result) return result->pw_dir;
        return std::string();
    }
    struct passwd pw;
    struct passwd* result = nullptr;
    char buffer[4096];
    std::string name(user);
    if (getpwnam_r(name.c_str(), &pw, buffer, sizeof buffer, &result) == 0 && result) return result->pw_dir;
    return std::string();
}

// The extension's dot in the last component, or npos.
std::size_t extensionDot(const std::string& tidied) {
    std::size_t slash = tidied.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = tidied.rfind('.');
    if (dot == std::string::npos || dot <= nameStart || dot + 1 == tidied.size()) return std::string::npos;
    return dot;
}

} // namespace

std::string lastPathComponent(std::string_view path) {
    std::string t = tidy(path);
    if (t == "/") return t;
    std::size_t slash = t.rfind('/');
    return slash == std::string::npos ? t : t.substr(slash + 1);
}

std::string deletingLastPathComponent(std::string_view path) {
    std::string t = tidy(path);
    if (t.empty() || t == "/") return t;
    std::size_t slash = t.rfind('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return t.substr(0, slash);
}

std::string pathExtension(std::string_view path) {
    std::string t = tidy(path);
    std::size_t dot = extensionDot(t);
    return dot == std::string::npos ? std::string() : t.substr(dot + 1);
}

std::string deletingPathExtension(std::string_view path) {
    std::string t = tidy(path);
    std::size_t dot = extensionDot(t);
    return dot == std::string::npos ? t : t.substr(0, dot);
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
    if (component.empty()) return tidy(path);
    if (path.empty()) return tidy(component);
    std::string joined(path);
    joined += '/';
    joined.append(component);
    return tidy(joined);
}

std::string appendingPathExtension(std::string_view path, std::string_view extension) {
    std::string t = tidy(path);
    if (t.empty() || t == "/" || extension.empty()) return t;
    t += '.';
    t.append(extension);
    return t;
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    if (path.front() == '/') parts.emplace_back("/");
    std::size_t i = 0;
    bool any = false;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t start = i;
        while (i < path.size() && path[i] != '/') ++i;
        if (i > start) {
            parts.emplace_back(path.substr(start, i - start));
            any = true;
        }
    }
    if (any && path.back() == '/') parts.emplace_back("/");
    return parts;
}

std::string pathWithComponents(const std::vector<std::string>& components) {
    std::string out;
    for (const std::string& c : components) {
        if (c.empty()) continue;
        if (!out.empty() && out.back() != '/' && c.front() != '/') out += '/';
        out += c;
    }
    std::string t;
    for (char c : out) {
        if (c == '/' && !t.empty() && t.back() == '/') continue;
        t += c;
    }
    return t;
}

std::string expandingTildeInPath(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    std::size_t slash = path.find('/');
    std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string home = homeOf(user);
    if (home.empty()) return std::string(path);
    if (slash == std::string_view::npos) return tidy(home);
    return tidy(home + std::string(path.substr(slash)));
}

std::string abbreviatingWithTildeInPath(std::string_view path) {
    std::string home = tidy(homeOf(""));
    std::string t = tidy(path);
    if (home.empty() || home == "/") return t;
    if (t == home) return "~";
    if (t.size() > home.size() && t.compare(0, home.size(), home) == 0 && t[home.size()] == '/')
        return "~" + t.substr(home.size());
    return t;
}

std::string standardizingPath(std::string_view path) {
    std::string expanded = expandingTildeInPath(path);
    if (expanded.empty()) return expanded;
    const bool absolute = expanded.front() == '/';
    std::vector<std::string> kept;
    std::size_t i = 0;
    while (i < expanded.size()) {
        while (i < expanded.size() && expanded[i] == '/') ++i;
        std::size_t start = i;
        while (i < expanded.size() && expanded[i] != '/') ++i;
        std::string part = expanded.substr(start, i - start);
        if (part.empty() || part == ".") continue;
        if (part == ".." && absolute) {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k) out += '/';
        out += kept[k];
    }
    if (out.empty()) return tidy(expanded);
    return out;
}

bool isAbsolutePath(std::string_view path) { return !path.empty() && (path.front() == '/' || path.front() == '~'); }

} // namespace ns::strings
