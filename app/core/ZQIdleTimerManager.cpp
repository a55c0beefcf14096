#include "core/ZQIdleTimerManager.h"

#include "core/BPIdleTimerManager.h"
#include "core/ZQDownloadManagerServices.h"
#include "foundation/Singletons.h"

namespace {
// The download manager's status notifications.
const char* const kDownloadStatusNotifications[] = {
    "DOWNLOADMANAGER_STARTED_SINGLE_DOWNLOAD", "DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD",
    "DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD", "DOWNLOADMANAGER_STOPPED_SINGLE_DOWNLOAD"};
} // namespace

ZQIdleTimerManager::~ZQIdleTimerManager() {
    for (auto t : observers_) ns::NotificationCenter::defaultCenter().removeObserver(t);
}

ns::Ref<ZQIdleTimerManager> ZQIdleTimerManager::instance() {
    return ns::Singleton<ZQIdleTimerManager>::get([] {
        auto m = ns::make<ZQIdleTimerManager>();
        m->observe();
        return m;
    });
}

void ZQIdleTimerManager::observe() {
    auto& nc = ns::NotificationCenter::defaultCenter();
    ns::Weak<ZQIdleTimerManager> weak = self<ZQIdleTimerManager>();
    for (auto* name : kDownloadStatusNotifications)
        observers_.push_back(nc.addObserver(weak, name, ns::Value(), [weak](const ns::Notification&) {
            if (auto m = weak.lock()) m->followDownloads();
        }));
    observers_.push_back(nc.addObserver(weak, ZELTOMEDIA_IDLE_TIMER_DISABLE, ns::Value(), [weak](const ns::Notification&) {
        if (auto m = weak.lock()) m->disableIdleTimer();
    }));
    observers_.push_back(nc.addObserver(weak, ZELTOMEDIA_IDLE_TIMER_RESTORE, ns::Value(), [weak](const ns::Notification&) {
        if (auto m = weak.lock()) m->enableIdleTimer();
    }));
}

void ZQIdleTimerManager::setDownloadsRequest(bool on) {
    if (on == downloadsRequest_) return;
    downloadsRequest_ = on;
    if (on) BPIdleTimerManager::instance()->requestDisableSleepTimer();
    else BPIdleTimerManager::instance()->requestEnableSleepTimer();
    debug_refreshIdleTimerValue();
}

void ZQIdleTimerManager::followDownloads() {
    if (!activeForDownloads_) return;
    setDownloadsRequest(ZQDownloadManagerServices::shared()->activeCount() > 0);
}

void ZQIdleTimerManager::activateForDownloads() {
    activeForDownloads_ = 1;
    followDownloads();
}

void ZQIdleTimerManager::deactivateForDownloads() {
    activeForDownloads_ = 0;
    setDownloadsRequest(false);
}

void ZQIdleTimerManager::disableIdleTimer() {
    ++moduleRequests_;
    BPIdleTimerManager::instance()->requestDisableSleepTimer();
    debug_refreshIdleTimerValue();
}

void ZQIdleTimerManager::enableIdleTimer() {
    // A withdrawal without a request of its own must not take back the downloads'.
    if (moduleRequests_ == 0) return;
    --moduleRequests_;
    BPIdleTimerManager::instance()->requestEnableSleepTimer();
    debug_refreshIdleTimerValue();
}
