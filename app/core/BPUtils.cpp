#include "core/BPUtils.h"

#include "foundation/ASCII.h"

#include <execinfo.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "core/BPRegexSearch.h"
#include "foundation/Bundle.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/KeyDerivation.h"
#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/Singletons.h"
#include "foundation/URL.h"
#include "foundation/URLCache.h"
#include "foundation/UserDefaults.h"
#include "system/Keychain.h"
#include "system/LocalNotificationCenter.h"
#include "system/SystemInfo.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"

namespace {

// The version flags, taken once per process (per test case: they are reset with
// the other singletons, so a test can set the device's version first).
struct VersionFlags : ns::Object {
    bool ios5 = false, ios7 = false, ios8 = false;
    VersionFlags() {
        const std::string v = ui::Device::currentDevice()->systemVersion();
        ios5 = BPUtils::compareVersions(v, "5.0") >= 0;
        ios7 = BPUtils::compareVersions(v, "7.0") >= 0;
        ios8 = BPUtils::compareVersions(v, "8.0") >= 0;
    }
};

const VersionFlags& versionFlags() {
    static thread_local ns::Ref<VersionFlags> keep;
    keep = ns::Singleton<VersionFlags>::get();
    return *keep;
}

std::string hex(const ns::Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(b.size() * 2);
    for (auto c : b) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

std::mutex saltMutex;

// The per-installation salt: made once, kept in Library; a damaged salt file
// would change every digest, so it is only ever replaced when missing or short.
ns::Bytes passcodeSalt() {
    std::lock_guard lock(saltMutex);
    auto& fm = ns::FileManager::defaultManager();
    const std::string path = BPUtils::libraryFolder() + "/" + BPUtils::kPasscodeSaltFileName;
    if (auto stored = fm.contentsAtPath(path); stored && stored->size() >= 16) return *stored;
    ns::Bytes salt = ns::Random::bytes(32);
    ns::Error error;
    if (!fm.createDirectoryAtPath(BPUtils::libraryFolder(), true, &error))
        ns::log("BPUtils: cannot create {}: {}", BPUtils::libraryFolder(), error.description());
    if (!fm.createFileAtPath(path, salt)) ns::log("BPUtils: cannot store the passcode salt at {}", path);
    else if (!fm.setAttributes(ns::Value::dict({{ns::FilePosixPermissions, 0600}}), path, &error))
        ns::log("BPUtils: cannot make {} private: {}", path, error.description());
    return salt;
}

bool xattrByteIsOne(const std::string& name, const std::string& path) {
    auto v = ns::FileManager::defaultManager().extendedAttribute(name, path);
    return v && v->size() == 1 && (*v)[0] == 1;
}

bool setXattrByte(const std::string& name, const std::string& path, std::uint8_t value) {
    return ns::FileManager::defaultManager().setExtendedAttribute(name, ns::Bytes{value}, path);
}

bool isAtLeast51() { return BPUtils::compareVersions(ui::Device::currentDevice()->systemVersion(), "5.1") >= 0; }

bool setSkip(const std::string& path, bool on) {
    auto& fm = ns::FileManager::defaultManager();
    if (!fm.fileExistsAtPath(path)) return false;
    if (!isAtLeast51()) return setXattrByte(ns::MobileBackupAttribute, path, on ? 1 : 0);
    if (xattrByteIsOne(ns::MobileBackupAttribute, path)) setXattrByte(ns::MobileBackupAttribute, path, 0);
    return setXattrByte(BPUtils::kExcludedFromBackupAttribute, path, on ? 1 : 0);
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// --- versions ---

int BPUtils::compareVersions(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& s) {
        std::vector<long> out;
        std::size_t i = 0;
        while (i <= s.size()) {
            std::size_t dot = s.find('.', i);
            if (dot == std::string::npos) dot = s.size();
            out.push_back(std::strtol(s.substr(i, dot - i).c_str(), nullptr, 10));
            i = dot + 1;
        }
        return out;
    };
    auto pa = parts(a), pb = parts(b);
    std::size_t n = std::max(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
        long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool BPUtils::isIOS5AndNewer() { return versionFlags().ios5; }
bool BPUtils::isIOS7AndLater() { return versionFlags().ios7; }
bool BPUtils::isIOS8AndLater() { return versionFlags().ios8; }

double BPUtils::versionToDouble(const std::string& version) {
    auto first = version.find('.');
    if (first == std::string::npos) return 0;
    std::string digits;
    for (char c : version)
        if (c != '.') digits.push_back(c);
    digits.insert(first, ".");
    return std::strtod(digits.c_str(), nullptr);
}

// --- folders and paths ---

std::string BPUtils::documentsFolder() {
    auto p = ns::SearchPathForDirectoriesInDomains(ns::DocumentDirectory, ns::UserDomainMask, true);
    return p.empty() ? std::string() : p.front();
}

std::string BPUtils::libraryFolder() {
    auto p = ns::SearchPathForDirectoriesInDomains(ns::LibraryDirectory, ns::UserDomainMask, true);
    return p.empty() ? std::string() : p.front();
}

std::string BPUtils::relativePathFromAbsolutePath(const std::string& path) {
    auto m = BPRegexSearch::searchFirst("/Applications?/[^/]+/(.+)", path);
    return m.size() == 2 ? m[1] : std::string();
}

std::string BPUtils::absolutePathFromRelativePath(const std::string& relative) {
    if (relative.empty()) return "";
    auto m = BPRegexSearch::searchFirst("(.+/Applications?/[^/]+)/.+", documentsFolder());
    if (m.size() != 2) return "";
    return m[1] + "/" + relative;
}

std::optional<std::string> BPUtils::domainFromURL(const std::string& url) {
    auto u = ns::URL::URLWithString(url);
    if (!u) return std::nullopt;
    std::string host = u->host();
    if (host.empty()) return std::nullopt;
    auto m = BPRegexSearch::searchFirst(R"(.*?([\w-]+\.[\w-]+)$)", host);
    if (m.size() != 2) return std::nullopt;
    return m[1];
}

// --- caches ---

void BPUtils::clearCookies() {
    auto storage = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
    for (const auto& c : storage->cookies()) storage->deleteCookie(c);
}

void BPUtils::clearURLCache() { ns::URLCache::sharedURLCache()->removeAllCachedResponses(); }

std::string BPUtils::dumpException(const std::exception& exception) {
    void* frames[64];
    int n = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, n);
    std::string text = "--------------------------------\n";
    text += fmt::format("Exception: {}\n", exception.what());
    for (int i = 0; i < n; ++i)
        text += fmt::format("{:<3} {} {}\n", i, symbols ? symbols[i] : "?", frames[i]);
    std::free(symbols);
    text += "--------------------------------";
    ns::logLine(text);
    return text;
}

std::string BPUtils::dumpURLCacheUsage() {
    auto cache = ns::URLCache::sharedURLCache();
    return fmt::format("URLCache disk usage: {} KB of {} KB, memory usage: {} KB of {} KB",
                       cache->currentDiskUsage() >> 10, cache->diskCapacity() >> 10,
                       cache->currentMemoryUsage() >> 10, cache->memoryCapacity() >> 10);
}

// --- device ---

bool BPUtils::isIPad() { return ui::Device::currentDevice()->userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

bool BPUtils::isIphone5() {
    return ui::Device::currentDevice()->userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone &&
           ui::Screen::mainScreen()->bounds().size.height == 568;
}

bool BPUtils::isIPod() { return ui::Device::currentDevice()->model().find("iPod") != std::string::npos; }

bool BPUtils::isSimulator() { return lower(ui::Device::currentDevice()->name()).find("simulator") != std::string::npos; }

std::string BPUtils::getCPUModel() { return sys::SystemInfo::stringForName("hw.model"); }

bool BPUtils::isOldCPU() {
    std::string m = lower(getCPUModel());
    return m == "n45ap" || m == "m68ap" || m == "n72ap" || m == "n82ap";
}

std::int64_t BPUtils::getDiskSpace() {
    struct statvfs s {};
    if (statvfs(documentsFolder().c_str(), &s) != 0) return 0;
    return static_cast<std::int64_t>(s.f_frsize) * static_cast<std::int64_t>(s.f_blocks);
}

std::int64_t BPUtils::getFreeDiskSpace() {
    struct statvfs s {};
    if (statvfs(documentsFolder().c_str(), &s) != 0) return 0;
    return static_cast<std::int64_t>(s.f_frsize) * static_cast<std::int64_t>(s.f_bavail);
}

// --- notifications ---

void BPUtils::showLocalNotification(const std::string& body, const std::string& alertAction) {
    showLocalNotification(body, alertAction, -1);
}

void BPUtils::showLocalNotification(const std::string& body, const std::string& alertAction, int badgeNumber) {
    auto app = ui::Application::sharedApplication();
    auto n = ns::make<ui::LocalNotification>();
    n->setFireDate(ns::Date::now());
    n->setAlertBody(body);
    n->setAlertAction(alertAction);
    n->setSoundName(ui::LocalNotification::DefaultSoundName);
    n->setUserInfo(ns::Value::dict({{"someKey", "someValue"}}));
    if (badgeNumber >= 0) {
        n->setApplicationIconBadgeNumber(badgeNumber);
        app->setApplicationIconBadgeNumber(badgeNumber);
    }
    // The center fires it on the main run loop; the application alone would only list it.
    sys::LocalNotificationCenter::defaultCenter()->scheduleLocalNotification(n);
}

// --- files ---

bool BPUtils::pathIsFolder(const std::string& path) {
    auto attrs = ns::FileManager::defaultManager().attributesOfItemAtPath(path);
    return attrs[ns::FileType].asString() == ns::FileTypeDirectory;
}

bool BPUtils::iCloudAddSkipAttribute(const std::string& path) { return setSkip(path, true); }
bool BPUtils::iCloudRemoveSkipAttribute(const std::string& path) { return setSkip(path, false); }

bool BPUtils::iCloudIsSkipAttribute(const std::string& path) {
    if (!isAtLeast51()) return iCloudIsSkipAttributeOld(path);
    return xattrByteIsOne(kExcludedFromBackupAttribute, path);
}

bool BPUtils::iCloudAddSkipAttributeOld(const std::string& path) {
    return setXattrByte(ns::MobileBackupAttribute, path, 1);
}
bool BPUtils::iCloudRemoveSkipAttributeOld(const std::string& path) {
    return setXattrByte(ns::MobileBackupAttribute, path, 0);
}
bool BPUtils::iCloudIsSkipAttributeOld(const std::string& path) {
    return xattrByteIsOne(ns::MobileBackupAttribute, path);
}

// --- passcode digest ---

namespace {

constexpr const char* kSaltOnlyPrefix = "pbkdf2-sha256$";
constexpr const char* kKeyedPrefix = "pbkdf2-sha256-keyed$";
constexpr const char* kSecretService = "TrovanePasscode";
constexpr const char* kSecretAccount = "digest key";

// The secret every digest is keyed with, in the keychain, whose own key is kept
// outside the container: a copy of the container holds the salt and the digests
// but cannot test a single code. Made at the first need; nullopt when the
// keychain cannot be read (then no new one is made, or the stored digests would
// never match again once it can).
std::optional<ns::Bytes> passcodeSecret() {
    auto keychain = sys::Keychain::defaultKeychain();
    ns::Error error;
    if (auto stored = keychain->passwordData(kSecretService, kSecretAccount, &error); stored && stored->size() >= 16)
        return stored;
    if (error.code() != sys::Keychain::ItemNotFound && error.code() != 0) {
        ns::log("BPUtils: the passcode key cannot be read ({})", error.localizedDescription());
        return std::nullopt;
    }
    ns::Bytes secret = ns::Random::bytes(32);
    if (!keychain->setPassword(kSecretService, kSecretAccount, secret, &error)) {
        ns::log("BPUtils: the passcode key cannot be stored ({})", error.localizedDescription());
        return std::nullopt;
    }
    return secret;
}

std::string saltOnlyDigest(const std::string& passcode, unsigned iterations) {
    auto key = ns::KeyDerivation::PBKDF2(passcode, passcodeSalt(), iterations, 32);
    if (!key) return "";
    return fmt::format("{}{}${}", kSaltOnlyPrefix, iterations, hex(*key));
}

std::string keyedDigest(const std::string& passcode, unsigned iterations) {
    auto secret = passcodeSecret();
    if (!secret) return "";
    ns::Bytes salt = passcodeSalt();
    salt.insert(salt.end(), secret->begin(), secret->end());
    auto key = ns::KeyDerivation::PBKDF2(passcode, salt, iterations, 32);
    if (!key) return "";
    return fmt::format("{}{}${}", kKeyedPrefix, iterations, hex(*key));
}

// The iteration count of a stored digest after its prefix; 0 when malformed.
unsigned iterationsOf(const std::string& stored, const std::string& prefix) {
    if (stored.compare(0, prefix.size(), prefix) != 0) return 0;
    auto end = stored.find('$', prefix.size());
    if (end == std::string::npos || end == prefix.size() || end - prefix.size() > 9) return 0;
    unsigned n = 0;
    for (std::size_t i = prefix.size(); i < end; ++i) {
        if (stored[i] < '0' || stored[i] > '9') return 0;
        n = n * 10 + unsigned(stored[i] - '0');
    }
    return n <= 10'000'000 ? n : 0;
}

bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

std::string BPUtils::hash(const std::string& passcode) {
    return keyedDigest(passcode, ns::KeyDerivation::kDefaultIterations);
}

bool BPUtils::passcodeMatches(const std::string& passcode, const std::string& stored, bool* outdated) {
    if (outdated) *outdated = false;
    if (stored.empty()) return false;
    if (unsigned n = iterationsOf(stored, kKeyedPrefix)) {
        std::string digest = keyedDigest(passcode, n);
        return !digest.empty() && sameText(digest, stored);
    }
    // A digest of an older version, keyed by the salt alone: it still opens the
    // lock, and the caller then stores the keyed form in its place.
    if (unsigned n = iterationsOf(stored, kSaltOnlyPrefix)) {
        std::string digest = saltOnlyDigest(passcode, n);
        bool same = !digest.empty() && sameText(digest, stored);
        if (same && outdated) *outdated = true;
        return same;
    }
    return false;
}

// --- dates and statistics ---

int BPUtils::daysDifferenceBetween(const std::optional<ns::Date>& date1, const std::optional<ns::Date>& date2) {
    if (!date1 || !date2) return -1;
    auto days = [](const ns::Date& d) {
        return static_cast<std::int64_t>(static_cast<std::uint32_t>(d.timeIntervalSince1970()) / 86400u);
    };
    return static_cast<int>(std::llabs(days(*date1) - days(*date2)));
}

std::string BPUtils::applicationStatisticsKey() {
    return std::string(APP_STATS_KEY_PREFIX) + ns::Bundle::mainBundle()->shortVersion();
}

ns::Value::Dictionary BPUtils::applicationStatistics() {
    return ns::UserDefaults::standardUserDefaults()->dictionaryForKey(applicationStatisticsKey());
}

void BPUtils::setApplicationStatistics(const ns::Value& statistics) {
    if (!statistics.isDict()) return;
    ns::UserDefaults::standardUserDefaults()->setObject(statistics, applicationStatisticsKey());
}

// --- screens ---

ns::Ref<ui::ViewController> BPUtils::presentedViewController() {
    auto windows = ui::Application::sharedApplication()->windows();
    if (windows.empty()) return nullptr;
    ns::Ref<ui::ViewController> vc = windows.front()->rootViewController();
    while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
    return vc;
}

bool BPUtils::isWebURL(const ns::Ref<ns::URL>& url) {
    if (!url || !url->hasAuthority() || url->host().empty()) return false;
    std::string scheme = ns::ascii::lowercased(url->scheme());
    return scheme == "http" || scheme == "https";
}

bool BPUtils::isWebURL(const std::string& text) { return isWebURL(ns::URL::URLWithString(text)); }
