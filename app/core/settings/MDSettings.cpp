/*
 * Maps a fixed set of user-default keys to the members of one settings object. load() and save()
 * each walk a key list and ask intEntry, then stringMember, which member a key belongs to, so one
 * loop serves both kinds. The constructor fills in the computed defaults before load() overlays
 * the stored values. Integers are atomics and strings share one mutex, so single properties can be
 * used from any thread, but a group of them is not read or changed as a unit.
 */
#include "core/settings/MDSettings.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/ZQServiceHosts.h"
#include "foundation/Log.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "uikit/Device.h"

namespace {

// Keys in the order load() reads them and save() writes them.
constexpr std::array<const char*, 27> kLoadOrder = {
    SETTINGS_SECURITY_PASSLOCK,
    SETTINGS_SECURITY_PASSCODE,
    SETTINGS_SECURITY_PASSLOCKTYPE,
    SETTINGS_SECURITY_GUESTPASSCODE,
    SETTINGS_BROWSER_HOMEPAGE,
    SETTINGS_BROWSER_USERAGENT,
    SETTINGS_BROWSER_DOWNLOADINGMODE,
    SETTINGS_BROWSER_PRIVATEMODE,
    SETTINGS_BROWSER_AUTHENTICATION,
    SETTINGS_BROWSER_OPTIMIZEMEMORY,
    SETTINGS_DOWNLOADING_ENABLE3G,
    SETTINGS_VIDEOPLAYER_BACKGROUNDVIDEO,
    SETTINGS_FILEMANAGER_GENERATETHUMBNAILS,
    SETTINGS_DOWNLOADING_AUTORENAME,
    SETTINGS_PLAYER_ALBUMCOVERS,
    SETTINGS_PLAYER_ALBUMCOVERSONLINE,
    SETTINGS_PLAYER_LYRICS,
    SETTINGS_GENERAL_DISABLESLEEPONDOWNLOAD,
    SETTINGS_FILEMANAGER_CAPITALIZATIONTYPE,
    SETTINGS_PLAYER_ENABLEIPODIMPORT,
    TAG_CELL_SMARTPLAYLIST_TOP_PLAYED,
    TAG_CELL_SMARTPLAYLIST_TOP_RATED,
    TAG_CELL_SMARTPLAYLIST_RECENTLY_PLAYED,
    TAG_CELL_SMARTPLAYLIST_RECENTLY_ADDED,
    TAG_CELL_ENABLE_COVERFLOW,
    PLAY_VIDEO_IN_BACKGROUND,
    TAG_CELL_ENABLE_SWIPE_GESTURE,
};
// Holds the same 27 keys as kLoadOrder in another sequence. A new persisted key belongs in both
// lists, with both sizes raised, and in intEntry or stringMember; a key that neither lookup knows
// is silently passed over by load() and save().
constexpr std::array<const char*, 27> kSaveOrder = {
    SETTINGS_BROWSER_DOWNLOADINGMODE,
    SETTINGS_BROWSER_PRIVATEMODE,
    SETTINGS_BROWSER_AUTHENTICATION,
    SETTINGS_BROWSER_HOMEPAGE,
    SETTINGS_BROWSER_USERAGENT,
    SETTINGS_BROWSER_OPTIMIZEMEMORY,
    SETTINGS_DOWNLOADING_ENABLE3G,
    SETTINGS_DOWNLOADING_AUTORENAME,
    SETTINGS_SECURITY_PASSLOCK,
    SETTINGS_SECURITY_PASSLOCKTYPE,
    SETTINGS_SECURITY_PASSCODE,
    SETTINGS_SECURITY_GUESTPASSCODE,
    SETTINGS_FILEMANAGER_GENERATETHUMBNAILS,
    SETTINGS_VIDEOPLAYER_BACKGROUNDVIDEO,
    SETTINGS_PLAYER_ALBUMCOVERS,
    SETTINGS_PLAYER_ALBUMCOVERSONLINE,
    SETTINGS_PLAYER_LYRICS,
    SETTINGS_PLAYER_ENABLEIPODIMPORT,
    PLAY_VIDEO_IN_BACKGROUND,
    SETTINGS_GENERAL_DISABLESLEEPONDOWNLOAD,
    SETTINGS_FILEMANAGER_CAPITALIZATIONTYPE,
    TAG_CELL_SMARTPLAYLIST_TOP_PLAYED,
    TAG_CELL_SMARTPLAYLIST_TOP_RATED,
    TAG_CELL_SMARTPLAYLIST_RECENTLY_PLAYED,
    TAG_CELL_SMARTPLAYLIST_RECENTLY_ADDED,
    TAG_CELL_ENABLE_COVERFLOW,
    TAG_CELL_ENABLE_SWIPE_GESTURE,
};

// Guards the installed test below, which is shared by the whole process and not tied to one
// MDSettings object.
std::mutex userAgentTestMutex;
// A function-local static is built on first use, so the test can be installed during static
// initialization of other code.
std::function<bool(const std::string&)>& userAgentTest() {
    static std::function<bool(const std::string&)> test;
    return test;
}

// The names of the browser's user-agent list: the other device type's agent is
// offered, never the device's own.
bool builtInUserAgentName(const std::string& name) {
    // These three names are known on either device type. Beyond them an iPad knows "iPhone" but
    // not "iPad", and other devices the reverse.
    if (name == "Default" || name == "Firefox" || name == "Custom") return true;
    bool pad = ui::Device::currentDevice()->isPad();
    return name == (pad ? "iPhone" : "iPad");
}

// Integer properties that take only a few values.
bool integerInRange(const char* key, std::int64_t v) {
    // The lock type is 0 or 1 and the capitalization type 1 or 2. The other keys take any 32-bit
    // number, switches included, so a stored 5 is accepted for a switch.
    if (std::strcmp(key, SETTINGS_SECURITY_PASSLOCKTYPE) == 0) return v == 0 || v == 1;
    if (std::strcmp(key, SETTINGS_FILEMANAGER_CAPITALIZATIONTYPE) == 0) return v == 1 || v == 2;
    return v >= INT32_MIN && v <= INT32_MAX;
}

} // namespace

