#pragma once
// The host lists: ABBlackList refuses loads from advertising hosts when its switch
// is on; WhiteList has the same shape with its own switch. Both read an SQLite
// database of the bundle (table "blacklist", column "host"), kept in memory
// once read, as lookups come for every sub-resource of every page.
#include <string>

inline constexpr const char* AdBlockEnableBlackList = "AdBlockEnableBlackList";
inline constexpr const char* CustomWebViewEnableWhiteList = "CustomWebViewEnableWhiteList";

class ABBlackList {
public:
    static bool enabled();
    static void setEnabled(bool on);
    // The host or any of its subdomains is listed (letters compared without ASCII
    // case). Empty hosts, a missing or broken database: not listed.
    static bool containsUrl(const std::string& host);
    // The same against the database at path (the bundle's for containsUrl).
    static bool containsHostInDatabase(const std::string& host, const std::string& path);
};

class WhiteList {
public:
    static bool enabled();
    static void setEnabled(bool on);
    // A listed host occurs anywhere in the host.
    static bool containsUrl(const std::string& host);
    static bool containsHostInDatabase(const std::string& host, const std::string& path);
};
