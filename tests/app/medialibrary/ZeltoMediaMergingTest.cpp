// Renaming and merging performers, album artists and albums over real files
// and the engine's store, with songs of the device's music library that keep
// their groupings.
#include <gtest/gtest.h>

#include <algorithm>

#include "LibraryFixtures.h"
#include "medialibrary/ZeltoMediaAlbum+Merging.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist+Merging.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaSinger+Merging.h"
#include "medialibrary/ZeltoMediaSinger.h"

using namespace fixtures;

namespace {

ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

ns::Bytes bytes(const std::string& s) { return ns::Bytes(s.begin(), s.end()); }

bool gone(const ns::Ref<cd::ManagedObject>& o) { return o->isDeleted() || !o->managedObjectContext(); }

std::vector<std::string> titles(const std::vector<ns::Ref<ZeltoMediaItem>>& items) {
    std::vector<std::string> out;
    for (auto& i : items) out.push_back(i->title());
    std::sort(out.begin(), out.end());
    return out;
}

template <class T> std::vector<std::string> groupTitles(const std::vector<ns::Ref<T>>& v) {
    std::vector<std::string> out;
    for (auto& g : v) out.push_back(g->title());
    std::sort(out.begin(), out.end());
    return out;
}

ns::Ref<ZeltoMediaItem> song(const std::string& title, const std::string& album, const std::string& artist,
                             const std::string& singer = "", std::uint32_t year = 0) {
    return makeItem({.path = title + ".mp3",
                     .title = title,
                     .album = album,
                     .artist = artist,
                     .singer = singer.empty() ? std::optional<std::string>() : singer,
                     .year = year});
}

} // namespace

TEST(ZeltoMediaSingerMerging, RenamesInPlaceOrMergesIntoThePerformerOfThatName) {
    auto a = song("a", "Al", "Band", "Ann");
    auto b = song("b", "Al", "Band", "Ann");
    auto c = song("c", "Al", "Band", "Bea");
    auto ann = a->singer(), bea = c->singer();

    // Its own name: nothing happens.
    ZeltoMediaSingerMerging::applyTitle(ann, " Ann ");
    EXPECT_FALSE(gone(ann));
    EXPECT_EQ(a->singer(), ann);

    // Another's name: every song moves there and the first one goes.
    ZeltoMediaSingerMerging::applyTitle(ann, "Bea");
    EXPECT_TRUE(gone(ann));
    EXPECT_EQ(a->singer(), bea);
    EXPECT_EQ(b->singer(), bea);
    EXPECT_EQ(titles(bea->songs()), (std::vector<std::string>{"a", "b", "c"}));

    // A new name renames in place, trimmed; an empty one is the unknown marker.
    ZeltoMediaSingerMerging::applyTitle(bea, "  Cleo ");
    EXPECT_EQ(bea->title(), "Cleo");
    EXPECT_EQ(engine()->findOrCreateSingerWithTitle("Cleo"), bea);
    ZeltoMediaSingerMerging::applyTitle(bea, "   ");
    EXPECT_TRUE(bea->isTitleUnknown());
    EXPECT_EQ(groupTitles(engine()->singers()), (std::vector<std::string>{ZeltoMediaUnknownTitleMarker}));
}

TEST(ZeltoMediaAlbumMerging, TheTitleAndYearOfAnotherAlbumMergesIntoIt) {
    struct Case {
        bool otherHasArtwork;
        std::string expectedArtwork;
    };
    for (auto& c : {Case{false, "NEW"}, Case{true, "OLD"}}) {
        std::string p = c.otherHasArtwork ? "with" : "without";
        auto x = song(p + "x", p + "First", p + "Band", "", 2001);
        auto y = song(p + "y", p + "Second", p + "Band", "", 2002);
        auto first = x->album(), second = y->album();
        if (c.otherHasArtwork) second->setArtwork(bytes("OLD"));
        ZeltoMediaAlbumMerging::applyTitle(first, p + "Second", 2002u, std::nullopt, std::string("Sung"), bytes("NEW"));
        EXPECT_TRUE(gone(first)) << p;
        EXPECT_EQ(x->album(), second) << p;
        EXPECT_EQ(titles(second->items()), (std::vector<std::string>{p + "x", p + "y"})) << p;
        EXPECT_EQ(second->artwork(), bytes(c.expectedArtwork)) << p;
        EXPECT_EQ(x->artwork(), bytes(c.expectedArtwork)) << p;
        EXPECT_EQ(x->singer()->title(), "Sung") << p;
        EXPECT_FALSE(gone(second->artist())) << p;
    }
}

