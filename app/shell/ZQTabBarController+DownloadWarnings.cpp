#include "shell/ZQTabBarController+DownloadWarnings.h"

#include <algorithm>
#include <vector>

#include "core/DReachability.h"
#include "core/settings/MDSettings.h"
#include "core/widgets/RIButtonItem.h"
#include "core/widgets/UIAlertView+Blocks.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "downloads/logic/BPDownload.h"
#include "downloads/logic/BPDownloadManager.h"
#include "foundation/Assert.h"
#include "foundation/Error.h"
#include "foundation/Localized.h"
#include "foundation/Singletons.h"
#include "uikit/TableView.h"

namespace {

using Warnings = ZQTabBarControllerDownloadWarnings;

// The once-at-a-time flags and the downloads the cellular rule stopped while its
// alert is up; a singleton so that a reset starts from a clean state.
struct WarningState : ns::Object {
    bool cellularAlertShown = false;
    bool offlineAlertShown = false;
    std::vector<ns::Weak<BPDownload>> stoppedByCellularRule;
};

ns::Ref<WarningState> state() { return ns::Singleton<WarningState>::get(); }

std::string text(const char* english) { return ns::localized(english, "Trovane"); }

bool cellularDownloadingForbidden() {
    return DReachability::instance()->isWWAN() && MDSettings::instance()->enable3GDownload() == 0;
}

ns::Ref<RIButtonItem> button(const char* label, RIButtonItem::Action action) {
    auto item = RIButtonItem::itemWithLabel(text(label));
    item->setAction(std::move(action));
    return item;
}

void remember(WarningState& s, const ns::Ref<BPDownload>& download) {
    for (auto& w : s.stoppedByCellularRule)
        if (w.lock() == download) return;
    s.stoppedByCellularRule.push_back(download);
}

// Each download the rule stopped, still queued and still stopped, starts again;
// one the user removed or restarted meanwhile is left alone.
void restartStoppedByCellularRule(std::vector<ns::Weak<BPDownload>> stopped) {
    auto manager = BPDownloadManager::instance();
    for (auto& weak : stopped) {
        auto d = weak.lock();
        if (!d || !manager->containsDownload(d.get())) continue;
        if (d->status() != BPDownloadStatusStopped) continue;
        d->start();
    }
}

} // namespace

void ZQTabBarControllerDownloadWarnings::addObservers(const ns::Ref<ns::Object>& target) {
    auto& center = ns::NotificationCenter::defaultCenter();
    ns::Weak<ns::Object> weak = target;
    center.addObserver(weak, DOWNLOADMANAGER_STARTED_SINGLE_DOWNLOAD, ns::Value(), &Warnings::startedSingleDownload);
    center.addObserver(weak, DOWNLOADMANAGER_DOWNLOAD_SIZE_DETECTED, ns::Value(), &Warnings::downloadFileSizeDetected);
    center.addObserver(weak, DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD, ns::Value(), &Warnings::errorSingleDownload);
    center.addObserver(weak, BPDownloadFileHandleOperationExceptionNotification, ns::Value(),
                       &Warnings::downloadWriteFileException);
    center.addObserver(weak, SETTINGS_ENABLE_3G_DOWNLOAD_CHANGED, ns::Value(), &Warnings::enable3GDownloadChanged);
}

bool ZQTabBarControllerDownloadWarnings::isCellularAlertShown() { return state()->cellularAlertShown; }
bool ZQTabBarControllerDownloadWarnings::isOfflineAlertShown() { return state()->offlineAlertShown; }

void ZQTabBarControllerDownloadWarnings::downloadFileSizeDetected(const ns::Notification& n) {
    ns::assertMainThread();
    auto download = n.object.as<BPDownload>();
    if (!download) return;
    if (!cellularDownloadingForbidden()) return;
    download->stop();
    auto s = state();
    remember(*s, download);
    if (s->cellularAlertShown) return;
    s->cellularAlertShown = true;

    ns::Weak<WarningState> weakState = s;
    auto cancel = button("Cancel", [weakState] {
        if (auto st = weakState.lock()) {
            st->cellularAlertShown = false;
            st->stoppedByCellularRule.clear();
        }
    });
    auto turnOn = button("Turn On", [weakState] {
        std::vector<ns::Weak<BPDownload>> stopped;
        if (auto st = weakState.lock()) {
            st->cellularAlertShown = false;
            stopped.swap(st->stoppedByCellularRule);
        }
        // Saved at once: a launch that follows must not forbid cellular again.
        auto settings = MDSettings::instance();
        settings->setEnable3GDownload(1);
        settings->save();
        restartStoppedByCellularRule(std::move(stopped));
    });
    UIAlertViewBlocks::initWithTitle(
        text("3G downloading is turned off"),
        text("To download or upload over 3G, please turn on this option in App Settings -> Downloads&Files -> "
             "Enable 3G Downloading"),
        cancel, {turnOn})
        ->show();
}

void ZQTabBarControllerDownloadWarnings::errorSingleDownload(const ns::Notification& n) {
    ns::assertMainThread();
    if (!n.userInfo.isDict()) return;
    const ns::Value& errorValue = n.userInfo["ERROR"];
    auto errorObject = errorValue.as<BPDownloadErrorObject>();
    if (!errorObject) return;
    const ns::Error& error = errorObject->error;
    if (error.code() != ns::URLErrorNotConnectedToInternet) return;
    auto s = state();
    if (s->offlineAlertShown) return;
    s->offlineAlertShown = true;
    ns::Weak<WarningState> weakState = s;
    auto ok = button("OK", [weakState] {
        if (auto st = weakState.lock()) st->offlineAlertShown = false;
    });
    UIAlertViewBlocks::initWithTitle(text("Error"), error.localizedDescription(), ok, {})->show();
}

void ZQTabBarControllerDownloadWarnings::downloadWriteFileException(const ns::Notification&) {
    ns::assertMainThread();
    // A callback that does nothing, so that the call does not wait for the answer.
    ZeltoMediaAlertView::showSingleAlertWithIdentifier(
        kStorageAlertIdentifier, text("Cannot Download"),
        text("There is not enough available storage. You can manage your storage in Settings"),
        [](ZeltoMediaAlertView&, std::uint32_t) {}, text("OK"), {});
}

void ZQTabBarControllerDownloadWarnings::enable3GDownloadChanged(const ns::Notification& n) {
    ns::assertMainThread();
    if (!cellularDownloadingForbidden()) return;
    if (BPDownloadManager::instance()->activeCount() <= 0) return;
    ns::Weak<ui::TableView> table = n.object.as<ui::TableView>();
    auto cancel = button("Cancel", [table] {
        MDSettings::instance()->setEnable3GDownload(1);
        // Saved like the pane's own change, so that the switch and the stored value agree.
        MDSettings::instance()->save();
        if (auto t = table.lock()) t->reloadData();
    });
    auto ok = button("OK", [] {
        for (auto& d : BPDownloadManager::instance()->downloads())
            if (d->isActive()) d->stop();
    });
    UIAlertViewBlocks::initWithTitle("", text("Current downloads over 3G will be paused"), cancel, {ok})->show();
}
