// The engine's list and search queries over items, albums, album artists and
// performers in the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "LibraryFixtures.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaSinger.h"

using namespace fixtures;

namespace {
// The tests fill the library through the fixtures, ask the shared engine for lists, and compare
// what comes back by name. files() and titles() turn a result into plain strings in the order
// given, so one comparison checks both which objects came back and how they are sorted. The engine
// is one shared object, and several tests expect exact counts, so each test needs a library
// holding only what it made itself. Folders are marked as system after their items exist, so the
// lists must go by the flag as it stands when they are asked.
ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

std::vector<std::string> files(const std::vector<ns::Ref<ZeltoMediaItem>>& items) {
    std::vector<std::string> out;
    for (auto& i : items) out.push_back(i->lastPathComponent());
    return out;
}

// Works for any object with a title(). One without a title of its own shows up as kMarker, so
// untitled entries can be placed in an expected list too.
template <class T> std::vector<std::string> titles(const std::vector<ns::Ref<T>>& v) {
    std::vector<std::string> out;
    for (auto& o : v) out.push_back(o->title());
    return out;
}

const std::string kMarker = ZeltoMediaUnknownTitleMarker;
} // namespace

TEST(ZeltoMediaQueries, FolderQueries) {
    makeItem({.path = "A/song.mp3", .title = "b-song"});
    makeItem({.path = "A/clip.mp4", .type = ZeltoMediaItem::kVideo, .title = "a-clip"});
    // Tells the two possible sort keys apart: by file name the recursive list would be clip, deep,
    // song, while by title it is clip, song, deep.
    makeItem({.path = "A/Sub/deep.mp3", .title = "deep"});
    makeItem({.path = "A2/sibling.mp3", .title = "sibling"});
    ZeltoMediaFolder::create(doc("Empty"));

    auto e = engine();
    EXPECT_EQ(files(e->itemsForFolderPath(doc("A"))), (std::vector<std::string>{"clip.mp4", "song.mp3"}));
    // A trailing slash names the same folder, and passing false gives the same list as leaving the
    // argument out.
    EXPECT_EQ(files(e->itemsForFolderPath(doc("A/"), false)), (std::vector<std::string>{"clip.mp4", "song.mp3"}));
    // The folder itself and what lies below it, never a sibling that shares the name's start.
    // By display title: a-clip, b-song, deep.
    EXPECT_EQ(files(e->itemsForFolderPath(doc("A"), true)),
              (std::vector<std::string>{"clip.mp4", "song.mp3", "deep.mp3"}));
    EXPECT_EQ(files(e->itemsForFolderPath(doc("A"), true, "audio")), (std::vector<std::string>{"song.mp3", "deep.mp3"}));
    EXPECT_EQ(files(e->audioItemsForFolderPath(doc("A"))), (std::vector<std::string>{"song.mp3"}));
    EXPECT_EQ(files(e->videoItemsForFolderPath(doc("A"))), (std::vector<std::string>{"clip.mp4"}));
    EXPECT_TRUE(e->videoItemsForFolderPath(doc("A2")).empty());
    EXPECT_TRUE(e->itemsForFolderPath(doc("Empty")).empty());
    // Four from the whole tree: song, clip, deep and sibling. The folder without items adds
    // nothing.
    EXPECT_EQ(files(e->itemsForFolderPath(docs(), true)).size(), 4u);
}

TEST(ZeltoMediaQueries, ItemForPathIsExactAfterNFC) {
    // C3 A9 is the single character é in UTF-8. The lookup further down with CC 81 spells it as a
    // plain e followed by a combining accent, so the bytes differ until both are normalised.
    auto accented = makeItem({.path = "R\xC3\xA9sum\xC3\xA9.mp3", .title = "accented"});
    auto plain = makeItem({.path = "Resume.mp3", .title = "plain"});
    auto e = engine();
    EXPECT_EQ(e->itemForPath(doc("R\xC3\xA9sum\xC3\xA9.mp3")), accented);
    EXPECT_EQ(e->itemForPath(doc("Re\xCC\x81sume\xCC\x81.mp3")), accented) << "the decomposed form is the same path";
    EXPECT_EQ(e->itemForPath(doc("Resume.mp3")), plain) << "accents are not ignored";
    EXPECT_FALSE(e->itemForPath(doc("resume.mp3"))) << "letter case is kept";
    EXPECT_FALSE(e->itemForPath(doc("Missing.mp3")));
}

