// The albums and artists lists: their rows, where a tap leads, the "All" rows
// and their add-mode counterparts, renaming and deleting refused for albums
// holding music-library songs, the album's header row and song rows.
#include "LibraryScreensFixture.h"
#include "libraryui/ZeltoMediaAlbumsViewController.h"
#include "libraryui/ZeltoMediaItemsAlbumCoverTableViewCell.h"
#include "libraryui/ZeltoMediaPlaylistsViewControllerForTabBar.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "uikit/testing/Console.h"

#include <cstdio>

using namespace librarytest;

namespace {

ns::Ref<ZeltoMediaItem> track(const std::string& title, const std::string& album, const std::string& artist,
                              std::uint32_t year = 0, const std::string& singer = "", std::uint32_t no = 0) {
    fixtures::ItemFile f{.path = "Music/" + album + "/" + title + ".mp3", .title = title, .album = album, .artist = artist};
    if (!singer.empty()) f.singer = singer;
    f.year = year;
    f.track = no;
    return fixtures::makeItem(f);
}

template <class T> ns::Ref<T> top(const ns::Ref<ui::NavigationController>& nav) {
    return ns::cast<T>(nav->topViewController());
}

} // namespace

class AlbumsArtists : public LibraryScreens {};

TEST_F(AlbumsArtists, AlbumRowsShowArtistAndYearAsDetail) {
    track("a1", "Blue", "Miles", 1999);
    track("b1", "Nameless", "Miles");
    auto screen = ns::make<ZeltoMediaAlbumsViewController>();
    show(screen);
    EXPECT_EQ(screen->title(), "Albums");
    EXPECT_EQ(screen->tableView()->rowHeight(), 56);
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"All songs", "Blue", "Nameless"}));
    auto blue = ns::cast<ZeltoMediaIpodItemTableViewCell>(T::findRow("Blue"));
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->detailTextLabel()->text(), "Miles, 1999");
    EXPECT_TRUE(blue->isIpodContainer());
    EXPECT_EQ(blue->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(T::findRow("Nameless")->detailTextLabel()->text(), "Miles") << "no year, the artist alone";
}

TEST_F(AlbumsArtists, AnArtistWithOneAlbumOpensItsSongsAndWithTwoTheAlbumList) {
    track("s1", "Only", "Solo", 2001, "", 1);
    track("s2", "Only", "Solo", 2001, "", 2);
    track("d1", "First", "Duo");
    track("d2", "Second", "Duo");
    auto screen = ns::make<ZeltoMediaArtistsViewController>();
    auto nav = show(screen);
    EXPECT_EQ(screen->tableView()->rowHeight(), 46);
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"All albums", "Duo", "Solo"}));
    ASSERT_TRUE(T::tapRow("Solo"));
    T::settle();
    auto items = top<ZeltoMediaItemsViewController>(nav);
    ASSERT_TRUE(items);
    ASSERT_TRUE(items->album());
    EXPECT_EQ(items->album()->title(), "Only");
    // The album's header row, then its numbered song rows.
    auto header = ns::cast<ZeltoMediaItemsAlbumCoverTableViewCell>(
        items->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->artistLabel()->text(), "Solo");
    EXPECT_EQ(header->textLabel()->text(), "Only");
    EXPECT_EQ(header->detailTextLabel()->text().substr(0, 5), "2001\n");
    EXPECT_FALSE(header->shuffleButton()->isHidden()) << "two songs and no target";
    auto row = ns::cast<ZeltoMediaItemsAlbumItemTableViewCell>(T::findRow("s2"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->indexLabel()->text(), "2");
    T::back();
    T::settle();
    ASSERT_TRUE(T::tapRow("Duo"));
    T::settle();
    auto albums = top<ZeltoMediaAlbumsViewController>(nav);
    ASSERT_TRUE(albums);
    EXPECT_EQ(albums->title(), "Duo");
    EXPECT_EQ(rowTexts(*albums->tableView()), (std::vector<std::string>{"All songs", "First", "Second"}));
    // "All songs" of an artist's albums: that artist's songs.
    ASSERT_TRUE(T::tapRow("All songs"));
    T::settle();
    auto songsOfDuo = top<ZeltoMediaItemsViewController>(nav);
    ASSERT_TRUE(songsOfDuo);
    ASSERT_TRUE(songsOfDuo->artist());
    EXPECT_EQ(songsOfDuo->artist()->title(), "Duo");
    EXPECT_EQ(songsOfDuo->allItems().size(), 2u);
}

TEST_F(AlbumsArtists, AllSongsOfAPerformersAlbumsAddsEveryoneOnThem) {
    track("mine", "Shared", "Band", 0, "Guest");
    track("theirs", "Shared", "Band", 0, "Other");
    track("elsewhere", "Apart", "Band", 0, "Other");
    auto guest = ZeltoMediaEngine::sharedEngine()->findOrCreateSingerWithTitle(std::string("Guest"));
    auto target = standardPlaylist("Mix");
    auto screen = ZeltoMediaAlbumsViewController::initWithArtist(nullptr, guest);
    screen->setTargetPlaylist(target);
    show(screen);
    EXPECT_EQ(screen->title(), "Guest");
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"Add All Songs", "Shared"}));
    ASSERT_TRUE(T::tapRow("Add All Songs"));
    T::settle();
    auto added = titles(target->items());
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<std::string>{"mine", "theirs"}));
    EXPECT_TRUE(screen->addWasClicked());
    EXPECT_TRUE(T::findRow("Add All Songs")->textLabel()->textColor()->isEqual(ui::Color::grayColor()));
}

