// Library items over real files and the engine's SQLite store: creation, titles
// and display texts, removal with its groupings, and the file operations.
#include <gtest/gtest.h>

#include "LibraryFixtures.h"
#include "NotificationCounter.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Predicate.h"
#include "foundation/Properties.h"
#include "foundation/Singletons.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "support/RunLoopHelpers.h"

using namespace fixtures;

namespace {
ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

// An HLS copy as the filing leaves it: the playlist next to its system segment folder.
ns::Ref<ZeltoMediaItem> makeHLSCopy(const std::string& folder, const std::string& base) {
    std::string dir = folder.empty() ? docs() : doc(folder);
    std::string segments = ns::strings::appendingPathComponent(dir, base);
    auto row = ZeltoMediaFolder::create(segments);
    row->setIsSystem(true);
    writeFile(ns::strings::appendingPathComponent(segments, "seg0.ts"), 100);
    writeFile(ns::strings::appendingPathComponent(segments, "seg1.ts"), 50);
    std::string rel = (folder.empty() ? "" : folder + "/") + base + ".m3u8";
    return makeItem({.path = rel, .type = ZeltoMediaItem::kVideo, .title = base});
}
} // namespace

TEST(ZeltoMediaItem, CreatedForAFileWithTypePathsSizeAndUnknownTitle) {
    writeFile(doc("Music/Song.MP3"), 100);
    auto item = makeItem({.path = "Music/Song.MP3"});
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->completed());
    EXPECT_EQ(item->type(), "audio");
    EXPECT_TRUE(item->isAudio());
    EXPECT_EQ(item->lowerCaseExtension(), "mp3");
    EXPECT_EQ(item->relativePath(), "/Documents/Music/Song.MP3");
    EXPECT_EQ(item->relativeFolder(), "/Documents/Music");
    EXPECT_EQ(item->path(), doc("Music/Song.MP3"));
    EXPECT_EQ(item->size(), 100u);
    EXPECT_EQ(item->rating(), 0.0f);
    EXPECT_TRUE(item->addedDate());
    ASSERT_TRUE(item->folder());
    EXPECT_EQ(item->folder()->name(), "Music");
    EXPECT_EQ(item->title(), ZeltoMediaUnknownTitleMarker);
    EXPECT_TRUE(item->isTitleUnknown());
    EXPECT_EQ(item->standardTitle(), "");
    EXPECT_EQ(item->normalizedTitle(), "Unknown title");

    // Stored: a new engine over the same store finds it by its path.
    ns::Singletons::resetAll();
    auto again = engine()->itemForPath(doc("Music/Song.MP3"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 100u);
    EXPECT_EQ(again->folder()->name(), "Music");
    EXPECT_TRUE(again->isTitleUnknown());
}

TEST(ZeltoMediaItem, TitlesAndDisplayTexts) {
    auto full = makeItem({.path = "a.mp3", .title = "Song", .album = "Album", .artist = "Band", .singer = "Singer",
                          .year = 1999});
    auto bare = makeItem({.path = "b.mp3", .title = "Bare"});
    auto video = makeItem({.path = "c.mp4", .type = ZeltoMediaItem::kVideo, .title = "Clip"});

    EXPECT_EQ(full->titleAndAlbumAndArtist(), "Song, Band, Album");
    // An unknown album artist still shows its placeholder.
    EXPECT_EQ(bare->titleAndAlbumAndArtist(), "Bare, Unknown artist, Unknown album");
    EXPECT_EQ(full->defaultInfo().value_or("nil"), "Singer, Album, 1999");
    EXPECT_EQ(bare->defaultInfo().value_or("nil"), "Unknown artist, Unknown album");
    EXPECT_FALSE(video->defaultInfo());
    EXPECT_EQ(full->albumAndSinger(), "Album - Singer");
    EXPECT_EQ(full->albumAndArtist(), "Album - Band");
    EXPECT_EQ(full->albumNameAndSinger(), "Album - Singer");
    EXPECT_EQ(full->visualArtistTitle(), "Singer");
    EXPECT_EQ(video->albumNameAndSinger(), "");

    struct Case {
        std::optional<std::string> given;
        std::string stored, standard, normalized;
    } cases[] = {
        {std::nullopt, ZeltoMediaUnknownTitleMarker, "", "Unknown title"},
        {"", ZeltoMediaUnknownTitleMarker, "", "Unknown title"},
        {"  Padded ", "  Padded ", "  Padded ", "  Padded "},
    };
    for (auto& c : cases) {
        bare->setSafeTitle(c.given);
        EXPECT_EQ(bare->title(), c.stored);
        EXPECT_EQ(bare->standardTitle(), c.standard);
        EXPECT_EQ(bare->normalizedTitle(), c.normalized);
    }
    // An empty stored title is unknown too.
    bare->setTitle("");
    EXPECT_TRUE(bare->isTitleUnknown());
    EXPECT_EQ(bare->normalizedTitle(), "Unknown title");

    struct Duration {
        double seconds;
        const char* text;
    } durations[] = {{125.9, "2:05"}, {0, "0:00"}, {59.99, "0:59"}, {3600, "60:00"}, {-4, "0:00"}};
    for (auto& d : durations) {
        full->setDuration(d.seconds);
        EXPECT_EQ(full->durationAsText(), d.text) << d.seconds;
    }
    EXPECT_EQ(full->duration(), 0.0) << "a negative length is stored as 0";
}

