#include "libraryui/ZeltoMediaPlaylistsViewControllerForTabBar.h"

#include "foundation/Localized.h"
#include "libraryui/ZeltoMediaAlbumsViewController.h"
#include "libraryui/ZeltoMediaItemsViewController.h"
#include "libraryui/ZeltoMediaPlaylistsViewController.h"
#include "uikit/Image.h"
#include "uikit/TabBarItem.h"

namespace {

unsigned gPlaylistsRoots = 0;

void titleTab(ui::NavigationController& nav, const std::string& english, const std::string& image) {
    std::string title = ns::localized(english, "ZeltoMedia");
    nav.setTitle(title);
    nav.tabBarItem()->setTitle(title);
    nav.tabBarItem()->setImage(ui::Image::imageNamed(image));
}

template <class Root> ns::Ref<ui::ViewController> makeRoot(const std::string& english,
                                                          const std::function<void(Root&)>& setUp = nullptr) {
    auto root = ns::make<Root>();
    if (setUp) setUp(*root);
    root->setTitle(ns::localized(english, "ZeltoMedia"));
    return root;
}

} // namespace

ZeltoMediaPlaylistsViewControllerForTabBar::ZeltoMediaPlaylistsViewControllerForTabBar() : ui::NavigationController(setup_ZeltoMediaPlaylistsViewControllerForTabBar()) {
    ++gPlaylistsRoots;
    localizeTab();
}

ZeltoMediaPlaylistsViewControllerForTabBar::ZeltoMediaPlaylistsViewControllerForTabBar(const ns::Ref<ui::ViewController>&)
    : ZeltoMediaPlaylistsViewControllerForTabBar() {}

ZeltoMediaPlaylistsViewControllerForTabBar::~ZeltoMediaPlaylistsViewControllerForTabBar() { --gPlaylistsRoots; }

unsigned ZeltoMediaPlaylistsViewControllerForTabBar::instancesCount() { return gPlaylistsRoots; }

void ZeltoMediaPlaylistsViewControllerForTabBar::localizeTab() { titleTab(*this, "Playlists", "tabbar/playlists"); }

ns::Ref<ui::ViewController> ZeltoMediaPlaylistsViewControllerForTabBar::setup_ZeltoMediaPlaylistsViewControllerForTabBar() {
    return makeRoot<ZeltoMediaPlaylistsViewController>("Playlists");
}

ZeltoMediaSongsListViewControllerForTabBar::ZeltoMediaSongsListViewControllerForTabBar() : ui::NavigationController(setup_ZeltoMediaSongsListViewControllerForTabBar()) {
    localizeTab();
}

ZeltoMediaSongsListViewControllerForTabBar::ZeltoMediaSongsListViewControllerForTabBar(const ns::Ref<ui::ViewController>&)
    : ZeltoMediaSongsListViewControllerForTabBar() {}

void ZeltoMediaSongsListViewControllerForTabBar::localizeTab() { titleTab(*this, "Songs", "tabbar/songs"); }

ns::Ref<ui::ViewController> ZeltoMediaSongsListViewControllerForTabBar::setup_ZeltoMediaSongsListViewControllerForTabBar() {
    return makeRoot<ZeltoMediaItemsViewController>("Songs");
}

ZeltoMediaVideosListViewControllerForTabBar::ZeltoMediaVideosListViewControllerForTabBar() : ui::NavigationController(setup_ZeltoMediaVideosListViewControllerForTabBar()) {
    localizeTab();
}

ZeltoMediaVideosListViewControllerForTabBar::ZeltoMediaVideosListViewControllerForTabBar(const ns::Ref<ui::ViewController>&)
    : ZeltoMediaVideosListViewControllerForTabBar() {}

void ZeltoMediaVideosListViewControllerForTabBar::localizeTab() { titleTab(*this, "Videos", "tabbar/video"); }

ns::Ref<ui::ViewController> ZeltoMediaVideosListViewControllerForTabBar::setup_ZeltoMediaVideosListViewControllerForTabBar() {
    return makeRoot<ZeltoMediaItemsViewController>("Videos",
                                               [](ZeltoMediaItemsViewController& c) { c.setVideoList(true); });
}

ZeltoMediaAlbumsListViewControllerForTabBar::ZeltoMediaAlbumsListViewControllerForTabBar()
    : ui::NavigationController(setup_ZeltoMediaAlbumsListViewControllerForTabBar()) {
    localizeTab();
}

ZeltoMediaAlbumsListViewControllerForTabBar::ZeltoMediaAlbumsListViewControllerForTabBar(const ns::Ref<ui::ViewController>&)
    : ZeltoMediaAlbumsListViewControllerForTabBar() {}

void ZeltoMediaAlbumsListViewControllerForTabBar::localizeTab() { titleTab(*this, "Albums", "tabbar/albums"); }

ns::Ref<ui::ViewController> ZeltoMediaAlbumsListViewControllerForTabBar::setup_ZeltoMediaAlbumsListViewControllerForTabBar() {
    return makeRoot<ZeltoMediaAlbumsViewController>("Albums");
}

ZeltoMediaArtistsListViewControllerForTabBar::ZeltoMediaArtistsListViewControllerForTabBar()
    : ui::NavigationController(setup_ZeltoMediaArtistsListViewControllerForTabBar()) {
    localizeTab();
}

ZeltoMediaArtistsListViewControllerForTabBar::ZeltoMediaArtistsListViewControllerForTabBar(const ns::Ref<ui::ViewController>&)
    : ZeltoMediaArtistsListViewControllerForTabBar() {}

void ZeltoMediaArtistsListViewControllerForTabBar::localizeTab() { titleTab(*this, "Artists", "tabbar/artists"); }

ns::Ref<ui::ViewController> ZeltoMediaArtistsListViewControllerForTabBar::setup_ZeltoMediaArtistsListViewControllerForTabBar() {
    return makeRoot<ZeltoMediaArtistsViewController>("Artists");
}
