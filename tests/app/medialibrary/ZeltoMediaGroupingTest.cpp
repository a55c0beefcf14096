// Albums, album artists and performers: the engine's finders, the orderings of
// their lists, artwork through the items, and removal with the list notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "LibraryFixtures.h"
#include "TagFixtures.h"
#include "NotificationCounter.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaEngineBaseOperation.h"
#include "medialibrary/ZeltoMediaGroupingObject+RunLookup.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "foundation/FileManager.h"
#include "uikit/Bitmap.h"
#include "uikit/Image.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

using namespace fixtures;

namespace {
ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

// Works for albums, items and performers alike, since each has a title, and keeps the order of the
// list so that sorting can be compared directly.
template <class T> std::vector<std::string> titles(const std::vector<ns::Ref<T>>& v) {
    std::vector<std::string> out;
    for (auto& o : v) out.push_back(o->title());
    return out;
}

// The title kept for groupings and items that were made without one. What is shown instead, such
// as "Unknown album", comes from normalizedTitle.
const std::string kMarker = ZeltoMediaUnknownTitleMarker;

std::vector<std::string> listNotifications() {
    return {ZeltoMediaEngineItemsListUpdatedNotification, ZeltoMediaEngineAlbumsListUpdatedNotification,
            ZeltoMediaEngineArtistsListUpdatedNotification};
}
} // namespace

TEST(ZeltoMediaGrouping, FindersTrimAndMatchExactly) {
    auto e = engine();
    // Spaces and the newline around a title are removed before it is matched or stored, so the
    // spellings that follow lead to this one object.
    auto band = e->findOrCreateArtistWithTitle("  Band \n");
    ASSERT_TRUE(band);
    EXPECT_EQ(band->title(), "Band");
    EXPECT_EQ(e->findOrCreateArtistWithTitle("Band"), band);
    EXPECT_EQ(e->findArtistWithTitle(" Band"), band);
    auto lower = e->findOrCreateArtistWithTitle("band");
    EXPECT_NE(lower, band) << "letter case makes another album artist";
    EXPECT_EQ(e->artistWithName("Band"), band);
    EXPECT_FALSE(e->artistWithName(" Band")) << "artistWithName does not trim";
    EXPECT_FALSE(e->findArtistWithTitle("Nobody"));

    // No title, an empty one and one of spaces alone all mean the same unknown performer. The
    // count of one at the end shows that none of them made a second row.
    auto unknown = e->findOrCreateSingerWithTitle(std::nullopt);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->title(), kMarker);
    EXPECT_TRUE(unknown->isTitleUnknown());
    EXPECT_EQ(unknown->normalizedTitle(), "Unknown artist");
    EXPECT_EQ(e->findOrCreateSingerWithTitle(""), unknown);
    EXPECT_EQ(e->findOrCreateSingerWithTitle("   "), unknown);
    EXPECT_EQ(e->singers().size(), 1u);

    // An album is identified by title, year and album artist together; changing any one of the
    // three gives another album.
    auto y1999 = e->findOrCreateAlbumWithTitle("Same", 1999, band);
    auto y2001 = e->findOrCreateAlbumWithTitle("Same", 2001, band);
    EXPECT_NE(y1999, y2001);
    EXPECT_EQ(e->findOrCreateAlbumWithTitle("Same ", 1999, band), y1999);
    // A missing year does not stand for any year. The 1999 and 2001 albums exist by now, but
    // neither matches.
    EXPECT_FALSE(e->findAlbumWithTitle("Same", std::nullopt, band));
    auto noYear = e->findOrCreateAlbumWithTitle("Same", std::nullopt, band);
    EXPECT_NE(noYear, y1999);
    EXPECT_NE(noYear, y2001);
    // A missing year is kept as 0, so no year and year 0 are the same thing to the finders.
    EXPECT_EQ(noYear->year(), 0u);
    EXPECT_FALSE(e->findAlbumWithTitle("Same", 1999, lower)) << "another album artist";
    auto blank = e->findOrCreateAlbumWithTitle(std::nullopt, 0, band);
    EXPECT_EQ(blank->normalizedTitle(), "Unknown album");
    EXPECT_EQ(blank->artist(), band);
}

