#include "shell/ZQModuleServices.h"

#include "foundation/Localized.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "uikit/Image.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarItem.h"

namespace {

enum class Stand { Browser, Downloads, Files, Playlists, Settings, Songs, Artists, Albums, Videos };

// What a placeholder stands for, so that the tab bar can find its tab as it
// finds the module's own class.
struct StandsFor {
    Stand stand;
};
struct PlaceholderScreen : ui::ViewController, StandsFor {
    explicit PlaceholderScreen(Stand s) : StandsFor{s} {}
};
struct PlaceholderNavigation : ui::NavigationController, StandsFor {
    PlaceholderNavigation(const ns::Ref<ui::ViewController>& root, Stand s) : ui::NavigationController(root), StandsFor{s} {}
};

// A module's tab before the module is there: a screen (in a navigation
// controller) that carries the tab's title.
ns::Ref<ui::ViewController> placeholder(Stand stand, const std::string& title, const std::string& image,
                                        bool navigation) {
    ns::Ref<ui::ViewController> root;
    if (navigation) {
        auto screen = ns::make<ui::ViewController>();
        screen->setTitle(title);
        root = ns::make<PlaceholderNavigation>(screen, stand);
    } else {
        root = ns::make<PlaceholderScreen>(stand);
    }
    root->setTitle(title);
    root->setTabBarItem(ns::make<ui::TabBarItem>(title, ui::Image::imageNamed(image), 0));
    return root;
}

bool standsFor(const ui::ViewController& vc, Stand stand) {
    auto p = dynamic_cast<const StandsFor*>(&vc);
    return p && p->stand == stand;
}

} // namespace

ns::Ref<ZQModuleServices> ZQModuleServices::shared() { return ns::Singleton<ZQModuleServices>::get(); }

void ZQModuleServices::setShared(ns::Ref<ZQModuleServices> services) {
    ns::Singleton<ZQModuleServices>::set(services ? std::move(services) : ns::make<ZQModuleServices>());
}

ns::Ref<ui::ViewController> ZQModuleServices::browserRootViewController() {
    return placeholder(Stand::Browser, ns::localized("Browser", "Trovane"), "tabbar/browser", false);
}
ns::Ref<ui::ViewController> ZQModuleServices::downloadsRootViewController() {
    return placeholder(Stand::Downloads, ns::localized("Downloads", "Trovane"), "tabbar/downloads.png", true);
}
ns::Ref<ui::ViewController> ZQModuleServices::filesRootViewController() {
    return placeholder(Stand::Files, ns::localized("Files", "Trovane"), "tabbar/files.png", true);
}
ns::Ref<ui::ViewController> ZQModuleServices::playlistsRootViewController() {
    return placeholder(Stand::Playlists, ns::localized("Playlists", "Trovane"), "tabbar/playlists", true);
}
ns::Ref<ui::ViewController> ZQModuleServices::settingsRootViewController() {
    return placeholder(Stand::Settings, ns::localized("Settings", "Trovane"), "tabbar/settings", true);
}

bool ZQModuleServices::isBrowserRootViewController(const ui::ViewController& vc) {
    return standsFor(vc, Stand::Browser);
}
bool ZQModuleServices::isFilesRootViewController(const ui::ViewController& vc) { return standsFor(vc, Stand::Files); }
bool ZQModuleServices::isAlbumsRootViewController(const ui::ViewController& vc) { return standsFor(vc, Stand::Albums); }

ns::Ref<ui::ViewController> ZQModuleServices::songsRootViewController() {
    return placeholder(Stand::Songs, ns::localized("Songs", "Trovane"), "tabbar/songs", true);
}
ns::Ref<ui::ViewController> ZQModuleServices::artistsRootViewController() {
    return placeholder(Stand::Artists, ns::localized("Artists", "Trovane"), "tabbar/artists", true);
}
ns::Ref<ui::ViewController> ZQModuleServices::albumsRootViewController() {
    return placeholder(Stand::Albums, ns::localized("Albums", "Trovane"), "tabbar/albums", true);
}
ns::Ref<ui::ViewController> ZQModuleServices::videosRootViewController() {
    return placeholder(Stand::Videos, ns::localized("Videos", "Trovane"), "tabbar/video", true);
}

void ZQModuleServices::reviewSetIsUpdatedManually() {
    auto d = ns::UserDefaults::standardUserDefaults();
    d->setBool(true, ZeltoReviewAlwaysUpdateKey);
    d->synchronize();
}

void ZQModuleServices::releaseNotesResetAppVersion() {
    auto d = ns::UserDefaults::standardUserDefaults();
    d->setObject(ns::Value("1.0"), kZeltoReleaseNotesViewControllerVersionKey);
    d->synchronize();
}
