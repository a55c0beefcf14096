// The device's music library in the media library, filled from a folder of
// real MP3 files: the first import, following a change, the change test over
// the stamp files, switching the import off, and the offer to update.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/Date.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "media/MediaLibrary.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "system/SystemInfo.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace fs = std::filesystem;
namespace t = ui::testing;

namespace {

ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

bool runUpdate() {
    engine()->updateLibrary();
    return support::runUntil([] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }, 60);
}

std::vector<ns::Ref<ZeltoMediaItem>> songs() {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (auto& item : engine()->items())
        if (item->isIPOD()) out.push_back(item);
    return out;
}

std::set<std::string> songTitles() {
    std::set<std::string> out;
    for (auto& s : songs()) out.insert(s->title());
    return out;
}

bool exists(const std::string& p) { return ns::FileManager::defaultManager().fileExistsAtPath(p); }

class IpodImport : public ::testing::Test {
protected:
    void SetUp() override {
        TROVANE_REQUIRE_FFMPEG();
        window = t::showWindow(ns::make<ui::ViewController>());
        music = (fs::temp_directory_path() / ("music-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                    .string();
        fs::remove_all(music);
        fs::create_directories(music);
        addSong("one.mp3", "First", "Album A");
        addSong("two.mp3", "Second", "Album A");
        av::MediaLibrary::defaultMediaLibrary()->setFolder(music);
        engine()->setIncludeItemsFromIpodLibrary(true);
        t::settle();
    }
    void TearDown() override {
        if (!music.empty()) fs::remove_all(music);
    }

    void addSong(const std::string& name, const std::string& title, const std::string& album) {
        support::media::Tags tags;
        tags.title = title;
        tags.artist = "Singer";
        tags.album = album;
        ASSERT_FALSE(support::media::makeMP3(music, name, 1, tags).empty());
    }

    ns::Ref<ui::Window> window;
    std::string music;
};

} // namespace

TEST_F(IpodImport, TheFirstImportTakesEverySongAndStampsTheLibrary) {
    EXPECT_TRUE(engine()->ipodLibraryHasChanges());
    EXPECT_EQ(engine()->iPodLibraryFilesCount(), 2u);
    ASSERT_TRUE(runUpdate());
    auto list = songs();
    ASSERT_EQ(list.size(), 2u);
    for (auto& song : list) {
        EXPECT_TRUE(ns::strings::hasPrefix(song->relativePath(), "ipod-library://"));
        EXPECT_EQ(song->path(), song->relativePath());
        EXPECT_EQ(song->type(), "audio");
        EXPECT_FALSE(song->folder());
        EXPECT_TRUE(song->completed());
        ASSERT_TRUE(song->album());
        EXPECT_EQ(song->album()->title(), "Album A");
        EXPECT_GT(song->internal()->duration(), 0.5);
    }
    EXPECT_EQ(songTitles(), (std::set<std::string>{"First", "Second"}));
    EXPECT_TRUE(exists(engine()->mediaLibraryMoficicationDateURL()));
    EXPECT_TRUE(exists(engine()->mediaLibraryMoficicationCountURL()));
    EXPECT_FALSE(engine()->ipodLibraryHasChanges());

    // Nothing to do on disk or in the music library: the update still ends
    // through one empty operation, whose run stamps the library again.
    fs::remove(engine()->mediaLibraryMoficicationDateURL());
    fs::remove(engine()->mediaLibraryMoficicationCountURL());
    ASSERT_TRUE(runUpdate());
    EXPECT_TRUE(exists(engine()->mediaLibraryMoficicationDateURL()));
    EXPECT_TRUE(exists(engine()->mediaLibraryMoficicationCountURL()));
    EXPECT_EQ(songs().size(), 2u);
}

TEST_F(IpodImport, AChangeOfTheSongsIsFollowedEvenWhenTheirNumberStays) {
    ASSERT_TRUE(runUpdate());
    ASSERT_EQ(songs().size(), 2u);
    fs::remove(fs::path(music) / "two.mp3");
    addSong("three.mp3", "Third", "Album B");
    av::MediaLibrary::defaultMediaLibrary()->reload();
    // The same number of songs, but a newer modification date: changed.
    EXPECT_EQ(engine()->iPodLibraryFilesCount(), 2u);
    EXPECT_TRUE(engine()->ipodLibraryHasChanges());
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(songTitles(), (std::set<std::string>{"First", "Third"}));
    EXPECT_FALSE(engine()->ipodLibraryHasChanges());
}

TEST_F(IpodImport, StampsThatDoNotMatchOrCannotBeReadMeanAChange) {
    ASSERT_TRUE(runUpdate());
    auto e = engine();
    std::string countPath = e->mediaLibraryMoficicationCountURL(), datePath = e->mediaLibraryMoficicationDateURL();
    auto date = av::MediaLibrary::defaultMediaLibrary()->lastModifiedDate();
    ASSERT_TRUE(date);
    auto writeStamps = [&](const ns::Value& count, const ns::Value& stamp) {
        fs::remove(countPath);
        fs::remove(datePath);
        if (!count.isNull()) {
            ASSERT_TRUE(ns::KeyedArchiver::archiveRootObject(count, countPath));
        }
        if (!stamp.isNull()) {
            ASSERT_TRUE(ns::KeyedArchiver::archiveRootObject(stamp, datePath));
        }
    };
    struct Case {
        const char* what;
        ns::Value count, date;
        bool considerCount, changed, countKept, dateKept;
    };
    const ns::Value now(*date), older(date->byAdding(-60)), two(std::int64_t(2));
    const Case cases[] = {
        {"both match", two, now, true, false, true, true},
        {"a count of 0 never matches", ns::Value(std::int64_t(0)), now, true, true, true, true},
        {"another count", ns::Value(std::int64_t(5)), now, true, true, true, true},
        {"another count, date only", ns::Value(std::int64_t(5)), now, false, false, true, true},
        {"a count that is no number", ns::Value("two"), now, true, true, false, true},
        {"another date", two, older, true, true, true, true},
        {"no date", two, ns::Value(), true, true, true, false},
        {"a date that is no date", two, ns::Value("yesterday"), true, true, true, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeStamps(c.count, c.date);
        EXPECT_EQ(e->_ipodLibraryHasChanges(c.considerCount), c.changed);
        EXPECT_EQ(exists(countPath), c.countKept);
        EXPECT_EQ(exists(datePath), c.dateKept);
    }
    // Without the import there is nothing to compare.
    e->setIncludeItemsFromIpodLibrary(false);
    EXPECT_FALSE(e->ipodLibraryHasChanges());
}

TEST_F(IpodImport, SwitchingTheImportOffRemovesTheSongsAndTheStamps) {
    ASSERT_TRUE(runUpdate());
    ASSERT_EQ(songs().size(), 2u);
    engine()->setIncludeItemsFromIpodLibrary(false);
    ASSERT_TRUE(runUpdate());
    EXPECT_TRUE(songs().empty());
    EXPECT_FALSE(exists(engine()->mediaLibraryMoficicationDateURL()));
    EXPECT_FALSE(exists(engine()->mediaLibraryMoficicationCountURL()));
    EXPECT_TRUE(engine()->albums().empty());
}

TEST_F(IpodImport, TheOfferToUpdateIsSilencedByLaterOnly) {
    ASSERT_TRUE(runUpdate());
    addSong("three.mp3", "Third", "Album B");
    av::MediaLibrary::defaultMediaLibrary()->reload();
    ASSERT_TRUE(engine()->ipodLibraryHasChanges());

    engine()->chekIpodChanges();
    ASSERT_TRUE(t::tap("Update"));
    ASSERT_TRUE(support::runUntil([] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }, 60));
    EXPECT_EQ(songs().size(), 3u);
    EXPECT_FALSE(ns::UserDefaults::standardUserDefaults()->boolForKey("ZeltoMediaIpodChangedAlertShown"));

    addSong("four.mp3", "Fourth", "Album B");
    av::MediaLibrary::defaultMediaLibrary()->reload();
    engine()->chekIpodChanges();
    ASSERT_TRUE(t::tap("Later"));
    EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->boolForKey("ZeltoMediaIpodChangedAlertShown"));
    engine()->chekIpodChanges();
    EXPECT_FALSE(t::tap("Later"));
    EXPECT_EQ(songs().size(), 3u);
}

