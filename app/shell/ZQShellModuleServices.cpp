#include "shell/ZQShellModuleServices.h"

#include <typeinfo>

#include "core/SKRootViewController.h"
#include "core/SKSettingsViewController.h"
#include "core/UIActionSheet+category.h"
#include "core/UINavigationController+swizzling.h"
#include "core/UIViewController+swizzling.h"
#include "downloads/ui/ZQDownloadsTabBarNavigationControllerViewController.h"
#include "downloads/ui/ZQDownloadsViewControllerFactory.h"
#include "foundation/Singletons.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "shell/ZQDownloadManagerAdapter.h"

namespace {

// Nothing installed yet, or only the empty defaults.
template <class Services> bool onlyDefaults() {
    auto current = ns::Singleton<Services>::peek();
    return !current || typeid(*current) == typeid(Services);
}

// What the settings screens need of the media library.
class SettingsServices : public SKSettingsViewController::Services {
public:
    bool isScanning() override {
        auto engine = ZeltoMediaEngine::sharedEngine();
        return engine && engine->isScanning();
    }
    void updateLibraryForcebly() override {
        if (auto engine = ZeltoMediaEngine::sharedEngine()) engine->updateLibraryForcebly();
    }
};

} // namespace

ns::Ref<ui::ViewController> ZQShellModuleServices::settingsRootViewController() {
    return ns::make<SKRootViewController>();
}

ns::Ref<ui::ViewController> ZQShellModuleServices::downloadsRootViewController() {
    return ns::make<ZQDownloadsTabBarNavigationControllerViewController>(
        ZQDownloadsViewControllerFactory::createDownloadsViewController());
}

void ZQShellModuleServices::install() {
    // The hooks live in singletons: a reset drops them, the next launch sets them again.
    UINavigationControllerSwizzling::load();
    UIActionSheetSwizzling::load();
    UIViewControllerSwizzling::load();
    if (onlyDefaults<ZQModuleServices>()) ZQModuleServices::setShared(ns::make<ZQShellModuleServices>());
    if (onlyDefaults<ZQDownloadManagerServices>())
        ZQDownloadManagerServices::setShared(ns::make<ZQDownloadManagerAdapter>());
    if (onlyDefaults<SKSettingsViewController::Services>())
        SKSettingsViewController::Services::setShared(ns::make<SettingsServices>());
}