// Finds the member behind an integer key, or null for string keys and unknown ones. The table
// holds member pointers, not addresses, so one static table serves any object and the returned
// entry stays valid.
const MDSettings::IntEntry* MDSettings::intEntry(const char* key) {
    static const IntEntry entries[] = {
        {SETTINGS_SECURITY_PASSLOCK, &MDSettings::passwordLock_},
        {SETTINGS_DOWNLOADING_ENABLE3G, &MDSettings::enable3GDownload_},
        {SETTINGS_VIDEOPLAYER_BACKGROUNDVIDEO, &MDSettings::backgroundVideo_},
        {SETTINGS_BROWSER_DOWNLOADINGMODE, &MDSettings::brsDownloadingMode_},
        {SETTINGS_FILEMANAGER_GENERATETHUMBNAILS, &MDSettings::generateThumbnails_},
        {SETTINGS_BROWSER_PRIVATEMODE, &MDSettings::privateBrs_},
        {SETTINGS_BROWSER_AUTHENTICATION, &MDSettings::brsAuthentication_},
        {SETTINGS_SECURITY_PASSLOCKTYPE, &MDSettings::passLockType_},
        {SETTINGS_BROWSER_OPTIMIZEMEMORY, &MDSettings::brsOptimizeMemory_},
        {SETTINGS_DOWNLOADING_AUTORENAME, &MDSettings::autoRenameOnDownload_},
        {SETTINGS_PLAYER_ALBUMCOVERS, &MDSettings::albumCovers_},
        {SETTINGS_PLAYER_ALBUMCOVERSONLINE, &MDSettings::albumCoversOnline_},
        {SETTINGS_PLAYER_LYRICS, &MDSettings::loadLyrics_},
        {SETTINGS_GENERAL_DISABLESLEEPONDOWNLOAD, &MDSettings::disableSleepOnDownload_},
        {SETTINGS_FILEMANAGER_CAPITALIZATIONTYPE, &MDSettings::capitalizationType_},
        {SETTINGS_PLAYER_ENABLEIPODIMPORT, &MDSettings::enableIPodImport_},
        {TAG_CELL_ENABLE_COVERFLOW, &MDSettings::enableCoverflow_},
        {TAG_CELL_ENABLE_SWIPE_GESTURE, &MDSettings::enableSwipeGesture_},
        {PLAY_VIDEO_IN_BACKGROUND, &MDSettings::playVideoInBackground_},
        {TAG_CELL_SMARTPLAYLIST_TOP_PLAYED, &MDSettings::enableTopMostPlayedPlaylists_},
        {TAG_CELL_SMARTPLAYLIST_TOP_RATED, &MDSettings::enableTopMostRatedPlaylists_},
        {TAG_CELL_SMARTPLAYLIST_RECENTLY_PLAYED, &MDSettings::enableRecentlyPlayedPlaylists_},
        {TAG_CELL_SMARTPLAYLIST_RECENTLY_ADDED, &MDSettings::enableRecentlyAddedPlaylists_},
    };
    // Keys are compared by their text, so a key need not be the very constant from the header.
    for (const auto& e : entries)
        if (std::strcmp(e.key, key) == 0) return &e;
    return nullptr;
}

