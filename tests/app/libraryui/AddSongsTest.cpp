// The add-songs screen: its tabs per kind of target, the bar line naming the
// target, the tab and folder it remembers, Done; and the library files
// browser in it: folders then files of the target's kind, the add rows and
// buttons, the detail texts and the search it hands to the library-wide one.
#include "LibraryScreensFixture.h"
#include "foundation/Strings.h"
#include "libraryui/ZeltoMediaAddSongsViewController.h"
#include "libraryui/ZeltoMediaItemAddModeTableViewCell.h"
#include "libraryui/ZeltoMediaPlaylistContentViewController.h"
#include "libraryui/ZeltoMediaPlaylistsViewControllerForTabBar.h"
#include "libraryui/ZeltoMediaSimpleFileManagerViewController.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "uikit/Image.h"
#include "uikit/TabBarItem.h"

using namespace librarytest;
using Browser = ZeltoMediaSimpleFileManagerViewController;

namespace {

ns::Ref<ZeltoMediaItem> fileIn(const std::string& path, double seconds = 0,
                               const std::string& type = ZeltoMediaItem::kAudio) {
    fixtures::ItemFile f{.path = path, .type = type};
    f.title = ns::strings::deletingPathExtension(ns::strings::lastPathComponent(path));
    auto item = fixtures::makeItem(f);
    if (seconds > 0) item->setDuration(seconds);
    return item;
}

std::vector<std::string> tabTitles(ui::TabBarController& tabs) {
    std::vector<std::string> out;
    for (auto& vc : tabs.viewControllers()) out.push_back(vc->tabBarItem()->title());
    return out;
}

ns::Ref<ui::ViewController> topOfSelectedTab(const ns::Ref<ZeltoMediaContentViewController>& c) {
    auto nav = ns::cast<ui::NavigationController>(c->tabController()->selectedViewController());
    return nav ? nav->topViewController() : nullptr;
}

std::string barLine(const ns::Ref<ZeltoMediaContentViewController>& c) {
    auto nav = ns::cast<ui::NavigationController>(c->tabController()->selectedViewController());
    auto bar = nav ? ns::cast<ZeltoMediaContentViewControllerUINavigationBar>(nav->navigationBar()) : nullptr;
    return bar ? bar->titleView()->text() : "(no target line)";
}

} // namespace

class AddSongs : public LibraryScreens {
protected:
    void SetUp() override {
        LibraryScreens::SetUp();
        // The main Playlists tab exists: the add-songs screen then offers its own.
        playlistsTab = ns::make<ZeltoMediaPlaylistsViewControllerForTabBar>();
        root = show(ns::make<ui::ViewController>());
    }
    void TearDown() override {
        playlistsTab = nullptr;
        root = nullptr;
        LibraryScreens::TearDown();
    }
    ns::Ref<ZeltoMediaContentViewController> open(const ns::Ref<ZeltoMediaPlaylist>& target) {
        auto screen = ns::make<ZeltoMediaAddSongsViewController>();
        screen->mediaController()->setTargetPlaylist(target);
        root->presentViewController(screen, false);
        T::settle();
        return screen->mediaController();
    }
    void close() {
        ns::NotificationCenter::defaultCenter().post(ZeltoMediaQuitAddSongsModeNotification);
        root->dismissViewControllerAnimated(false);
        T::settle();
    }
    ns::Ref<ui::ViewController> playlistsTab;
    ns::Ref<ui::NavigationController> root;
};

TEST_F(AddSongs, AnAudioTargetGetsFilesSongsAndPlaylistsWithSongsSelectedAndItsNameInTheBar) {
    song("tune");
    auto target = standardPlaylist("Mix");
    auto c = open(target);
    EXPECT_EQ(tabTitles(*c->tabController()), (std::vector<std::string>{"Files", "Songs", "Playlists"}));
    EXPECT_EQ(c->tabController()->selectedIndex(), 1);
    EXPECT_EQ(barLine(c), "Add songs to \"Mix\".");
    auto songs = ns::cast<ZeltoMediaItemsViewController>(topOfSelectedTab(c));
    ASSERT_TRUE(songs);
    EXPECT_EQ(songs->mode(), ZeltoMediaListControllerAddMode);
    ASSERT_TRUE(T::tapRow("tune"));
    EXPECT_EQ(titles(target->items()), (std::vector<std::string>{"tune"}));
    // Done gives every tab its own bar back.
    auto navs = c->navControllers();
    ASSERT_TRUE(T::tap("Done"));
    for (auto& nav : navs) EXPECT_FALSE(ns::cast<ZeltoMediaContentViewControllerUINavigationBar>(nav->navigationBar()));
}

TEST_F(AddSongs, TheChosenTabIsRememberedPerKindOfTarget) {
    auto c = open(standardPlaylist("One"));
    ASSERT_TRUE(T::tapTab("Playlists"));
    EXPECT_EQ(ZeltoMediaContentViewController::lastAddModeIndex(), 2u);
    close();
    c = open(standardPlaylist("Two"));
    EXPECT_EQ(c->tabController()->selectedIndex(), 2) << "Playlists again";
    close();
    c = open(standardPlaylist("Clips", "video"));
    EXPECT_EQ(c->tabController()->selectedIndex(), 1) << "another kind of target starts on its songs tab";
    EXPECT_EQ(tabTitles(*c->tabController())[1], "Videos");
    EXPECT_EQ(c->tabController()->viewControllers()[1]->tabBarItem()->image(), ui::Image::imageNamed("tabbar/video"));
    EXPECT_EQ(barLine(c), "Add videos to \"Clips\".");
}