TEST(ZeltoMediaItem, MusicLibrarySongHasNoFileAndRefusesFileOperations) {
    auto song = makeIpodSong("Imported", "Album", "Band");
    EXPECT_TRUE(song->isIPOD());
    EXPECT_EQ(song->size(), 0u);
    EXPECT_EQ(song->path().rfind("ipod-library://", 0), 0u);
    EXPECT_FALSE(song->areTagsEditable());
    auto folder = ZeltoMediaFolder::create(doc("Target"));
    ns::Error error;
    EXPECT_FALSE(song->renameTo("x.mp3", &error));
    EXPECT_EQ(error.domain(), "ZeltoMediaItem");
    EXPECT_EQ(error.code(), -1);
    EXPECT_EQ(error.localizedDescription(), "Cannot move item from iPod library");
    error = ns::Error();
    EXPECT_FALSE(song->moveToFolder(folder, &error));
    EXPECT_EQ(error.code(), -1);
    EXPECT_TRUE(song->remove(true));
    EXPECT_TRUE(song->isRemoved());
    EXPECT_TRUE(engine()->audioItems().empty());
}

TEST(ZeltoMediaItem, RemovalTakesEmptyGroupingsAlongAndHappensOnce) {
    auto one = makeItem({.path = "one.mp3", .title = "One", .album = "Shared", .artist = "Band"});
    auto two = makeItem({.path = "two.mp3", .title = "Two", .album = "Shared", .artist = "Band"});
    auto cover = ns::Bytes{0x89, 'P', 'N', 'G'};
    one->setArtworkAndThumb(cover);
    ASSERT_EQ(one->artwork(), cover);
    auto album = one->album();
    ASSERT_EQ(album, two->album());
    support::spin();

    NotificationCounter counter({ZeltoMediaEngineItemsListUpdatedNotification,
                                 ZeltoMediaEngineAlbumsListUpdatedNotification,
                                 ZeltoMediaEngineArtistsListUpdatedNotification});
    EXPECT_TRUE(one->remove(true));
    EXPECT_TRUE(one->isRemoved());
    EXPECT_FALSE(exists(doc("one.mp3")));
    EXPECT_FALSE(album->isDeleted()) << "one of two items gone: the album stays";
    EXPECT_TRUE(one->remove(true)) << "a second removal does nothing";
    ns::Error error;
    EXPECT_TRUE(ns::FileManager::defaultManager().contentsOfDirectoryAtPath(engine()->coversFolder(), &error).empty());

    EXPECT_TRUE(two->remove(false));
    EXPECT_TRUE(exists(doc("two.mp3"))) << "removal from the library alone keeps the file";
    EXPECT_TRUE(engine()->albums().empty());
    EXPECT_TRUE(engine()->artists().empty());
    EXPECT_TRUE(engine()->singers().empty());
    EXPECT_TRUE(engine()->items().empty());
    support::spin();
    EXPECT_EQ(counter.count(ZeltoMediaEngineItemsListUpdatedNotification), 1);
    EXPECT_EQ(counter.count(ZeltoMediaEngineAlbumsListUpdatedNotification), 1);
    EXPECT_EQ(counter.count(ZeltoMediaEngineArtistsListUpdatedNotification), 1);
}

TEST(ZeltoMediaItem, UpdateBracketAnnouncesOnlyChanges) {
    auto item = makeItem({.path = "a.mp3", .title = "A"});
    NotificationCounter counter({ZeltoMediaItemDidUpdateNotification});
    item->beginUpdate();
    item->beginUpdate();
    item->setRating(0.5f);
    item->endUpdate();
    EXPECT_EQ(counter.count(ZeltoMediaItemDidUpdateNotification), 0) << "inner bracket";
    item->endUpdate();
    EXPECT_EQ(counter.count(ZeltoMediaItemDidUpdateNotification), 1);
    engine()->save();
    item->beginUpdate();
    item->endUpdate();
    EXPECT_EQ(counter.count(ZeltoMediaItemDidUpdateNotification), 1) << "nothing changed";
}