TEST_F(AlbumsArtists, AddAllAlbumsAddsTheLibrarysSongsAndGreysTheRow) {
    track("x", "X", "A");
    track("y", "Y", "B");
    video("clip");
    auto target = standardPlaylist("Mix");
    auto screen = ns::make<ZeltoMediaArtistsViewController>();
    screen->setTargetPlaylist(target);
    show(screen);
    ASSERT_TRUE(T::tapRow("Add All Albums"));
    T::settle();
    EXPECT_EQ(target->items().size(), 2u) << "the audio items only";
    screen->tableView()->reloadData();
    EXPECT_TRUE(T::findRow("Add All Albums")->textLabel()->textColor()->isEqual(ui::Color::grayColor()));
}

TEST_F(AlbumsArtists, AlbumsHoldingDeviceSongsCannotBeRenamedOrDeleted) {
    fixtures::makeIpodSong("dev", "Device Album", "Dev Artist");
    auto own = track("mine", "Own Album", "Me");
    std::string path = own->path();
    auto screen = ns::make<ZeltoMediaAlbumsViewController>();
    show(screen);
    auto albums = ZeltoMediaEngine::sharedEngine()->albums();
    for (auto& a : albums) {
        bool device = a->title() == "Device Album";
        EXPECT_EQ(screen->canUpdateTitleForItem(a), !device) << a->title();
        EXPECT_EQ(screen->allowDeleteForItem(a), !device) << a->title();
    }
    ASSERT_TRUE(T::swipeToDelete("Own Album"));
    T::settle();
    EXPECT_FALSE(fixtures::exists(path));
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"All songs", "Device Album"}));
}

TEST_F(AlbumsArtists, RenamingAnAlbumKeepsItsArtistAndYear) {
    track("t", "Old", "Keeper", 1987);
    auto screen = ns::make<ZeltoMediaAlbumsViewController>();
    show(screen);
    auto album = ZeltoMediaEngine::sharedEngine()->albums().front();
    screen->updateTitle("New", album);
    T::settle();
    auto renamed = ZeltoMediaEngine::sharedEngine()->albums();
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed.front()->title(), "New");
    EXPECT_EQ(renamed.front()->year(), 1987u);
    EXPECT_EQ(renamed.front()->artist()->title(), "Keeper");
}

TEST_F(AlbumsArtists, AnArtistsAlbumListLeavesOnceItsLastAlbumIsGone) {
    track("a", "One", "Leaving");
    track("b", "Two", "Leaving");
    track("c", "Three", "Staying");
    auto artists = ns::make<ZeltoMediaArtistsViewController>();
    auto nav = show(artists);
    ASSERT_TRUE(T::tapRow("Leaving"));
    T::settle();
    auto albums = top<ZeltoMediaAlbumsViewController>(nav);
    ASSERT_TRUE(albums);
    albums->artist()->remove(true);
    T::runUntil([&] { return nav->topViewController() == artists; });
    EXPECT_EQ(nav->topViewController(), artists);
}

TEST_F(AlbumsArtists, TheTabRootsMakeTheirOwnListScreens) {
    auto albums = ns::make<ZeltoMediaAlbumsListViewControllerForTabBar>(ns::make<ui::ViewController>());
    EXPECT_TRUE(ns::cast<ZeltoMediaAlbumsViewController>(albums->topViewController()));
    EXPECT_EQ(albums->tabBarItem()->title(), "Albums");
    auto artists = ns::make<ZeltoMediaArtistsListViewControllerForTabBar>();
    EXPECT_TRUE(ns::cast<ZeltoMediaArtistsViewController>(artists->topViewController()));
    EXPECT_EQ(artists->tabBarItem()->title(), "Artists");
}

TEST_F(AlbumsArtists, TheAlbumsTabDrivenFromTheConsole) {
    track("first", "Console Album", "Typist", 2020, "", 1);
    track("second", "Console Album", "Typist", 2020, "", 2);
    auto tab = ns::make<ZeltoMediaAlbumsListViewControllerForTabBar>();
    show(tab);
    FILE* sink = std::tmpfile();
    ASSERT_TRUE(sink);
    auto console = ns::make<ui::testing::Console>(fileno(sink), nullptr);
    EXPECT_TRUE(console->execute("tap \"Console Album\""));
    T::settle();
    EXPECT_TRUE(console->execute("dump"));
    EXPECT_TRUE(console->execute("tap \"second\""));
    T::settle();
    std::fflush(sink);
    std::rewind(sink);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, sink)) > 0;) out.append(buf, n);
    std::fclose(sink);
    EXPECT_NE(out.find("\"Console Album\""), std::string::npos) << out;
    ASSERT_TRUE(controller->currentItem());
    EXPECT_EQ(controller->currentItem()->title(), "second");
    EXPECT_TRUE(controller->isPlaying());
}