TEST_F(AddSongs, AMixedTargetHasAnEmptyBarLineAndTappingTheSelectedTabStartsItAfresh) {
    auto c = open(standardPlaylist("Both", "mixed"));
    EXPECT_EQ(barLine(c), "");
    auto first = topOfSelectedTab(c);
    ASSERT_TRUE(T::tapTab(c->tabController()->selectedIndex()));
    EXPECT_NE(topOfSelectedTab(c), first) << "a new root screen";
}

TEST_F(AddSongs, TheFilesBrowserListsFoldersThenFilesOfTheTargetsKind) {
    fileIn("Rock/one.mp3", 185);
    fileIn("Rock/Live/two.mp3");
    fileIn("Rock/clip.mp4", 0, ZeltoMediaItem::kVideo);
    fileIn("top.mp3");
    auto target = standardPlaylist("Mix", "audio", {});
    auto c = open(target);
    ASSERT_TRUE(T::tapTab("Files"));
    auto browser = ns::cast<Browser>(topOfSelectedTab(c));
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->title(), "Files");
    EXPECT_EQ(rowTexts(*browser->tableView()), (std::vector<std::string>{"Add All...", "Rock", "top.mp3"}));
    ASSERT_TRUE(T::tapRow("Rock"));
    T::settle();
    auto rock = ns::cast<Browser>(topOfSelectedTab(c));
    ASSERT_TRUE(rock);
    EXPECT_EQ(rock->title(), "Rock");
    EXPECT_EQ(rowTexts(*rock->tableView()), (std::vector<std::string>{"Add All...", "Live", "one.mp3"})) << "no video";
    auto one = T::findRow("one.mp3");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->detailTextLabel()->text().substr(0, 9), "3:05 / 16") << one->detailTextLabel()->text();
    ASSERT_TRUE(T::tapRow("one.mp3"));
    ASSERT_TRUE(T::tapRow("one.mp3"));
    EXPECT_EQ(ns::cast<ZeltoMediaIpodItemTableViewCell>(T::findRow("one.mp3"))->countLabel()->text(), "x2");
    // The folder's add button: everything of the kind in it and below.
    auto live = ns::cast<ZeltoMediaItemAddModeTableViewCell>(T::findRow("Live"));
    ASSERT_TRUE(live);
    live->action();
    EXPECT_EQ(titles(target->items()), (std::vector<std::string>{"one", "one", "two"}));
    ASSERT_TRUE(T::tapRow("Add All..."));
    EXPECT_EQ(target->items().size(), 4u) << "the folder's own files, not its subfolders'";
}

TEST_F(AddSongs, ReopeningReturnsToTheDeeperFolderWithItsParentsBehind) {
    fileIn("Outer/Inner/deep.mp3");
    auto target = standardPlaylist("Mix");
    auto c = open(target);
    ASSERT_TRUE(T::tapTab("Files"));
    ASSERT_TRUE(T::tapRow("Outer"));
    T::settle();
    ASSERT_TRUE(T::tapRow("Inner"));
    T::settle();
    ASSERT_TRUE(Browser::lastAddModeFolder());
    EXPECT_EQ(ns::strings::lastPathComponent(*Browser::lastAddModeFolder()), "Inner");
    close();
    c = open(standardPlaylist("Again"));
    auto nav = ns::cast<ui::NavigationController>(c->tabController()->selectedViewController());
    ASSERT_TRUE(nav);
    ASSERT_EQ(nav->viewControllers().size(), 3u);
    EXPECT_EQ(nav->topViewController()->title(), "Inner");
    EXPECT_EQ(nav->viewControllers()[1]->title(), "Outer");
    EXPECT_EQ(barLine(c), "Add songs to \"Again\".") << "the pushed browsers keep the target line";
}

TEST_F(AddSongs, TheBrowsersSearchWaitsForALetterAndPutsFilesFirst) {
    fileIn("Box/findme.mp3");
    auto c = open(standardPlaylist("Mix"));
    ASSERT_TRUE(T::tapTab("Files"));
    auto browser = ns::cast<Browser>(topOfSelectedTab(c));
    ASSERT_TRUE(browser);
    browser->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(T::type(browser->searchBar()->searchField(), "  "));
    EXPECT_FALSE(browser->globalSearchController());
    EXPECT_TRUE(browser->tableView()->superview()->viewWithTag(ZeltoMediaGlobalSearchController::kShadowTag));
    T::type("f");
    auto search = browser->globalSearchController();
    ASSERT_TRUE(search);
    EXPECT_EQ(search->sectionIndex(ZeltoMediaGlobalSearchController::Files), 0);
    EXPECT_EQ(rowTexts(*browser->tableView()).front(), "findme.mp3");
}

TEST_F(AddSongs, SizesReadInBytesKilobytesAndMegabytes) {
    EXPECT_EQ(Browser::sizeString(1023), "1023 Bytes");
    EXPECT_EQ(Browser::sizeString(1024), "1.00 KB");
    EXPECT_EQ(Browser::sizeString(1048576), "1.00 MB");
}

TEST_F(AddSongs, ThePlaylistScreensAddButtonOpensTheAddSongsScreen) {
    auto target = standardPlaylist("Mine");
    auto content = ns::make<ZeltoMediaPlaylistContentViewController>();
    content->setPlaylist(target);
    root->pushViewController(content, false);
    T::settle();
    content->addSongs();
    T::settle();
    auto screen = ns::cast<ZeltoMediaAddSongsViewController>(content->addSongsController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->mediaController()->targetPlaylist(), target);
    ASSERT_TRUE(T::tap("Done"));
    T::settle();
    EXPECT_FALSE(content->addSongsController());
}
