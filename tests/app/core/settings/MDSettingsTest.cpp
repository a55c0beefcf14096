/*
 * Checks how MDSettings fills its properties from the user defaults when it is created, and what
 * save() writes back. A typical test puts a value in the store or sets it on the object, then lets
 * relaunch() drop the singletons and build a new object from the same store. The integer
 * properties share a table of key, accessors and default, so loops can check them alike. Order
 * matters throughout: a stored value must be in place before instance() builds the object, and a
 * setter's value must be saved before the relaunch.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/settings/MDSettings.h"
#include "core/ZQServiceHosts.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "uikit/Device.h"

namespace {

auto defaults() { return ns::UserDefaults::standardUserDefaults(); }

// A second launch over the same container: fresh singletons, same files.
ns::Ref<MDSettings> relaunch() {
    ns::Singletons::resetAll();
    return MDSettings::instance();
}

// One integer setting: its store key, its accessors and the value expected while the store holds
// nothing for it. The accessors are wrapped in std::function so that methods with different names
// can sit in one table.
struct IntProperty {
    const char* key;
    std::function<std::int32_t(MDSettings&)> get;
    std::function<void(MDSettings&, std::int32_t)> set;
    std::int32_t initial;
};

// Pastes Name after "set", so PasswordLock gives setPasswordLock(). The getter is passed
// separately because its first letter is lower case. The lambdas capture nothing and act on
// whichever object they are handed, so one table serves the objects on both sides of a relaunch.
#define INT_PROPERTY(name, Name, key, initial) \
    IntProperty { key, [](MDSettings& s) { return s.name(); }, [](MDSettings& s, std::int32_t v) { s.set##Name(v); }, initial }

std::vector<IntProperty> intProperties() {
    return {
        INT_PROPERTY(passwordLock, PasswordLock, SETTINGS_SECURITY_PASSLOCK, 0),
        INT_PROPERTY(enable3GDownload, Enable3GDownload, SETTINGS_DOWNLOADING_ENABLE3G, 1),
        INT_PROPERTY(backgroundVideo, BackgroundVideo, SETTINGS_VIDEOPLAYER_BACKGROUNDVIDEO, 0),
        INT_PROPERTY(brsDownloadingMode, BrsDownloadingMode, SETTINGS_BROWSER_DOWNLOADINGMODE, 1),
        INT_PROPERTY(generateThumbnails, GenerateThumbnails, SETTINGS_FILEMANAGER_GENERATETHUMBNAILS, 1),
        INT_PROPERTY(privateBrs, PrivateBrs, SETTINGS_BROWSER_PRIVATEMODE, 0),
        INT_PROPERTY(brsAuthentication, BrsAuthentication, SETTINGS_BROWSER_AUTHENTICATION, 0),
        INT_PROPERTY(passLockType, PassLockType, SETTINGS_SECURITY_PASSLOCKTYPE, 0),
        INT_PROPERTY(brsOptimizeMemory, BrsOptimizeMemory, SETTINGS_BROWSER_OPTIMIZEMEMORY, 1),
        INT_PROPERTY(autoRenameOnDownload, AutoRenameOnDownload, SETTINGS_DOWNLOADING_AUTORENAME, 1),
        INT_PROPERTY(albumCovers, AlbumCovers, SETTINGS_PLAYER_ALBUMCOVERS, 1),
        INT_PROPERTY(albumCoversOnline, AlbumCoversOnline, SETTINGS_PLAYER_ALBUMCOVERSONLINE, 1),
        INT_PROPERTY(loadLyrics, LoadLyrics, SETTINGS_PLAYER_LYRICS, 0),
        INT_PROPERTY(disableSleepOnDownload, DisableSleepOnDownload, SETTINGS_GENERAL_DISABLESLEEPONDOWNLOAD, 1),
        INT_PROPERTY(capitalizationType, CapitalizationType, SETTINGS_FILEMANAGER_CAPITALIZATIONTYPE, 1),
        INT_PROPERTY(enableIPodImport, EnableIPodImport, SETTINGS_PLAYER_ENABLEIPODIMPORT, 0),
        INT_PROPERTY(enableCoverflow, EnableCoverflow, TAG_CELL_ENABLE_COVERFLOW, 0),
        INT_PROPERTY(enableSwipeGesture, EnableSwipeGesture, TAG_CELL_ENABLE_SWIPE_GESTURE, 0),
        INT_PROPERTY(playVideoInBackground, PlayVideoInBackground, PLAY_VIDEO_IN_BACKGROUND, 1),
        INT_PROPERTY(enableTopMostPlayedPlaylists, EnableTopMostPlayedPlaylists, TAG_CELL_SMARTPLAYLIST_TOP_PLAYED, 0),
        INT_PROPERTY(enableTopMostRatedPlaylists, EnableTopMostRatedPlaylists, TAG_CELL_SMARTPLAYLIST_TOP_RATED, 0),
        INT_PROPERTY(enableRecentlyPlayedPlaylists, EnableRecentlyPlayedPlaylists,
                     TAG_CELL_SMARTPLAYLIST_RECENTLY_PLAYED, 0),
        INT_PROPERTY(enableRecentlyAddedPlaylists, EnableRecentlyAddedPlaylists,
                     TAG_CELL_SMARTPLAYLIST_RECENTLY_ADDED, 0),
    };
}

} // namespace

TEST(MDSettings, DefaultsOfAFirstLaunch) {
    auto s = MDSettings::instance();
    // The key is streamed into the message because each failure in this loop would otherwise
    // report the same line.
    for (const auto& p : intProperties()) EXPECT_EQ(p.get(*s), p.initial) << p.key;
    // No maker's server configured: no start page to fail on.
    EXPECT_EQ(s->homePage(), "about:blank");
    EXPECT_EQ(s->userAgent(), "Default");
    EXPECT_EQ(s->password(), "");
    EXPECT_EQ(s->guestPassword(), "");
    EXPECT_EQ(s->isAdmin(), -1);
    EXPECT_EQ(s->showDownloadTips(), 0);
    // Nothing reaches the store before a save.
    EXPECT_TRUE(defaults()->objectForKey(SETTINGS_DOWNLOADING_ENABLE3G).isNull());
}

TEST(MDSettings, HomePageFollowsTheStartPageChoiceAtCreation) {
    // The address goes into the store first because the default home page is built from it. With
    // no start page choice stored yet, the path ends in "startpager/".
    defaults()->setObject(ns::Value("http://127.0.0.1:9"), "ZQMakerServerURL");
    EXPECT_EQ(MDSettings::defaultHomePage(), "http://127.0.0.1:9/Nuvalk/startpager/");
    // The choice must be stored before the first instance() call, which creates the object. With 2
    // the path ends in "startpage/".
    defaults()->setInteger(2, S_T_P_T_P);
    EXPECT_EQ(MDSettings::instance()->homePage(), ZQServiceHosts::makerServerURL("/Nuvalk/startpage/"));
    MDSettings::instance()->save();
    // Once saved, the home page no longer follows the choice.
    defaults()->setInteger(1, S_T_P_T_P);
    // The choice is 1 by now, yet the page saved under 2 comes back: a saved address wins over one
    // worked out from the choice.
    EXPECT_EQ(relaunch()->homePage(), ZQServiceHosts::makerServerURL("/Nuvalk/startpage/"));
}

TEST(MDSettings, EveryPropertyRoundTripsThroughASecondLaunch) {
    auto s = MDSettings::instance();
    auto props = intProperties();
    // Values unlike every default; the two enumerations take their other value.
    auto changed = [](const IntProperty& p) -> std::int32_t {
        if (std::string(p.key) == SETTINGS_SECURITY_PASSLOCKTYPE) return 1;
        // Flipping the default of 1 would give 0, a value that is refused on loading, so the round
        // trip needs 2 here.
        if (std::string(p.key) == SETTINGS_FILEMANAGER_CAPITALIZATIONTYPE) return 2;
        // A default of 0 becomes 1 and a default of 1 becomes 0. A property that was not saved or
        // not loaded would come back as its default and fail the comparison.
        return p.initial == 0 ? 1 : 0;
    };
    // All the setters run before the single save, so two properties sharing a key by mistake would
    // show up when their values differ.
    for (const auto& p : props) p.set(*s, changed(p));
    s->setHomePage("http://127.0.0.1/home");
    s->setPassword("digest-a");
    s->setGuestPassword("digest-b");
    s->setUserAgent("Firefox");
    s->setIsAdmin(1);
    s->save();

    auto t = relaunch();
    // The first object is still held here, so the new one cannot reuse its address. Being
    // different proves that the values below came from the store and not from memory.
    ASSERT_NE(s, t);
    for (const auto& p : props) {
        EXPECT_EQ(p.get(*t), changed(p)) << p.key;
        // The stored kind matters as well as the value: a number written as text could still read
        // back correctly but would fail here.
        EXPECT_TRUE(defaults()->objectForKey(p.key).isInteger()) << p.key;
    }
    EXPECT_EQ(t->homePage(), "http://127.0.0.1/home");
    EXPECT_EQ(t->password(), "digest-a");
    EXPECT_EQ(t->guestPassword(), "digest-b");
    EXPECT_EQ(t->userAgent(), "Firefox");
    // Admin state lasts for one launch only. It was set to 1 before the save, and the new object
    // still starts at -1.
    EXPECT_EQ(t->isAdmin(), -1);
}

TEST(MDSettings, SetterWithoutSaveIsLost) {
    // The default is 0, so a leaked 1 would be visible after the relaunch.
    MDSettings::instance()->setLoadLyrics(1);
    EXPECT_EQ(relaunch()->loadLyrics(), 0);
}

TEST(MDSettings, ClearedPasscodeRemovesItsKey) {
    auto s = MDSettings::instance();
    s->setPassword("digest");
    s->save();
    EXPECT_EQ(defaults()->stringForKey(SETTINGS_SECURITY_PASSCODE), "digest");
    s->setPassword("");
    s->save();
    // Clearing must delete the entry, not store an empty text. The raw object is checked because
    // the getter gives an empty text for a missing passcode too.
    EXPECT_TRUE(defaults()->objectForKey(SETTINGS_SECURITY_PASSCODE).isNull());
    EXPECT_EQ(relaunch()->password(), "");
}

TEST(MDSettings, StoredValuesThatCannotBeTakenKeepTheirDefaults) {
    // Each entry is refused for its own reason: 7 and 0 are outside their enumerations, "yes
    // please" is not a number, an array is the wrong kind, 2 to the power 40 (1099511627776) does
    // not fit in 32 bits, and a home page cannot be a number.
    struct Case {
        const char* key;
        ns::Value stored;
    } cases[] = {
        {SETTINGS_SECURITY_PASSLOCKTYPE, ns::Value(7)},
        {SETTINGS_FILEMANAGER_CAPITALIZATIONTYPE, ns::Value(0)},
        {SETTINGS_DOWNLOADING_ENABLE3G, ns::Value("yes please")},
        {SETTINGS_PLAYER_ALBUMCOVERS, ns::Value::array({1})},
        {SETTINGS_DOWNLOADING_AUTORENAME, ns::Value(std::int64_t(1) << 40)},
        {SETTINGS_BROWSER_HOMEPAGE, ns::Value(12)},
    };
    // All the bad entries are stored together, so this also shows that one of them does not stop
    // the rest from falling back.
    for (const auto& c : cases) defaults()->setObject(c.stored, c.key);
    defaults()->setObject(ns::Value("iPhone"), SETTINGS_BROWSER_USERAGENT); // a phone offers "iPad", not "iPhone"
    auto s = relaunch();
    EXPECT_EQ(s->passLockType(), 0);
    EXPECT_EQ(s->capitalizationType(), 1);
    EXPECT_EQ(s->enable3GDownload(), 1);
    EXPECT_EQ(s->albumCovers(), 1);
    EXPECT_EQ(s->autoRenameOnDownload(), 1);
    EXPECT_EQ(s->homePage(), MDSettings::initialHomePage());
    EXPECT_EQ(s->userAgent(), "Default");
}

TEST(MDSettings, UserAgentNamesDependOnTheDevice) {
    defaults()->setObject(ns::Value("iPad"), SETTINGS_BROWSER_USERAGENT);
    EXPECT_EQ(relaunch()->userAgent(), "iPad");
    // relaunch() would not do here, as it resets the singletons and builds the object in one step.
    // The idiom has to be set between the two, so that the new object meets the same stored "iPad"
    // on a Pad, where it is refused.
    ns::Singletons::resetAll();
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    EXPECT_EQ(MDSettings::instance()->userAgent(), "Default");
    // The browser's own list, once installed, decides.
    ns::Singletons::resetAll();
    MDSettings::setUserAgentNameTest([](const std::string& n) { return n == "iPad"; });
    EXPECT_EQ(MDSettings::instance()->userAgent(), "iPad");
    // The name test belongs to the class and not to one object, so it is taken out again before
    // other tests run.
    MDSettings::setUserAgentNameTest(nullptr);
}

TEST(MDSettings, NumericTextsAreTakenAsThePlatformReadsThem) {
    // The default is 1, so reading 0 proves that the text was converted. Text that is not a
    // number, such as "yes please", leaves the default in place instead.
    defaults()->setObject(ns::Value("0"), SETTINGS_DOWNLOADING_ENABLE3G);
    EXPECT_EQ(relaunch()->enable3GDownload(), 0);
}