TEST(ZeltoMediaGrouping, ListOrders) {
    auto e = engine();
    makeItem({.path = "1.mp3", .title = "Zulu", .album = "Same", .artist = "Band", .singer = "B", .year = 2001});
    makeItem({.path = "2.mp3", .title = "alpha", .album = "Same", .artist = "Band", .singer = "A", .year = 1999});
    // Without a title, album or performer this item tests the fallbacks: the marker stands in for
    // title and album, and the album artist for the performer.
    makeItem({.path = "3.mp3", .album = std::nullopt, .artist = "Band"});
    makeItem({.path = "4.mp3", .title = "Mike", .album = "Early", .artist = "Band", .singer = "A"});
    auto band = e->artistWithName("Band");
    ASSERT_TRUE(band);

    auto albums = band->albums();
    ASSERT_EQ(albums.size(), 4u);
    // The unknown album comes last instead of being sorted by the marker's characters.
    EXPECT_EQ(titles(albums), (std::vector<std::string>{"Early", "Same", "Same", kMarker}));
    EXPECT_EQ(albums[1]->year(), 1999u) << "the older of two equal titles first";
    EXPECT_EQ(albums[2]->year(), 2001u);
    // Case is ignored, so "alpha" comes first; by bytes it would follow "Zulu". The untitled track
    // goes to the end.
    EXPECT_EQ(titles(band->items()), (std::vector<std::string>{"alpha", "Mike", "Zulu", kMarker}));
    auto singers = band->singers();
    // "A", "B" and "Band", the last one coming from the track that named no performer.
    ASSERT_EQ(singers.size(), 3u);
    EXPECT_EQ(singers.back()->title(), "Band") << "a track without performer falls back to the album artist";

    auto a = e->findOrCreateSingerWithTitle("A");
    EXPECT_EQ(titles(a->songs()), (std::vector<std::string>{"alpha", "Mike"}));
    // "A" performs on 2.mp3 and 4.mp3, so of the two albums called "Same" only the one from 1999
    // belongs here; the 2001 one has "B" alone.
    EXPECT_EQ(titles(a->albums(false)), (std::vector<std::string>{"Early", "Same"}));
    EXPECT_EQ(a->albums(true).size(), 2u);
}

TEST(ZeltoMediaGrouping, AlbumItemsByTrackThenTitle) {
    makeItem({.path = "t2.mp3", .title = "Two", .album = "LP", .artist = "Band", .track = 2});
    makeItem({.path = "t1.mp3", .title = "One", .album = "LP", .artist = "Band", .track = 1});
    makeItem({.path = "t0.mp3", .title = "None", .album = "LP", .artist = "Band"});
    makeItem({.path = "t1b.mp3", .album = "LP", .artist = "Band", .track = 1});
    // No year was given to the items, so their album is found under year 0.
    auto album = engine()->findAlbumWithTitle("LP", 0, engine()->artistWithName("Band"));
    ASSERT_TRUE(album);
    // The track number decides first, and a missing one counts below 1, so "None" leads. Two items
    // share track 1, and there the marker comes before "One": this order does not push unknown
    // titles to the end as the title lists do.
    EXPECT_EQ(titles(album->items()), (std::vector<std::string>{"None", kMarker, "One", "Two"}));
}