TEST(ZeltoMediaItem, RenameMovesTheFileAndKeepsTheItem) {
    auto audio = makeItem({.path = "Music/a.mp3", .title = "Tagged"});
    auto video = makeItem({.path = "Music/clip.mp4", .type = ZeltoMediaItem::kVideo, .title = "clip"});
    audio->setPlaysCount(7);

    ASSERT_TRUE(audio->renameTo("b.mp3"));
    EXPECT_FALSE(exists(doc("Music/a.mp3")));
    EXPECT_TRUE(exists(doc("Music/b.mp3")));
    EXPECT_EQ(audio->relativePath(), "/Documents/Music/b.mp3");
    EXPECT_EQ(audio->title(), "Tagged") << "audio titles come from tags";
    EXPECT_EQ(engine()->itemForPath(doc("Music/b.mp3")), audio);
    EXPECT_FALSE(engine()->itemForPath(doc("Music/a.mp3")));
    EXPECT_EQ(audio->playsCount(), 7u);

    ASSERT_TRUE(video->renameTo("Holiday.MOV"));
    EXPECT_EQ(video->title(), "Holiday") << "video titles follow the file name";
    EXPECT_EQ(video->lowerCaseExtension(), "mov");
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());
}

TEST(ZeltoMediaItem, FailedRenameOrMoveLeavesItemAndDiskAlone) {
    auto item = makeItem({.path = "a.mp3", .title = "A"});
    writeFile(doc("taken.mp3"));
    ns::Error error;
    EXPECT_FALSE(item->renameTo("taken.mp3", &error)) << "never overwrites";
    EXPECT_NE(error.code(), 0);
    EXPECT_EQ(item->relativePath(), "/Documents/a.mp3");
    EXPECT_TRUE(exists(doc("a.mp3")));
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());

    auto folder = ZeltoMediaFolder::create(doc("Box"));
    writeFile(doc("Box/a.mp3"));
    EXPECT_FALSE(item->moveToFolder(folder, &error));
    EXPECT_EQ(item->relativePath(), "/Documents/a.mp3");
    EXPECT_EQ(item->folder(), ZeltoMediaFolder::rootFolder());

    ns::FileManager::defaultManager().removeItemAtPath(doc("a.mp3"));
    error = ns::Error();
    EXPECT_FALSE(item->renameTo("gone.mp3", &error));
    EXPECT_EQ(error.domain(), "NSOSStatusErrorDomain");
    EXPECT_EQ(error.code(), -1);
    EXPECT_EQ(error.localizedDescription(), "Not Found");
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());
}

TEST(ZeltoMediaItem, MoveToFolder) {
    auto item = makeItem({.path = "In/a.mp3", .title = "A"});
    auto own = item->folder();
    EXPECT_TRUE(item->moveToFolder(own)) << "its own folder: nothing moves";
    EXPECT_TRUE(exists(doc("In/a.mp3")));

    auto target = ZeltoMediaFolder::create(doc("Out/Deeper"));
    ASSERT_TRUE(item->moveToFolder(target));
    EXPECT_TRUE(exists(doc("Out/Deeper/a.mp3")));
    EXPECT_EQ(item->relativeFolder(), "/Documents/Out/Deeper");
    EXPECT_EQ(item->folder(), target);
    EXPECT_TRUE(own->mediaItems().empty());
    ASSERT_EQ(target->mediaItems().size(), 1u);
}

TEST(ZeltoMediaItem, HLSCopyCarriesItsSegmentFolder) {
    auto hls = makeHLSCopy("", "a");
    EXPECT_TRUE(hls->isM3U8());
    EXPECT_EQ(hls->size(), 150u) << "the segments' total";
    EXPECT_FALSE(hls->areTagsEditable());

    ASSERT_TRUE(hls->renameTo("b.m3u8"));
    EXPECT_TRUE(exists(doc("b.m3u8")));
    EXPECT_TRUE(isDirectory(doc("b")));
    EXPECT_TRUE(exists(doc("b/seg0.ts")));
    EXPECT_FALSE(exists(doc("a")));
    ASSERT_TRUE(ZeltoMediaFolder::folderForPath(doc("b")));
    EXPECT_FALSE(ZeltoMediaFolder::folderForPath(doc("a")));

    auto target = ZeltoMediaFolder::create(doc("Videos"));
    ASSERT_TRUE(hls->moveToFolder(target));
    EXPECT_TRUE(exists(doc("Videos/b.m3u8")));
    EXPECT_TRUE(exists(doc("Videos/b/seg1.ts")));
    EXPECT_FALSE(exists(doc("b")));
    EXPECT_EQ(target->systemFolders().size(), 1u);
    EXPECT_TRUE(target->folders().empty());

    hls->remove(true);
    EXPECT_FALSE(exists(doc("Videos/b.m3u8")));
    EXPECT_FALSE(exists(doc("Videos/b")));
    EXPECT_TRUE(target->systemFolders().empty());
}