TEST(ZeltoMediaQueries, WholeLibraryListsHideSystemFolders) {
    makeItem({.path = "b.mp3", .title = "Bravo"});
    // Has no title, so it must come last in the list although its file name would sort first.
    makeItem({.path = "a.mp3"});
    makeItem({.path = "c.mp3", .title = "alpha"});
    makeItem({.path = "v2.mp4", .type = ZeltoMediaItem::kVideo, .title = "Video B"});
    makeItem({.path = "v1.mp4", .type = ZeltoMediaItem::kVideo});
    makeItem({.path = "v0.mp4", .type = ZeltoMediaItem::kVideo, .title = "Video A"});
    // Lies two levels down, and only the top folder gets the flag, so it is hidden through its
    // ancestor.
    makeItem({.path = "Hidden/Deeper/h.mp3", .title = "Hidden"});
    makeItem({.path = "Hidden/hv.mp4", .type = ZeltoMediaItem::kVideo, .title = "Hidden video"});
    ZeltoMediaFolder::folderForPath(doc("Hidden"))->setIsSystem(true);
    auto song = makeIpodSong("Imported");

    auto e = engine();
    // Letter case does not count in the order: comparing bytes would put "Bravo" before "alpha".
    EXPECT_EQ(titles(e->audioItems()), (std::vector<std::string>{"alpha", "Bravo", "Imported", kMarker}));
    EXPECT_EQ(titles(e->videoItems()), (std::vector<std::string>{"Video A", "Video B", kMarker}));
    // Three visible songs, three visible videos, two hidden items and the imported song.
    EXPECT_EQ(e->items().size(), 9u) << "every item, hidden ones too";
    EXPECT_EQ(e->itemsForFolderPath(doc("Hidden"), true).size(), 2u) << "folder queries list hidden items";
    for (auto& i : e->itemsForFolderPath(docs(), true)) EXPECT_NE(i, song) << "a music-library song has no folder";

    auto request = e->allAudioItemsRequest();
    EXPECT_EQ(request->fetchBatchSize(), 20u);
    auto fetched = e->managedObjectContext()->executeFetchRequest(request);
    ASSERT_TRUE(fetched);
    // One more than audioItems() gives: the request itself does not leave out system folders, so
    // the song titled "Hidden" is among its results.
    ASSERT_EQ(fetched->size(), 5u);
    EXPECT_EQ(std::dynamic_pointer_cast<ZeltoMediaItem>(fetched->back())->title(), kMarker);
}

// Leaving out the items of system folders reuses each folder's answer for the
// next item of the same branch: every order of the items gives what asking each
// item gives, a system folder at any depth and an open one beside it.
TEST(ZeltoMediaQueries, ItemsOfSystemFoldersLeftOutInAnyOrder) {
    const char* paths[] = {"Open/a.mp3",      "Open/Secret/b.mp3", "Open/Secret/Deep/c.mp3", "Open/Sub/d.mp3",
                           "Hidden/e.mp3",     "Hidden/More/f.mp4", "top.mp3",               "Open/Sub/Lock/g.mp3",
                           "Open/Sub/Lock/In/h.mp3"};
    std::vector<ns::Ref<ZeltoMediaItem>> items;
    // The path doubles as the title, so the results below can be read as paths.
    for (auto* p : paths) items.push_back(makeItem({.path = p, .title = p}));
    auto noFolder = makeIpodSong("No folder");
    for (auto* f : {"Open/Secret", "Hidden", "Open/Sub/Lock"}) ZeltoMediaFolder::folderForPath(doc(f))->setIsSystem(true);
    items.push_back(noFolder);
    // The answer written out by hand. It checks isItemLocatedInSystemFolder() as well, which the
    // other expectation takes at its word.
    const std::vector<std::string> open = {"Open/a.mp3", "Open/Sub/d.mp3", "top.mp3", "No folder"};
    // The orders change which folder of a branch is met first. Swapping the first and third items,
    // for instance, puts Open/Secret/Deep/c.mp3 ahead of Open/a.mp3, so a "system" answer found
    // deep down must not spread to the open folder above it.
    const std::pair<const char*, std::function<void(std::vector<ns::Ref<ZeltoMediaItem>>&)>> orders[] = {
        {"as made", [](auto&) {}},
        {"reversed", [](auto& v) { std::reverse(v.begin(), v.end()); }},
        {"deepest first", [](auto& v) { std::swap(v[0], v[2]); }},
    };
    for (auto& [what, order] : orders) {
        SCOPED_TRACE(what);
        auto list = items;
        order(list);
        auto kept = list;
        ZeltoMediaEngine::eraseItemsOfSystemFolders(kept);
        std::vector<std::string> expected;
        for (auto& i : list)
            if (!i->isItemLocatedInSystemFolder()) expected.push_back(i->title());
        // The items that stay must also keep their relative order.
        EXPECT_EQ(titles(kept), expected);
        // Sorted because the order of the kept items differs from round to round, while the set
        // must not.
        auto sorted = titles(kept);
        std::sort(sorted.begin(), sorted.end());
        auto want = open;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sorted, want);
    }
}