TEST_F(IpodImport, AForcedUpdateOfALargeChangedLibraryAsksFirst) {
    // A small library: the forced update starts at once and compares by date only.
    EXPECT_TRUE(engine()->updateLibraryForcebly());
    EXPECT_TRUE(engine()->ignoreIpodItemsCountWhileCheckingIpodChanges());
    ASSERT_TRUE(support::runUntil([] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }, 60));
    EXPECT_FALSE(engine()->ignoreIpodItemsCountWhileCheckingIpodChanges());
    EXPECT_EQ(songs().size(), 2u);

    for (int i = 0; i < 200; ++i)
        fs::copy_file(fs::path(music) / "one.mp3", fs::path(music) / ("copy " + std::to_string(i) + ".mp3"));
    av::MediaLibrary::defaultMediaLibrary()->reload();
    int cancelled = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoMediaEngineDidCancelIPodUpdate, ns::Value(), [&](const ns::Notification&) { ++cancelled; });
    EXPECT_TRUE(engine()->updateLibraryForcebly());
    EXPECT_FALSE(engine()->isScanning());
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(engine()->isScanning());
    EXPECT_EQ(songs().size(), 2u);

    EXPECT_TRUE(engine()->updateLibraryForcebly());
    ASSERT_TRUE(t::tap("OK"));
    ASSERT_TRUE(support::runUntil([] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }, 120));
    EXPECT_EQ(songs().size(), 202u);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(IpodPlatform, OnlyTheOldestDevicesCountAsOld) {
    const std::pair<const char*, bool> cases[] = {{"iPhone2,1", true}, {"iPod3,1", true}, {"iPhone1,1", true},
                                                  {"iPhone3,1", false}, {"iPad2,1", false}, {"iPhone2,1 ", false}};
    for (auto& [machine, old] : cases) {
        SCOPED_TRACE(machine);
        sys::SystemInfo::setStringForName("hw.machine", machine);
        EXPECT_EQ(ZeltoMediaEngine::platform(), machine);
        EXPECT_EQ(ZeltoMediaEngine::is3GSOrLower(), old);
    }
}