TEST(ZeltoMediaGrouping, ArtworkLivesInTheItems) {
    auto first = makeItem({.path = "a.mp3", .title = "A", .album = "LP", .artist = "Band"});
    auto album = first->album();
    EXPECT_TRUE(album->artwork().empty());
    // The picture is deliberately not square, so the 110 by 110 thumbnail below shows that the
    // size is fixed and does not follow the picture's proportions.
    auto bitmap = ui::Bitmap::create(300, 200);
    bitmap->markDirty();
    ns::Bytes cover = ui::PNGRepresentation(ui::Image::imageWithCGImage(bitmap, 1));
    // Setting artwork on the album passes it to the items, and the album reads it back through
    // them, so both must return the same bytes.
    album->setArtwork(cover);
    EXPECT_EQ(first->artwork(), cover) << "kept exactly as given";
    EXPECT_EQ(album->artwork(), cover);
    auto thumb = ui::Image::imageWithData(album->artworkThumb());
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size().width, 110);
    EXPECT_EQ(thumb->size().height, 110);
    // The item's artwork name is remembered here, because setting artwork again has to reuse it.
    std::string name = first->internal()->artwork();
    album->setArtwork(cover);
    EXPECT_EQ(first->internal()->artwork(), name) << "the name stays for later changes";
    EXPECT_FALSE(album->artworkForCoverArt().empty());

    // A new member of the album takes its artwork.
    auto second = makeItem({.path = "b.mp3", .title = "B", .album = "LP", .artist = "Band"});
    EXPECT_EQ(second->album(), album);
    EXPECT_EQ(second->artwork(), cover);
    EXPECT_NE(second->internal()->artwork(), first->internal()->artwork()) << "each item has its own file";
    // Empty data removes the artwork. Both cover folders must be empty afterwards, so the files of
    // the two items are deleted and not merely forgotten.
    album->setArtwork({});
    EXPECT_TRUE(first->artwork().empty());
    EXPECT_TRUE(first->artworkThumb().empty());
    EXPECT_TRUE(album->artwork().empty());
    ns::Error error;
    auto& fm = ns::FileManager::defaultManager();
    EXPECT_TRUE(fm.contentsOfDirectoryAtPath(engine()->coversFolder(), &error).empty());
    EXPECT_TRUE(fm.contentsOfDirectoryAtPath(engine()->jpgCoversFolder(), &error).empty());

    // Data that is no picture is stored, but makes no thumbnail.
    first->setArtworkAndThumb(ns::Bytes{1, 2, 3});
    EXPECT_FALSE(first->artwork().empty());
    EXPECT_TRUE(first->artworkThumb().empty());
}

TEST(ZeltoMediaGrouping, MusicLibraryMembership) {
    auto own = makeItem({.path = "own.mp3", .title = "Own", .album = "Mixed", .artist = "Band"});
    auto song = makeIpodSong("Imported", "Mixed", "Band");
    auto onlySong = makeIpodSong("Solo", "Pod", "Band");
    auto mixed = own->album();
    // The file and the library song name the same album and album artist, so they share one album
    // object. That makes it the mixed case for the checks that follow.
    ASSERT_EQ(mixed, song->album());
    EXPECT_TRUE(mixed->containsIPODItems());
    EXPECT_FALSE(mixed->containsOnlyIPODItems());
    EXPECT_TRUE(onlySong->album()->containsOnlyIPODItems());
    EXPECT_EQ(mixed->notIpodItems().size(), 1u);
    EXPECT_EQ(mixed->ipodItems().size(), 1u);
    // One item of the app's own is enough to make an album's tags editable; an album of library
    // songs alone is not.
    EXPECT_TRUE(mixed->areTagsEditable());
    EXPECT_FALSE(onlySong->album()->areTagsEditable());
    auto band = mixed->artist();
    EXPECT_TRUE(band->containsIPODItems());
    EXPECT_FALSE(band->containsOnlyIPODItems());

    // The argument asks for the files to be deleted too, and own.mp3 is gone afterwards. Library
    // songs are passed over, which is why the album and the artist still have content and stay.
    EXPECT_TRUE(band->removeOnlyNonIpodItems(true));
    EXPECT_FALSE(exists(doc("own.mp3")));
    EXPECT_TRUE(own->isRemoved());
    EXPECT_FALSE(mixed->isDeleted()) << "the album keeps its music-library song";
    EXPECT_FALSE(band->isDeleted());
    // Of the three items only the file was removed.
    EXPECT_EQ(engine()->items().size(), 2u);
}

