#include "shell/ZQShellModuleServices.h"

#include <typeinfo>

#include "core/UIActionSheet+category.h"
#include "core/UINavigationController+swizzling.h"
#include "core/UIViewController+swizzling.h"
#include "downloads/ui/ZQDownloadsTabBarNavigationControllerViewController.h"
#include "downloads/ui/ZQDownloadsViewControllerFactory.h"
#include "foundation/Singletons.h"
#include "shell/ZQDownloadManagerAdapter.h"

namespace {

// Nothing installed yet, or only the empty defaults.
template <class Services> bool onlyDefaults() {
    auto current = ns::Singleton<Services>::peek();
    return !current || typeid(*current) == typeid(Services);
}

} // namespace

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
}
