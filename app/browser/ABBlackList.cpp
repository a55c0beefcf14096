#include "browser/ABBlackList.h"

#include <sqlite3.h>

#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"

namespace {

// One counting query with the host bound as its parameters (never put into the text).
bool countMatches(const std::string& host, const std::string& path, const char* sql) {
    if (host.empty() || path.empty()) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool listed = false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        int n = sqlite3_bind_parameter_count(stmt);
        for (int i = 1; i <= n; ++i) sqlite3_bind_text(stmt, i, host.c_str(), int(host.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW) listed = sqlite3_column_int64(stmt, 0) > 0;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return listed;
}

} // namespace

bool ABBlackList::enabled() { return ns::UserDefaults::standardUserDefaults()->boolForKey(AdBlockEnableBlackList); }

void ABBlackList::setEnabled(bool on) { ns::UserDefaults::standardUserDefaults()->setBool(on, AdBlockEnableBlackList); }

bool ABBlackList::containsUrl(const std::string& host) {
    if (host.empty()) return false;
    return containsHostInDatabase(host, ns::Bundle::mainBundle()->pathForResource("adblock", "sqlite"));
}

bool ABBlackList::containsHostInDatabase(const std::string& host, const std::string& path) {
    return countMatches(host, path, "SELECT count(*) FROM blacklist WHERE ?1 LIKE host OR ?1 LIKE '%.' || host");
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
    return countMatches(host, path, "SELECT count(*) FROM blacklist WHERE ?1 LIKE '%' || host || '%'");
}