TEST(ZeltoMediaGrouping, RemovingTheLastAlbumRemovesTheArtistAndPostsOnce) {
    makeItem({.path = "a.mp3", .title = "A", .album = "Only", .artist = "Band"});
    makeItem({.path = "b.mp3", .title = "B", .album = "Only", .artist = "Band"});
    auto band = engine()->artistWithName("Band");
    auto album = band->albums().front();
    // The run loop is spun before the counter exists, so that notifications still pending from
    // making the items are not counted with those of the removal.
    support::spin();

    NotificationCounter counter(listNotifications());
    // Removing the album takes its items with it, and then the artist, whose last album this was.
    EXPECT_TRUE(album->remove());
    EXPECT_TRUE(album->isRemoved());
    EXPECT_TRUE(band->isRemoved());
    EXPECT_TRUE(engine()->albums().empty());
    EXPECT_TRUE(engine()->artists().empty());
    EXPECT_TRUE(engine()->items().empty());
    EXPECT_TRUE(exists(doc("a.mp3"))) << "remove without files keeps them";
    // The notifications are delivered through the run loop, so it has to turn before the counts
    // are read. Two items, an album and an artist went away, yet each list is announced once.
    support::spin();
    EXPECT_EQ(counter.count(ZeltoMediaEngineAlbumsListUpdatedNotification), 1);
    EXPECT_EQ(counter.count(ZeltoMediaEngineArtistsListUpdatedNotification), 1);
    EXPECT_EQ(counter.count(ZeltoMediaEngineItemsListUpdatedNotification), 1);
}

TEST(ZeltoMediaGrouping, ALibraryUpdateHoldsTheListNotificationsBack) {
    support::spin();
    NotificationCounter counter(listNotifications());
    {
        // A live operation is what makes the engine scan.
        auto op = ns::make<ZeltoMediaEngineBaseOperation>(engine());
        // The scan state lasts as long as the operation object, so the changes and the check have
        // to stay inside this block.
        ASSERT_TRUE(engine()->isScanning());
        auto singer = engine()->findOrCreateSingerWithTitle("S");
        auto band = engine()->findOrCreateArtistWithTitle("Band");
        auto album = engine()->findOrCreateAlbumWithTitle("LP", 0, band);
        album->remove();
        singer->remove();
        // Gives held-back notifications the chance to arrive; without it the count of zero would
        // prove nothing.
        support::spin();
        EXPECT_EQ(counter.order().size(), 0u);
    }
}

TEST(ZeltoMediaGrouping, AlbumBracketAnnouncesTheAlbumAndItsItems) {
    auto item = makeItem({.path = "a.mp3", .title = "A", .album = "LP", .artist = "Band"});
    auto album = item->album();
    NotificationCounter counter({ZeltoMediaAlbumDidUpdateNotification, ZeltoMediaItemDidUpdateNotification,
                                 ZeltoMediaArtistDidUpdateNotification});
    // A bracket collects the changes and announces them at its end. The album's year also concerns
    // its items, so the one item is announced along with the album.
    album->beginUpdate();
    album->setYear(2020);
    album->endUpdate();
    EXPECT_EQ(counter.count(ZeltoMediaAlbumDidUpdateNotification), 1);
    EXPECT_EQ(counter.count(ZeltoMediaItemDidUpdateNotification), 1);
    // Saving leaves no pending changes, so the empty bracket that follows starts from an unchanged
    // album and has nothing to announce.
    engine()->save();
    album->beginUpdate();
    album->endUpdate();
    EXPECT_EQ(counter.count(ZeltoMediaAlbumDidUpdateNotification), 1) << "nothing changed";
    auto band = album->artist();
    band->beginUpdate();
    band->setWikipage("w");
    band->endUpdate();
    EXPECT_EQ(counter.count(ZeltoMediaArtistDidUpdateNotification), 1);
}

