#include "foundation/Container.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "foundation/Log.h"

namespace ns {
namespace {

struct State {
    std::mutex mutex;
    bool ready = false;
    std::string base;
    std::string home;
};

State& state() {
    static State* s = new State;
    return *s;
}

bool looksLikeUUID(const std::string& name) {
    if (name.size() != 36) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

std::string newUUID() {
    std::random_device rd;
    unsigned char b[16];
    for (auto& c : b) c = static_cast<unsigned char>(rd());
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
    }
    return s;
}

bool makeDirs(const std::string& path) {
    std::string prefix;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        prefix = path.substr(0, slash);
        i = slash + 1;
        if (prefix.empty()) continue;
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buf[4096];
    std::string cwd = ::getcwd(buf, sizeof buf) ? buf : "/";
    return path.empty() ? cwd : cwd + "/" + path;
}

std::string stripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string findOrMakeHome(const std::string& apps) {
    std::vector<std::string> found;
    if (DIR* d = ::opendir(apps.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (!looksLikeUUID(name)) continue;
            struct stat st {};
            if (::stat((apps + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) found.push_back(name);
        }
        ::closedir(d);
    }
    if (!found.empty()) return apps + "/" + *std::min_element(found.begin(), found.end());
    return apps + "/" + newUUID();
}

// The container, set up with the default base on first use.
std::string home() {
    State& s = state();
    {
        std::lock_guard l(s.mutex);
        if (s.ready) return s.home;
    }
    Container::setUp(Container::defaultBase());
    std::lock_guard l(s.mutex);
    return s.home;
}

} // namespace

bool Container::setUp(const std::string& baseIn) {
    std::string base = stripTrailingSlashes(absolute(baseIn));
    std::string apps = base + "/Applications";
    if (!makeDirs(apps)) {
        log("container: cannot make {}: {}", apps, std::strerror(errno));
        return false;
    }
    std::string h = findOrMakeHome(apps);
    for (const char* sub : {"", "/Documents", "/Library", "/Library/Caches", "/Library/Preferences", "/tmp"}) {
        if (!makeDirs(h + sub)) {
            log("container: cannot make {}{}: {}", h, sub, std::strerror(errno));
            return false;
        }
    }
    State& s = state();
    std::lock_guard l(s.mutex);
    s.base = base;
    s.home = h;
    s.ready = true;
    return true;
}

bool Container::setUpFromArguments(int argc, char** argv) {
    std::string base;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        if (a == "--container" && i + 1 < argc) base = argv[++i];
        else if (a.rfind("--container=", 0) == 0) base = a.substr(12);
    }
    return setUp(base.empty() ? defaultBase() : base);
}

std::string Container::defaultBase() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/trovane";
    const char* h = std::getenv("HOME");
    return std::string(h && *h ? h : "/tmp") + "/.local/share/trovane";
}

void Container::reset() {
    State& s = state();
    std::lock_guard l(s.mutex);
    s.ready = false;
    s.base.clear();
    s.home.clear();
}

bool Container::isSetUp() {
    State& s = state();
    std::lock_guard l(s.mutex);
    return s.ready;
}

std::string Container::baseDirectory() {
    home();
    State& s = state();
    std::lock_guard l(s.mutex);
    return s.base;
}

std::string Container::homeDirectory() { return home(); }
std::string Container::documentsDirectory() { return home() + "/Documents"; }
std::string Container::libraryDirectory() { return home() + "/Library"; }
std::string Container::cachesDirectory() { return home() + "/Library/Caches"; }
std::string Container::preferencesDirectory() { return home() + "/Library/Preferences"; }
std::string Container::temporaryDirectory() { return home() + "/tmp/"; }

std::string Container::containerRelativePath(const std::string& path) {
    std::string h = home() + "/";
    if (path.size() > h.size() && path.compare(0, h.size(), h) == 0) return path.substr(h.size());
    return "";
}

std::string Container::absolutePath(const std::string& relative) {
    std::string r = relative;
    while (!r.empty() && r[0] == '/') r.erase(0, 1);
    return r.empty() ? home() : home() + "/" + r;
}

std::vector<std::string> SearchPathForDirectoriesInDomains(SearchPathDirectory directory, unsigned domainMask,
                                                           bool expandTilde) {
    if (!(domainMask & UserDomainMask)) return {};
    std::string sub;
    switch (directory) {
    case DocumentDirectory: sub = "/Documents"; break;
    case LibraryDirectory: sub = "/Library"; break;
    case CachesDirectory: sub = "/Library/Caches"; break;
    case ApplicationSupportDirectory: sub = "/Library/Application Support"; break;
    default: return {};
    }
    return {(expandTilde ? home() : std::string("~")) + sub};
}

std::string HomeDirectory() { return Container::homeDirectory(); }
std::string TemporaryDirectory() { return Container::temporaryDirectory(); }

} // namespace ns
