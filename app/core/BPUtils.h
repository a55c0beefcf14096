#pragma once
// Small helpers every part of the application uses: system-version and device
// tests, the container's folders and container-relative paths (no leading slash:
// "Documents/Music/a.mp3"), URL domains, cookie and cache clearing, disk space,
// local notifications, the backup-exclusion mark, the passcode digest, version
// texts as numbers, the per-version statistics and the top-most presented screen.
//
// Every operation may run on any thread except presentedViewController and
// showLocalNotification, which touch the application object.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/Object.h"
#include "foundation/URL.h"
#include "foundation/Value.h"

namespace ui {
class ViewController;
}

// The user default of the launch statistics: "APP_STATS_" and the bundle's short version.
inline constexpr const char* APP_STATS_KEY_PREFIX = "APP_STATS_";

class BPUtils {
public:
    // Compared numerically, component by component, once (the first use after the
    // singletons were reset), so "10.1" counts as at least "8.0".
    static bool isIOS5AndNewer();
    static bool isIOS7AndLater();
    static bool isIOS8AndLater();
    // -1, 0 or 1 as a is older than, equal to or newer than b ("5.1" < "5.1.1" < "10").
    static int compareVersions(const std::string& a, const std::string& b);

    // An http or https address with a host: the only kind fetched from outside input.
    static bool isWebURL(const ns::Ref<ns::URL>& url);
    static bool isWebURL(const std::string& text);

    static std::string documentsFolder();
    static std::string libraryFolder();

    // The path below the application's container folder ("Documents/a.mp3"); "" when
    // the path lies in no container.
    static std::string relativePathFromAbsolutePath(const std::string& path);
    // That relative path in the container of the current run; "" for "".
    static std::string absolutePathFromRelativePath(const std::string& relative);

    // The last two labels of the URL's host; nullopt for a text that is no URL, a URL
    // without host and a host without a dot.
    static std::optional<std::string> domainFromURL(const std::string& url);

    static void clearCookies();
    static void clearURLCache();
    static std::string dumpURLCacheUsage();
    // The exception's text with the call stack (symbols and return addresses)
    // between dashed lines; also written to the log.
    static std::string dumpException(const std::exception& exception);

    static bool isIPad();
    static bool isIphone5();
    static bool isIPod();
    static bool isSimulator();
    // The machine's hardware model name (the system's "hw.model").
    static std::string getCPUModel();
    static bool isOldCPU();

    // Bytes of the file system that holds Documents: total, and available to us.
    static std::int64_t getDiskSpace();
    static std::int64_t getFreeDiskSpace();

    // Schedules a local notification due now; it fires on the next turn of the main
    // run loop. The icon badge is set at once, only for a badge number of 0 or more.
    static void showLocalNotification(const std::string& body, const std::string& alertAction);
    static void showLocalNotification(const std::string& body, const std::string& alertAction, int badgeNumber);

    static bool pathIsFolder(const std::string& path);

    // The backup-exclusion mark; the result tells whether it could be changed.
    static bool iCloudAddSkipAttribute(const std::string& path);
    static bool iCloudRemoveSkipAttribute(const std::string& path);
    static bool iCloudIsSkipAttribute(const std::string& path);
    // The old one-byte form of the mark ("com.apple.MobileBackup").
    static bool iCloudAddSkipAttributeOld(const std::string& path);
    static bool iCloudRemoveSkipAttributeOld(const std::string& path);
    static bool iCloudIsSkipAttributeOld(const std::string& path);

    // The stored form of a passcode (AppPasscodeDigest): a PBKDF2 digest salted
    // with a salt kept in Library and keyed with a secret kept in the keychain
    // (whose key is outside the container), the same text for the same passcode
    // within one installation. "" when the keychain cannot be used.
    static std::string hash(const std::string& passcode);
    // Whether the passcode is the one of a stored digest, of this form or of the
    // older salt-only form; outdated tells the caller to store hash() instead.
    static bool passcodeMatches(const std::string& passcode, const std::string& stored, bool* outdated = nullptr);

    // Whole days between the two dates; -1 when either is missing.
    static int daysDifferenceBetween(const std::optional<ns::Date>& date1, const std::optional<ns::Date>& date2);

    // "APP_STATS_<short version>".
    static std::string applicationStatisticsKey();
    static ns::Value::Dictionary applicationStatistics();
    static void setApplicationStatistics(const ns::Value& statistics);

    // "1.2.3" gives 1.23, "10.2" gives 10.2; 0 for a text without a dot.
    static double versionToDouble(const std::string& version);

    // The end of the chain of screens presented from the first window's root.
    static ns::Ref<ui::ViewController> presentedViewController();

    // The extended attribute that stands for the file URL's excluded-from-backup value.
    static constexpr const char* kExcludedFromBackupAttribute = "com.apple.metadata:com_apple_backup_excludeItem";
    // File in Library that keeps the passcode salt.
    static constexpr const char* kPasscodeSaltFileName = ".passcodesalt";
};
