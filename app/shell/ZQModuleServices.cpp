#include "shell/ZQModuleServices.h"

#include "foundation/Localized.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "uikit/Image.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarItem.h"

namespace {

// A module's tab before the module is there: a navigation controller whose
// screen carries the tab's title.
ns::Ref<ui::ViewController> placeholder(const std::string& title, const std::string& image, bool navigation) {
    auto screen = ns::make<ui::ViewController>();
    screen->setTitle(title);
    ns::Ref<ui::ViewController> root = screen;
    if (navigation) root = ns::make<ui::NavigationController>(screen);
    root->setTitle(title);
    root->setTabBarItem(ns::make<ui::TabBarItem>(title, ui::Image::imageNamed(image), 0));
    return root;
}

} // namespace

ns::Ref<ZQModuleServices> ZQModuleServices::shared() { return ns::Singleton<ZQModuleServices>::get(); }

void ZQModuleServices::setShared(ns::Ref<ZQModuleServices> services) {
    ns::Singleton<ZQModuleServices>::set(services ? std::move(services) : ns::make<ZQModuleServices>());
}

ns::Ref<ui::ViewController> ZQModuleServices::browserRootViewController() {
    return placeholder(ns::localized("Browser", "Trovane"), "tabbar/browser", false);
}
ns::Ref<ui::ViewController> ZQModuleServices::downloadsRootViewController() {
    return placeholder(ns::localized("Downloads", "Trovane"), "tabbar/downloads.png", true);
}
ns::Ref<ui::ViewController> ZQModuleServices::filesRootViewController() {
    return placeholder(ns::localized("Files", "Trovane"), "tabbar/files.png", true);
}
ns::Ref<ui::ViewController> ZQModuleServices::playlistsRootViewController() {
    return placeholder(ns::localized("Playlists", "Trovane"), "tabbar/playlists", true);
}
ns::Ref<ui::ViewController> ZQModuleServices::settingsRootViewController() {
    return placeholder(ns::localized("Settings", "Trovane"), "tabbar/settings", true);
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
