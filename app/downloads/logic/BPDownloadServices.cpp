#include "downloads/logic/BPDownloadServices.h"

#include "core/BPUtils.h"
#include "core/widgets/RIButtonItem.h"
#include "core/widgets/UIAlertView+Blocks.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "foundation/Singletons.h"

ns::Ref<BPDownloadServices> BPDownloadServices::shared() { return ns::Singleton<BPDownloadServices>::get(); }

void BPDownloadServices::setShared(ns::Ref<BPDownloadServices> services) {
    ns::Singleton<BPDownloadServices>::set(std::move(services));
}

std::string BPDownloadServices::documentsFolder() { return BPUtils::documentsFolder(); }
std::string BPDownloadServices::libraryFolder() { return BPUtils::libraryFolder(); }

std::string BPDownloadServices::relativePathFromAbsolutePath(const std::string& path) {
    return BPUtils::relativePathFromAbsolutePath(path);
}

std::string BPDownloadServices::absolutePathFromRelativePath(const std::string& relative) {
    return BPUtils::absolutePathFromRelativePath(relative);
}

void BPDownloadServices::showLocalNotification(const std::string& text, const std::string& action) {
    BPUtils::showLocalNotification(text, action);
}

void BPDownloadServices::showLostDownloads(const std::vector<std::string>& names) {
    if (names.empty()) return;
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : "\n") + n;
    std::string message = ns::strings::fillingPlaceholders(
        ns::localized("These downloads were damaged and cannot be resumed:\n%@\nWhat had been downloaded is kept.",
                      "BPDownloading"),
        {list});
    UIAlertViewBlocks::initWithTitle(ns::localized("Downloads lost", "BPDownloading"), message,
                                     RIButtonItem::itemWithLabel(ns::localized("OK", "BPDownloading")), {})
        ->show();
}

bool BPDownloadServices::isIPad() { return BPUtils::isIPad(); }
bool BPDownloadServices::isIOS5AndNewer() { return BPUtils::isIOS5AndNewer(); }
bool BPDownloadServices::isIOS7AndLater() { return BPUtils::isIOS7AndLater(); }