TEST(ZeltoMediaGrouping, TheTitleSortDescriptorOrdersByShownTitleIgnoringCase) {
    makeItem({.path = "s1.mp3", .album = "beta", .artist = "Band"});
    makeItem({.path = "s2.mp3", .album = "Alpha", .artist = "Band"});
    makeItem({.path = "s3.mp3", .album = "GAMMA", .artist = "Band"});
    ns::Value::Array albums;
    for (auto& a : engine()->albums()) albums.push_back(ns::Value(a));
    ASSERT_EQ(albums.size(), 3u);
    // Reads the array by reference, so the same call gives the current order after each sort.
    auto titles = [&] {
        std::vector<std::string> out;
        for (auto& v : albums) out.push_back(v.as<ZeltoMediaAlbum>()->normalizedTitle());
        return out;
    };
    // By bytes "GAMMA" would come before "beta"; the expected order shows that case is ignored.
    ns::SortDescriptor::sortArray(albums, {__sortDesc()});
    EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "beta", "GAMMA"}));
    ns::SortDescriptor::sortArray(albums, {__sortDesc(false)});
    EXPECT_EQ(titles(), (std::vector<std::string>{"GAMMA", "beta", "Alpha"}));
    __sortDesc ascending;
    // The array is still in descending order here: the last element is "Alpha" and the first is
    // "GAMMA", so comparing them ascending gives a negative result.
    EXPECT_LT(ascending.compareObject(albums[2], albums[0]), 0);
    EXPECT_EQ(ascending.compareObject(albums[0], albums[0]), 0);
    EXPECT_EQ(ascending.compareObject(albums[0], ns::Value("text")), 0) << "not a grouping";
}

// Inside a run the groupings are looked up once and made without a commit of
// their own; the engine's finders and the run's lookups answer alike.
TEST(ZeltoMediaGrouping, ARunsLookupsAnswerAsTheFinders) {
    namespace R = ZeltoMediaRunGroupings;
    auto e = engine();
    // These three exist before the run begins, so the run's lookups have to find them and not make
    // their own.
    auto stored = e->findOrCreateArtistWithTitle("Stored");
    auto storedSinger = e->findOrCreateSingerWithTitle("Stored");
    auto storedAlbum = e->findOrCreateAlbumWithTitle("Stored LP", 1990, stored);
    support::spin();
    {
    auto op = ns::make<ZeltoMediaEngineBaseOperation>(e);
    ASSERT_TRUE(e->isScanning());
    EXPECT_EQ(R::artistWithTitle(" Stored "), stored);
    EXPECT_EQ(R::singerWithTitle("Stored"), storedSinger);
    EXPECT_EQ(R::albumWithTitle("Stored LP", 1990, stored), storedAlbum);
    // Six spellings but three titles: the two padded or plain forms of "Band", the lower-case
    // "band", and the last three, which all mean unknown.
    const std::optional<std::string> titles[] = {"Band", "  Band\n", "band", std::nullopt, "", "   "};
    for (auto& t : titles) {
        SCOPED_TRACE(t.value_or("<none>"));
        auto artist = R::artistWithTitle(t);
        ASSERT_TRUE(artist);
        // The finder is asked after the run's lookup and then the lookup again, so an object made
        // by either side must be known to the other.
        EXPECT_EQ(e->findOrCreateArtistWithTitle(t), artist);
        EXPECT_EQ(R::artistWithTitle(t), artist);
        auto singer = R::singerWithTitle(t);
        ASSERT_TRUE(singer);
        EXPECT_EQ(e->findOrCreateSingerWithTitle(t), singer);
        // Year 0 and 2001 under one title and artist must stay two albums, both for the run's
        // lookup and for the finder.
        for (std::uint32_t year : {0u, 2001u}) {
            auto album = R::albumWithTitle(t, year, artist);
            ASSERT_TRUE(album);
            EXPECT_EQ(album->artist(), artist);
            EXPECT_EQ(album->year(), year);
            EXPECT_EQ(e->findOrCreateAlbumWithTitle(t, year, artist), album);
        }
    }
    // One made by the finders during the run is the one the run's lookup answers.
    auto late = e->findOrCreateSingerWithTitle("Late");
    EXPECT_EQ(R::singerWithTitle("Late"), late);
    // A grouping removed during the run is made again, not answered.
    auto gone = R::singerWithTitle("Gone");
    // The run may still remember this performer when it is removed. The next lookup must notice
    // that and make a new one instead of returning the deleted object.
    gone->remove();
    auto again = R::singerWithTitle("Gone");
    ASSERT_TRUE(again);
    EXPECT_NE(again, gone);
    EXPECT_FALSE(again->isDeleted());
    }
    // Whitespace makes no other grouping, letter case does; all are saved.
    EXPECT_FALSE(e->managedObjectContext()->hasChanges());
    // The artists are "Stored", "Band", "band" and the unknown one. The performers have the same
    // four plus "Late" and the second "Gone". The albums are "Stored LP" and three titles in two
    // years each, which makes seven.
    EXPECT_EQ(e->artists().size(), 4u);
    EXPECT_EQ(e->singers().size(), 6u);
    EXPECT_EQ(e->albums().size(), 7u);
}

