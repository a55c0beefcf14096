#include "browser/ABBlackList.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"

namespace {

// A list read once into memory (it only changes with the application): the
// plain hosts in lower case for exact lookups, and the few stored hosts that hold
// LIKE's wildcards, matched as SQLite matches them. Read again when the file changes.
struct HostList {
    // The file it was read from: inode, change time and size.
    ino_t inode = 0;
    std::time_t mtime = 0;
    long mtimeNanoseconds = 0;
    off_t size = -1;
    bool readable = false;
    std::unordered_set<std::string> hosts;
    std::vector<std::string> patterns;
};

std::string lowerASCII(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

const HostList& listAt(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, HostList> lists;
    std::lock_guard l(lock);
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    auto& list = lists[path];
    if (exists && list.inode == st.st_ino && list.mtime == st.st_mtim.tv_sec &&
        list.mtimeNanoseconds == st.st_mtim.tv_nsec && list.size == st.st_size)
        return list;
    list = HostList();
    if (!exists) return list;
    list.inode = st.st_ino;
    list.mtime = st.st_mtim.tv_sec;
    list.mtimeNanoseconds = st.st_mtim.tv_nsec;
    list.size = st.st_size;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT host FROM blacklist", -1, &stmt, nullptr) == SQLITE_OK) {
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                if (!text) continue;
                std::string host = text;
                if (host.empty()) continue;
                if (host.find_first_of("%_") != std::string::npos) list.patterns.push_back(host);
                else list.hosts.insert(lowerASCII(host));
            }
            list.readable = rc == SQLITE_DONE;
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    if (!list.readable) {
        list.hosts.clear();
        list.patterns.clear();
    }
    return list;
}

bool like(const std::string& pattern, const std::string& text) { return sqlite3_strlike(pattern.c_str(), text.c_str(), 0) == 0; }

} // namespace

bool ABBlackList::enabled() { return ns::UserDefaults::standardUserDefaults()->boolForKey(AdBlockEnableBlackList); }

void ABBlackList::setEnabled(bool on) { ns::UserDefaults::standardUserDefaults()->setBool(on, AdBlockEnableBlackList); }

bool ABBlackList::containsUrl(const std::string& host) {
    if (host.empty()) return false;
    return containsHostInDatabase(host, ns::Bundle::mainBundle()->pathForResource("adblock", "sqlite"));
}

bool ABBlackList::containsHostInDatabase(const std::string& host, const std::string& path) {
    if (host.empty() || path.empty()) return false;
    auto& list = listAt(path);
    // The host itself and every parent domain of it.
    std::string h = lowerASCII(host);
    for (std::size_t at = 0;;) {
        if (list.hosts.count(h.substr(at))) return true;
        auto dot = h.find('.', at);
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    for (auto& p : list.patterns)
        if (like(p, host) || like("%." + p, host)) return true;
    return false;
}

bool WhiteList::enabled() { return ns::UserDefaults::standardUserDefaults()->boolForKey(CustomWebViewEnableWhiteList); }

void WhiteList::setEnabled(bool on) {
    ns::UserDefaults::standardUserDefaults()->setBool(on, CustomWebViewEnableWhiteList);
}

bool WhiteList::containsUrl(const std::string& host) {
    if (host.empty()) return false;
    return containsHostInDatabase(host, ns::Bundle::mainBundle()->pathForResource("whitelist", "sqlite"));
}

bool WhiteList::containsHostInDatabase(const std::string& host, const std::string& path) {
    if (host.empty() || path.empty()) return false;
    auto& list = listAt(path);
    std::string h = lowerASCII(host);
    for (auto& listed : list.hosts)
        if (h.find(listed) != std::string::npos) return true;
    for (auto& p : list.patterns)
        if (like("%" + p + "%", host)) return true;
    return false;
}