// The counterpart of intEntry for the four string keys. It takes no lock itself: callers must hold
// stringsMutex_ while they read or write through the pointer.
std::string* MDSettings::stringMember(const char* key) {
    if (std::strcmp(key, SETTINGS_BROWSER_HOMEPAGE) == 0) return &homePage_;
    if (std::strcmp(key, SETTINGS_SECURITY_PASSCODE) == 0) return &password_;
    if (std::strcmp(key, SETTINGS_SECURITY_GUESTPASSCODE) == 0) return &guestPassword_;
    if (std::strcmp(key, SETTINGS_BROWSER_USERAGENT) == 0) return &userAgent_;
    return nullptr;
}

// The two string defaults are set first because load() leaves a member alone when its key is not
// stored. The integers already have theirs from the member initializers.
MDSettings::MDSettings() {
    // The page is chosen once, here. After save() has stored it, a later change of S_T_P_T_P no
    // longer moves the home page, as load() takes the stored address.
    homePage_ = initialHomePage();
    userAgent_ = "Default";
    load();
}

ns::Ref<MDSettings> MDSettings::instance() { return ns::Singleton<MDSettings>::get(); }

std::string MDSettings::initialHomePage() {
    return ZQServiceHosts::isMakerServerConfigured() ? defaultHomePage() : "about:blank";
}

std::string MDSettings::defaultHomePage() {
    // S_T_P_T_P is read straight from the user defaults at each call. It is in neither key list,
    // so save() never overwrites what the remote settings put there.
    bool startpage = ns::UserDefaults::standardUserDefaults()->integerForKey(S_T_P_T_P) == 2;
    return ZQServiceHosts::makerServerURL(startpage ? "/Nuvalk/startpage/" : "/Nuvalk/startpager/");
}

// Replaces the test for later lookups; an empty function brings the built-in names back.
void MDSettings::setUserAgentNameTest(std::function<bool(const std::string&)> test) {
    std::lock_guard lock(userAgentTestMutex);
    userAgentTest() = std::move(test);
}

bool MDSettings::isKnownUserAgentName(const std::string& name) {
    std::function<bool(const std::string&)> test;
    {
        std::lock_guard lock(userAgentTestMutex);
        // The test is copied under the lock and called after its release. It may then call
        // setUserAgentNameTest itself, which would deadlock on this non-recursive mutex otherwise.
        test = userAgentTest();
    }
    return test ? test(name) : builtInUserAgentName(name);
}