TEST(ZeltoMediaAlbumMerging, RenamesInPlaceOrMovesToAnotherAlbumArtist) {
    auto x = song("x", "Draft", "Band");
    auto album = x->album();
    auto band = album->artist();
    ZeltoMediaAlbumMerging::applyTitle(album, std::string(" Final "), 1999u, std::nullopt, std::string("Voice"));
    EXPECT_EQ(album->title(), "Final");
    EXPECT_EQ(album->year(), 1999u);
    EXPECT_EQ(x->album(), album);
    EXPECT_EQ(x->singer()->title(), "Voice");
    EXPECT_EQ(engine()->findAlbumWithTitle("Final", 1999u, band), album);

    // A nil cover leaves the artwork; empty data removes it.
    ZeltoMediaAlbumMerging::applyTitle(album, std::nullopt, std::nullopt, std::nullopt, std::nullopt, bytes("ART"));
    EXPECT_EQ(x->artwork(), bytes("ART"));
    ZeltoMediaAlbumMerging::applyTitle(album, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(x->artwork(), bytes("ART"));
    ZeltoMediaAlbumMerging::applyTitle(album, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ns::Bytes{});
    EXPECT_TRUE(x->artwork().empty());

    // To another album artist: the album moves; the old artist stays for the cleanup.
    ZeltoMediaAlbumMerging::applyTitle(album, std::nullopt, std::nullopt, std::string("Other"), std::nullopt);
    ASSERT_TRUE(album->artist());
    EXPECT_EQ(album->artist()->title(), "Other");
    EXPECT_EQ(album->title(), "Final");
    EXPECT_FALSE(gone(band));
    EXPECT_TRUE(band->albumsUnsorted().empty());
}

TEST(ZeltoMediaAlbumMerging, AnAlbumWithMusicLibrarySongsKeepsThemAndItsTitle) {
    auto own = song("own", "Live", "Band", "Ann");
    auto ipod = makeIpodSong("device", "Live", "Band");
    auto album = own->album();
    ASSERT_EQ(ipod->album(), album);
    auto ipodSinger = ipod->singer();

    ZeltoMediaAlbumMerging::applyTitle(album, std::string("Studio"), std::nullopt, std::nullopt, std::string("Bea"),
                                       bytes("COVER"));
    EXPECT_FALSE(gone(album));
    EXPECT_EQ(album->title(), "Live");
    EXPECT_EQ(titles(album->items()), (std::vector<std::string>{"device"}));
    EXPECT_EQ(ipod->singer(), ipodSinger);
    auto studio = own->album();
    ASSERT_TRUE(studio);
    EXPECT_EQ(studio->title(), "Studio");
    EXPECT_EQ(studio->artist(), album->artist());
    EXPECT_EQ(own->singer()->title(), "Bea");
    EXPECT_EQ(studio->artwork(), bytes("COVER"));

    // Only music-library songs left, another album artist: nothing moves, nothing is made.
    ZeltoMediaAlbumMerging::applyTitle(album, std::string("Elsewhere"), std::nullopt, std::string("Nobody"),
                                       std::nullopt);
    EXPECT_EQ(ipod->album(), album);
    EXPECT_FALSE(engine()->findAlbumWithTitle("Elsewhere", 0u, engine()->findOrCreateArtistWithTitle("Nobody")));
}

TEST(ZeltoMediaArtistMerging, TheNameOfAnotherAlbumArtistMergesIntoIt) {
    auto a1 = song("a1", "Shared", "Old", "", 2000);
    auto a2 = song("a2", "Solo", "Old");
    auto b1 = song("b1", "Shared", "New", "", 2000);
    auto b2 = song("b2", "Shared", "New", "", 1990); // same title, another year
    auto old = a1->album()->artist(), target = b1->album()->artist();
    auto shared = b1->album(), solo = a2->album();

    ZeltoMediaArtistMerging::applyTitle(old, std::string("New"), std::string("Singer"), std::nullopt);
    EXPECT_TRUE(gone(old));
    EXPECT_EQ(a1->album(), shared);
    EXPECT_EQ(solo->artist(), target);
    EXPECT_EQ(a2->album(), solo);
    EXPECT_NE(b2->album(), shared);
    EXPECT_EQ(groupTitles(target->albumsUnsorted()), (std::vector<std::string>{"Shared", "Shared", "Solo"}));
    EXPECT_EQ(a1->singer()->title(), "Singer");
    EXPECT_EQ(b1->singer()->title(), "New"); // the target's own songs keep theirs
    EXPECT_EQ(groupTitles(engine()->artists()), (std::vector<std::string>{"New"}));
}

TEST(ZeltoMediaArtistMerging, RenamesInPlaceAndGivesThePerformer) {
    auto a = song("a", "Al", "Band", "Ann");
    auto band = a->album()->artist();
    ZeltoMediaArtistMerging::applyTitle(band, std::string(" Group "), std::nullopt, std::nullopt);
    EXPECT_EQ(band->title(), "Group");
    EXPECT_EQ(engine()->findArtistWithTitle("Group"), band);
    EXPECT_EQ(a->singer()->title(), "Ann");
    ZeltoMediaArtistMerging::applyTitle(band, std::nullopt, std::string("Bea"), std::nullopt);
    EXPECT_EQ(band->title(), "Group");
    EXPECT_EQ(a->singer()->title(), "Bea");
}

TEST(ZeltoMediaArtistMerging, AnAlbumArtistWithMusicLibrarySongsGivenItsOwnNameChangesNothing) {
    auto own = song("own", "Mixed", "Band", "Ann");
    auto ipod = makeIpodSong("device", "Mixed", "Band");
    auto band = own->album()->artist();
    auto album = own->album();
    ZeltoMediaArtistMerging::applyTitle(band, std::string("Band"), std::string("Bea"), bytes("COVER"));
    EXPECT_FALSE(gone(band));
    EXPECT_EQ(band->title(), "Band");
    EXPECT_EQ(own->album(), album);
    EXPECT_EQ(ipod->album(), album);
    EXPECT_EQ(own->singer()->title(), "Ann");
    EXPECT_TRUE(own->artwork().empty());
    EXPECT_EQ(groupTitles(engine()->artists()), (std::vector<std::string>{"Band"}));
}

TEST(ZeltoMediaArtistMerging, AnAlbumArtistWithMusicLibrarySongsKeepsThemAndItsName) {
    auto mixedOwn = song("mixedOwn", "Mixed", "Band", "Ann", 2005);
    auto ipod = makeIpodSong("device", "Mixed", "Band");
    auto ownOnly = song("ownOnly", "Own", "Band", "Ann");
    auto band = ipod->album()->artist();
    auto ownAlbum = ownOnly->album();
    // The device song's album has year 0; the own-file one of the same title has its own.
    mixedOwn->attachToAlbum(ipod->album());
    auto mixed = ipod->album();

    ZeltoMediaArtistMerging::applyTitle(band, std::string("Renamed"), std::string("Bea"), bytes("COVER"));
    EXPECT_FALSE(gone(band));
    EXPECT_EQ(band->title(), "Band");
    EXPECT_EQ(titles(band->items()), (std::vector<std::string>{"device"}));
    auto renamed = engine()->findArtistWithTitle("Renamed");
    ASSERT_TRUE(renamed);
    // The own-file album moved whole and took the cover; its songs keep their performer.
    EXPECT_EQ(ownAlbum->artist(), renamed);
    EXPECT_EQ(ownOnly->artwork(), bytes("COVER"));
    EXPECT_EQ(ownOnly->singer()->title(), "Ann");
    // The own-file song of the mixed album went to its namesake under the new artist.
    ASSERT_TRUE(mixedOwn->album());
    EXPECT_NE(mixedOwn->album(), mixed);
    EXPECT_EQ(mixedOwn->album()->title(), "Mixed");
    EXPECT_EQ(mixedOwn->album()->artist(), renamed);
    EXPECT_EQ(mixedOwn->singer()->title(), "Bea");
    EXPECT_EQ(mixedOwn->album()->artwork(), bytes("COVER"));
    EXPECT_EQ(ipod->album(), mixed);
}

TEST(ZeltoMediaArtistMerging, AttachingTakesOnlyOwnFileMaterial) {
    auto ipodOnly = makeIpodSong("dev1", "DeviceOnly", "Src");
    auto mixedIpod = makeIpodSong("dev2", "Mixed", "Src");
    auto mixedOwn = song("own1", "Mixed", "Src");
    mixedOwn->attachToAlbum(mixedIpod->album());
    auto plain = song("own2", "Plain", "Src");
    auto dst = song("dst", "Plain", "Dst");
    auto source = plain->album()->artist(), target = dst->album()->artist();
    auto plainAlbum = plain->album();

    ZeltoMediaArtistMerging::attachNotIpodAlbumsFromArtist(target, source);
    EXPECT_EQ(ipodOnly->album()->artist(), source);
    EXPECT_EQ(mixedIpod->album()->artist(), source);
    EXPECT_EQ(mixedOwn->album()->artist(), target);
    EXPECT_EQ(mixedOwn->album()->title(), "Mixed");
    // Equal title and year: the songs join the receiver's album.
    EXPECT_EQ(plain->album(), dst->album());
    EXPECT_TRUE(plainAlbum->items().empty());
}