// The songs and videos lists kept between two calls follow every change of the
// library, saved or not: each call gives what reading the store again gives.
TEST(ZeltoMediaQueries, KeptSongAndVideoListsFollowEveryChange) {
    auto e = engine();
    auto b = makeItem({.path = "b.mp3", .title = "Bravo"});
    auto a = makeItem({.path = "a.mp3", .title = "alpha"});
    auto v = makeItem({.path = "v.mp4", .type = ZeltoMediaItem::kVideo, .title = "Video"});
    makeItem({.path = "Box/c.mp3", .title = "Charlie"});
    // The steps run in this order and build on each other. The first one fills the lists before
    // anything changes. The new title then moves a song from the front to the back: alpha, Bravo,
    // Charlie becomes Bravo, Charlie, zulu. Rolling back must bring the lists in line with the
    // store once more.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"nothing", [] {}},
        {"a new title, unsaved", [&] { a->setSafeTitle(std::string("zulu")); }},
        {"saved", [&] { e->save(); }},
        {"a new song", [&] { makeItem({.path = "d.mp3", .title = "Delta"}); }},
        {"a new video", [&] { makeItem({.path = "w.mp4", .type = ZeltoMediaItem::kVideo, .title = "Another"}); }},
        {"a hidden folder", [&] { ZeltoMediaFolder::folderForPath(doc("Box"))->setIsSystem(true); }},
        {"a deleted song", [&] { e->managedObjectContext()->deleteObject(b); }},
        {"a deleted video", [&] { e->managedObjectContext()->deleteObject(v); }},
        {"rolled back", [&] { e->managedObjectContext()->rollback(); }},
    };
    for (auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        EXPECT_EQ(titles(e->audioItems()), titles(e->fetchAudioItems()));
        // Nothing changed since the call above, so this checks the list as that call left it.
        EXPECT_EQ(titles(e->audioItems()), titles(e->fetchAudioItems())) << "asked again";
        EXPECT_EQ(titles(e->videoItems()), titles(e->fetchVideoItems()));
        EXPECT_EQ(titles(e->videoItems()), titles(e->fetchVideoItems())) << "asked again";
    }
}

TEST(ZeltoMediaQueries, FileNameSearches) {
    // The titles x, y, z run against the file names: by title the image would come last, but the
    // searches sort by file name and put it first.
    makeItem({.path = "Mixed/summer song.mp3", .title = "x"});
    makeItem({.path = "Mixed/Winter Song.mp4", .type = ZeltoMediaItem::kVideo, .title = "y"});
    makeItem({.path = "Mixed/song cover.jpg", .type = ZeltoMediaItem::kImage, .title = "z"});
    makeItem({.path = "Hidden/song.mp3", .title = "h"});
    makeItem({.path = "Other/tune.mp3", .title = "t"});
    ZeltoMediaFolder::folderForPath(doc("Hidden"))->setIsSystem(true);

    auto e = engine();
    // Matches in any letter case. Hidden/song.mp3 matches by name too, but its system folder keeps
    // it out.
    EXPECT_EQ(files(e->audioItemsWithFilenameSubString("SONG")), (std::vector<std::string>{"summer song.mp3"}));
    EXPECT_EQ(files(e->videoItemsWithFilenameSubString("song")), (std::vector<std::string>{"Winter Song.mp4"}));
    EXPECT_EQ(files(e->itemsWithFilenameSubString("Song")),
              (std::vector<std::string>{"song cover.jpg", "summer song.mp3", "Winter Song.mp4"}));
    EXPECT_EQ(files(e->audioOrVideoItemsWithFilenameSubString("song")),
              (std::vector<std::string>{"summer song.mp3", "Winter Song.mp4"}));
    // An empty text finds nothing, although it is contained in every name.
    EXPECT_TRUE(e->itemsWithFilenameSubString("").empty());
    EXPECT_TRUE(e->itemsWithFilenameSubString("nothing").empty());
}

TEST(ZeltoMediaQueries, GroupingLists) {
    auto e = engine();
    auto zed = e->findOrCreateArtistWithTitle("Zed");
    // No title still makes an artist, one that shows the marker and sorts after the named ones.
    auto unknown = e->findOrCreateArtistWithTitle(std::nullopt);
    auto abba = e->findOrCreateArtistWithTitle("Abba");
    EXPECT_EQ(titles(e->artists()), (std::vector<std::string>{"Abba", "Zed", kMarker}));
    EXPECT_EQ(e->artistWithName("Zed"), zed);

    e->findOrCreateAlbumWithTitle("Gold", 2000, zed);
    e->findOrCreateAlbumWithTitle("Arrival", 1976, abba);
    // A second "Gold" with another artist and year is an album of its own, not the one made above.
    e->findOrCreateAlbumWithTitle("Gold", 1992, abba);
    e->findOrCreateAlbumWithTitle("Loose", 0, unknown);
    e->findOrCreateAlbumWithTitle(std::nullopt, 0, abba);
    auto albums = e->albums();
    std::vector<std::string> order;
    // Title alone would not tell the two "Gold" albums apart, so each entry carries artist and
    // year as well.
    for (auto& a : albums) order.push_back(a->title() + "/" + a->artist()->title() + "/" + std::to_string(a->year()));
    // Unknown album last, then unknown album artist last, then by album artist, then by year.
    EXPECT_EQ(order, (std::vector<std::string>{"Arrival/Abba/1976", "Gold/Abba/1992", "Gold/Zed/2000",
                                               "Loose/" + kMarker + "/0", kMarker + "/Abba/0"}));

    e->findOrCreateSingerWithTitle("b");
    // An empty name counts as unknown, just as a missing title does for artists.
    e->findOrCreateSingerWithTitle("");
    e->findOrCreateSingerWithTitle("a");
    EXPECT_EQ(titles(e->singers()), (std::vector<std::string>{"a", "b", kMarker}));
}