// Overlays the stored values on the current ones, key by key; one bad value does not stop the rest
// from loading.
void MDSettings::load() {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    for (const char* key : kLoadOrder) {
        ns::Value v = defaults->objectForKey(key);
        // Nothing stored, as on a first launch: the default stays.
        if (v.isNull()) continue;
        if (const IntEntry* e = intEntry(key)) {
            // Numbers, and the numeric texts the platform reads as numbers.
            bool numeric = v.isNumber() || (v.isString() && !v.asString().empty() &&
                                            v.asString().find_first_not_of("+-0123456789 ") == std::string::npos);
            // The text test looks at characters only: "12" and "-1" pass, while "1.5" and "yes" do
            // not. The number read from the text must still pass the range check.
            std::int64_t n = v.asInt();
            // The range check also makes the narrowing to 32 bits below lossless: 4294967297 is
            // refused here and does not turn into 1.
            if (!numeric || !integerInRange(key, n)) {
                ns::log("MDSettings: ignoring the stored value {} of {}", v.description(), key);
                continue;
            }
            (this->*(e->member)) = static_cast<std::int32_t>(n);
        } else if (std::string* s = stringMember(key)) {
            if (!v.isString()) {
                ns::log("MDSettings: ignoring the stored value {} of {}", v.description(), key);
                continue;
            }
            // An unknown agent name is passed over without a log line, so at creation the agent
            // stays "Default". The test runs before the lock is taken, which leaves it free to
            // read string properties of this object.
            if (std::strcmp(key, SETTINGS_BROWSER_USERAGENT) == 0 && !isKnownUserAgentName(v.asString())) continue;
            std::lock_guard lock(stringsMutex_);
            *s = v.asString();
        }
    }
    show();
}

// Takes the properties one after another, not as a snapshot: a setter on another thread may land
// before or after its key is written. Changes that belong together should be finished before this
// call.
void MDSettings::save() {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    // One write for all of them: a first launch saves every key.
    defaults->beginChanges();
    // All writes in this loop fall between beginChanges and endChanges; leaving the loop early by
    // a return would skip the closing call.
    for (const char* key : kSaveOrder) {
        if (const IntEntry* e = intEntry(key)) {
            defaults->setInteger((this->*(e->member)).load(), key);
        } else if (std::string* s = stringMember(key)) {
            std::string value;
            {
                // The string is copied so that the mutex is not held during the calls into the
                // user defaults.
                std::lock_guard lock(stringsMutex_);
                value = *s;
            }
            // A removed key makes the next launch fall back to the default: an empty home page
            // returns as the initial page and an empty agent as "Default", while an empty passcode
            // stays empty.
            if (value.empty())
                defaults->removeObjectForKey(key);
            else
                defaults->setObject(ns::Value(value), key);
        }
    }
    // A failed write is only logged. The object keeps its values, so a later save() tries all keys
    // again.
    if (!defaults->endChanges()) ns::log("MDSettings: the settings could not be written");
    show();
}

// The string getters return a copy made under the lock; a reference would let another thread's
// setter change the text while the caller reads it.
std::string MDSettings::homePage() const {
    std::lock_guard lock(stringsMutex_);
    return homePage_;
}

// Accepts any text without checking that it is an address. An empty one lasts only until the next
// launch.
void MDSettings::setHomePage(std::string value) {
    std::lock_guard lock(stringsMutex_);
    homePage_ = std::move(value);
}

std::string MDSettings::password() const {
    std::lock_guard lock(stringsMutex_);
    return password_;
}

// Stores the text as given and computes no digest, so the caller must pass the finished digest.
// The lock switch is a separate property and does not change with it.
void MDSettings::setPassword(std::string value) {
    std::lock_guard lock(stringsMutex_);
    password_ = std::move(value);
}

std::string MDSettings::guestPassword() const {
    std::lock_guard lock(stringsMutex_);
    return guestPassword_;
}

// Independent of the administrator passcode: setting or emptying one leaves the other as it is.
void MDSettings::setGuestPassword(std::string value) {
    std::lock_guard lock(stringsMutex_);
    guestPassword_ = std::move(value);
}

std::string MDSettings::userAgent() const {
    std::lock_guard lock(stringsMutex_);
    return userAgent_;
}

// The name is not checked here. An unknown one is used and saved, but the next load() passes over
// it and the agent is "Default" again.
void MDSettings::setUserAgent(std::string value) {
    std::lock_guard lock(stringsMutex_);
    userAgent_ = std::move(value);
}