namespace {
// Starts an update and turns the run loop until the scan is over and the main-thread queue is
// empty. Both are awaited because work handed to the main thread may outlast the scan. The result
// is false if that does not happen within the limit.
bool runUpdate() {
    engine()->updateLibrary();
    return support::runUntil([] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }, 60);
}
} // namespace

// An update over songs naming many groupings, in several spellings: one
// grouping per title and album, each song on its own, all saved by the run.
TEST(ZeltoMediaGrouping, AnUpdateMakesEachGroupingOnceAndSavesThem) {
    TROVANE_REQUIRE_FFMPEG();
    auto window = ui::testing::showWindow(ns::make<ui::ViewController>());
    ui::testing::settle();
    using namespace tagfixtures;
    auto e = engine();
    // Song 14, for example, gets album 14 % 9 = 5, artist 5 % 3 = 2, performer 14 % 5 = 4 and
    // directory 14 % 4 = 2. Album 5 also holds songs 5, 23 and 32, which lie in three other
    // directories, so one album has to be gathered from several places.
    constexpr int kSongs = 36, kAlbums = 9, kArtists = 3;
    for (int i = 0; i < kSongs; ++i) {
        int album = i % kAlbums, artist = album % kArtists;
        std::string dir = doc("Songs " + std::to_string(i % 4));
        std::filesystem::create_directories(dir);
        // Every third song carries an extra space before the performer and after the band. "Singer
        // 1" is plain in song 1 and padded in song 6, and both must lead to one performer.
        std::string pad = i % 3 ? "" : " ";
        mp3WithFrames(dir, "s" + std::to_string(i) + ".mp3",
                      {latin1Frame("TIT2", "Song " + std::to_string(i)),
                       latin1Frame("TPE1", pad + "Singer " + std::to_string(i % 5)),
                       latin1Frame("TPE2", "Band " + std::to_string(artist) + pad),
                       latin1Frame("TALB", "Album " + std::to_string(album)),
                       latin1Frame("TDRC", std::to_string(2000 + album))});
    }
    ASSERT_TRUE(runUpdate());
    // The run saves its own work; nothing may be left for a later save.
    EXPECT_FALSE(e->managedObjectContext()->hasChanges());
    // The fixtures' untagged base copies add the unknown ones.
    auto named = [](const auto& v) {
        return std::count_if(v.begin(), v.end(), [](const auto& g) { return !g->isTitleUnknown(); });
    };
    EXPECT_EQ(named(e->singers()), 5);
    EXPECT_EQ(named(e->artists()), kArtists);
    EXPECT_EQ(named(e->albums()), kAlbums);
    for (int i = 0; i < kSongs; ++i) {
        SCOPED_TRACE(i);
        // The same arithmetic as when the files were written, so the expected titles are derived
        // again from the song number.
        int album = i % kAlbums, artist = album % kArtists;
        auto item = e->itemForPath(doc("Songs " + std::to_string(i % 4) + "/s" + std::to_string(i) + ".mp3"));
        ASSERT_TRUE(item && item->album() && item->singer());
        EXPECT_EQ(item->singer()->title(), "Singer " + std::to_string(i % 5));
        EXPECT_EQ(item->album()->title(), "Album " + std::to_string(album));
        // The year depends on the album number alone. All songs of an album therefore agree on it,
        // and it cannot split an album in two.
        EXPECT_EQ(item->album()->year(), std::uint32_t(2000 + album));
        ASSERT_TRUE(item->album()->artist());
        EXPECT_EQ(item->album()->artist()->title(), "Band " + std::to_string(artist));
    }
}
