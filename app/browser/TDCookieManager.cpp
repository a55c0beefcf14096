#include "browser/TDCookieManager.h"

#include <fmt/format.h>

#include "foundation/FileManager.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Log.h"
#include "foundation/Container.h"
#include "foundation/UserDefaults.h"

namespace {
// A user name as one file name: never a path.
std::string fileName(std::string name) {
    for (auto& c : name)
        if (c == '/' || c == '\\') c = '_';
    if (name == "." || name == "..") name = "_";
    return name;
}
} // namespace

void TDCookieManager::saveForUserID(const std::string& userID) { ns::make<TDCookieManager>(userID)->save(); }

void TDCookieManager::loadForUserID(const std::string& userID) { ns::make<TDCookieManager>(userID)->load(); }

std::string TDCookieManager::pathForDataFile() {
    if (userID_.empty()) userID_ = "Admin";
    auto caches = ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true);
    std::string folder = fmt::format("{}/BrowserCookies", caches.empty() ? std::string() : caches.front());
    ns::Error error;
    if (!ns::FileManager::defaultManager().fileExistsAtPath(folder) &&
        !ns::FileManager::defaultManager().createDirectoryAtPath(folder, true, &error))
        ns::log("TDCookieManager: cannot create {}: {}", folder, error.description());
    return fmt::format("{}/{}.cookies", folder, fileName(userID_));
}

void TDCookieManager::save() {
    ns::Value::Array all;
    for (auto& c : ns::HTTPCookieStorage::sharedHTTPCookieStorage()->cookies()) all.push_back(c->properties());
    ns::Error error;
    if (!ns::KeyedArchiver::archiveRootObject(ns::Value(all), pathForDataFile(), &error))
        ns::log("TDCookieManager: cannot save the cookies: {}", error.description());
}

void TDCookieManager::load() {
    auto storage = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
    storage->deleteAllCookies();
    // An unreadable archive gives no cookies.
    auto stored = ns::KeyedUnarchiver::unarchiveObjectWithFile(pathForDataFile());
    if (stored.isArray())
        for (auto& properties : stored.asArray())
            if (auto cookie = ns::HTTPCookie::cookieWithProperties(properties)) storage->setCookie(cookie);
    ns::UserDefaults::standardUserDefaults()->synchronize();
}

void TDCookieManager::removeAllCookies() {
    ns::HTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
    ns::UserDefaults::standardUserDefaults()->synchronize();
}

void TDCookieManager::clear() {
    // A missing file is no error here.
    (void)ns::FileManager::defaultManager().removeItemAtPath(pathForDataFile());
    removeAllCookies();
}