TEST(ZeltoMediaItem, HLSItemLeavesAnUnrelatedFolderOfTheSameNameAlone) {
    // Users' folders "show" and "tv" beside playlists of those names that came without segments.
    for (const char* name : {"show", "tv"}) {
        ZeltoMediaFolder::create(doc(name));
        writeFile(doc(std::string(name) + "/keep.txt"));
    }
    auto show = makeItem({.path = "show.m3u8", .type = ZeltoMediaItem::kVideo, .title = "show"});
    auto tv = makeItem({.path = "tv.m3u8", .type = ZeltoMediaItem::kVideo, .title = "tv"});

    show->remove(true);
    EXPECT_FALSE(exists(doc("show.m3u8")));
    EXPECT_TRUE(exists(doc("show/keep.txt")));
    EXPECT_TRUE(ZeltoMediaFolder::folderForPath(doc("show")));

    ASSERT_TRUE(tv->renameTo("other.m3u8"));
    EXPECT_TRUE(exists(doc("tv/keep.txt")));
    EXPECT_FALSE(exists(doc("other")));
    EXPECT_TRUE(ZeltoMediaFolder::folderForPath(doc("tv")));
}

TEST(ZeltoMediaItem, KeyValueCodingReachesCompanionAndDerivedValues) {
    auto item = makeItem({.path = "Music/a.mp3", .title = "Song", .album = "LP", .artist = "Band"});
    ns::Value v(item);
    EXPECT_EQ(ns::Properties::valueForKeyPath(v, "internal.title").asString(), "Song");
    EXPECT_EQ(ns::Properties::valueForKeyPath(v, "title").asString(), "Song");
    EXPECT_EQ(ns::Properties::valueForKeyPath(v, "internal.album.artist.title").asString(), "Band");
    EXPECT_EQ(ns::Properties::valueForKeyPath(v, "folder_.name").asString(), "Music");
    EXPECT_EQ(ns::Properties::valueForKeyPath(v, "lastPathComponent").asString(), "a.mp3");
    auto p = ns::Predicate::predicateWithFormat("%K == %@ AND isIPOD == NO", {ZeltoMediaItem::titlePropertyName(), "Song"});
    EXPECT_TRUE(p->evaluateWithObject(v));
}

TEST(ZeltoMediaItem, CopyToFolder) {
    auto item = makeItem({.path = "a.mp3", .title = "A"});
    auto target = ZeltoMediaFolder::create(doc("Copies"));
    EXPECT_TRUE(item->copyToFolder(item->folder())) << "its own folder: nothing is copied";
    ASSERT_TRUE(item->copyToFolder(target));
    EXPECT_TRUE(exists(doc("a.mp3")));
    EXPECT_TRUE(exists(doc("Copies/a.mp3")));
    ns::Error error;
    EXPECT_FALSE(item->copyToFolder(target, &error)) << "never overwrites";
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());

    auto hls = makeHLSCopy("", "show");
    ASSERT_TRUE(hls->copyToFolder(target, "show copy.m3u8"));
    EXPECT_TRUE(exists(doc("Copies/show copy.m3u8")));
    EXPECT_TRUE(exists(doc("Copies/show/seg0.ts"))) << "the playlist names its segments by the source's name";
    auto segments = ZeltoMediaFolder::folderForPath(doc("Copies/show"));
    ASSERT_TRUE(segments);
    EXPECT_TRUE(segments->isSystem());

    auto song = makeIpodSong("Imported");
    error = ns::Error();
    EXPECT_FALSE(song->copyToFolder(target, &error));
    EXPECT_EQ(error.localizedDescription(), "Cannot copy item from iPod library");
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());
}

namespace {
class LookupEngine : public ZeltoMediaEngine {
public:
    std::vector<std::vector<std::string>> covers, lyrics;
    std::vector<ns::Ref<ZeltoMediaItem>> askers;
    void queryCover(const std::vector<std::string>& q, const ns::Ref<ZeltoMediaItem>& item) override {
        covers.push_back(q);
        askers.push_back(item);
    }
    void queryLyrics(const std::vector<std::string>& q, const ns::Ref<ZeltoMediaItem>& item) override {
        lyrics.push_back(q);
        askers.push_back(item);
    }
};
} // namespace

TEST(ZeltoMediaItem, OnlineLookupsAskOnlyWhenTheyCanFindSomething) {
    auto e = ZeltoMediaEngine::create<LookupEngine>();
    ns::Singleton<ZeltoMediaEngine>::set(e);
    using Q = std::vector<std::vector<std::string>>;
    auto known = makeItem({.path = "k.mp3", .title = "Song", .album = "LP", .artist = "Band", .singer = "Voice"});
    auto noArtist = makeItem({.path = "n.mp3", .title = "Other", .album = "Loose", .singer = "Voice"});
    auto noAlbum = makeItem({.path = "u.mp3", .title = "Third", .artist = "Band"});
    auto untitled = makeItem({.path = "t.mp3", .album = "LP", .artist = "Band"});
    auto nobody = makeItem({.path = "x.mp3", .title = "Lonely", .album = "Solo"});

    auto ask = [&](const ns::Ref<ZeltoMediaItem>& item) {
        e->covers.clear();
        e->lyrics.clear();
        e->askers.clear();
        item->queryCoverArtIfNeeded();
        item->queryLyricsIfNeeded();
        support::spin();
    };
    ask(known);
    EXPECT_TRUE(e->covers.empty()) << "both switches are off";
    EXPECT_TRUE(e->lyrics.empty());
    e->setEnableCoverArtOnlineLoading(true);
    e->setEnableLyricsLoading(true);

    ask(known);
    EXPECT_EQ(e->covers, (Q{{"Song", "Band", "LP"}}));
    EXPECT_EQ(e->lyrics, (Q{{"Song", "Voice"}}));
    EXPECT_EQ(e->askers, (std::vector<ns::Ref<ZeltoMediaItem>>{known, known})) << "each query names the item that asked";
    ask(noArtist);
    EXPECT_EQ(e->covers, (Q{{"Other", "Voice", "Loose"}})) << "the performer stands in for an unknown album artist";
    EXPECT_TRUE(e->lyrics.empty()) << "no lyrics lookup with an unknown album artist";
    ask(noAlbum);
    EXPECT_EQ(e->covers, (Q{{"Third", "Band"}})) << "an unknown album title is left out";
    ask(untitled);
    EXPECT_TRUE(e->covers.empty());
    EXPECT_TRUE(e->lyrics.empty());
    ask(nobody);
    EXPECT_TRUE(e->covers.empty()) << "neither album artist nor performer known";

    known->setArtworkAndThumb(ns::Bytes{1, 2, 3});
    known->setLyrics("la");
    known->setLegalLyrics("la");
    known->setLegalLyricsURL("http://127.0.0.1/l");
    ask(known);
    EXPECT_TRUE(e->covers.empty()) << "the album has artwork";
    EXPECT_TRUE(e->lyrics.empty()) << "lyrics are all there";
}

TEST(ZeltoMediaItem, FilesThatCannotBeReadAreTitledByTheirNames) {
    // What the filing leaves of an HLS download, a broken song and a broken film.
    writeFile(doc("Videos/Evening News/seg0.ts"), 188);
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nEvening News/seg0.ts\n#EXT-X-ENDLIST\n";
    ns::FileManager::defaultManager().createFileAtPath(doc("Videos/Evening News.m3u8"),
                                                       ns::Bytes(playlist.begin(), playlist.end()));
    writeFile(doc("Music/Broken Song.m4a"), 300);
    writeFile(doc("Videos/Broken Film.mp4"), 300);
    struct Case {
        const char* path;
        const char* title;
    };
    for (const auto& c : std::vector<Case>{{"Videos/Evening News.m3u8", "Evening News"},
                                           {"Music/Broken Song.m4a", "Broken Song"},
                                           {"Videos/Broken Film.mp4", "Broken Film"}}) {
        SCOPED_TRACE(c.path);
        engine()->addItemAtPath(doc(c.path));
        auto item = engine()->itemForPath(doc(c.path));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->normalizedTitle(), c.title);
        EXPECT_FALSE(item->isTitleUnknown());
    }
    // A title given before is not replaced by the name when a later read fails.
    auto tagged = engine()->itemForPath(doc("Videos/Broken Film.mp4"));
    tagged->setTitle("Given");
    tagged->setModificationDate(std::nullopt);
    tagged->syncFromFile();
    EXPECT_EQ(tagged->title(), "Given");
}
