// The engine's operation queue: the run-loop rhythm between operations, the
// live-operation counter with the start and end of a run, progress, cancelling
// and the tag-writing run.
#include <algorithm>
#include <atomic>

#include "core/BPIdleTimerManager.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Perform.h"
#include "foundation/RunLoop.h"
#include "foundation/UUID.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaEngineAddItemOperation.h"
#include "medialibrary/ZeltoMediaEngineBaseOperation.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaReadAhead.h"
#include "medialibrary/ZeltoMediaEngineSyncToFileItemOperation.h"
#include "medialibrary/ZeltoMediaPlayerServices.h"

namespace {

constexpr const char* kMainSelector = "main";
constexpr const char* kRescanSelector = "__reScanOnMainThread";
constexpr const char* kWriteTagsSelector = "__writeTagsToFile";

void scheduleMain(const ns::Ref<ZeltoMediaEngineBaseOperation>& op, double delay = 0) {
    ns::Weak<ZeltoMediaEngineBaseOperation> weak = op;
    ns::performSelector(op.get(), kMainSelector, delay, [weak] {
        if (auto o = weak.lock()) o->main();
    });
}

void hideGlobalHUD() {
    if (auto hud = ZeltoMediaHud::existingGlobalHUD()) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(false);
    }
}

} // namespace

void ZeltoMediaEngine::readAheadOfQueue() {
    // The videos among the next operations are read on the read-ahead's
    // threads; a bounded window, so memory stays flat however long the queue.
    // Each operation is looked at once, so a queue without videos costs nothing.
    auto& ahead = ZeltoMediaReadAhead::shared();
    const std::size_t window = ahead.window();
    if (readAheadLooked_ > mainThreadQueue_.size()) readAheadLooked_ = readAheadVideos_ = 0;
    for (std::size_t budget = 4 * window;
         budget > 0 && readAheadVideos_ < window && readAheadLooked_ < mainThreadQueue_.size(); --budget) {
        auto& op = mainThreadQueue_[readAheadLooked_++];
        auto* add = dynamic_cast<ZeltoMediaEngineAddItemOperation*>(op.get());
        if (!add || add->path().empty() || op->isCancelled()) continue;
        using R = ZeltoMediaEngineAddItemOperation::ReadAhead;
        if (add->readAhead() == R::NotAsked) {
            bool video = typeForPath(add->path()) == ZeltoMediaItem::kVideo;
            add->setReadAhead(video ? R::Read : R::NotRead);
            if (video) ahead.readVideo(add->path());
        }
        if (add->readAhead() == R::Read) ++readAheadVideos_;
    }
}

void ZeltoMediaEngine::readAheadLeaves(const ns::Ref<ZeltoMediaEngineBaseOperation>& op, bool atTheHead) {
    if (!atTheHead) {
        // Rare: counted again from the head at the next look.
        readAheadLooked_ = readAheadVideos_ = 0;
        return;
    }
    if (readAheadLooked_ == 0) return;
    --readAheadLooked_;
    auto* add = dynamic_cast<ZeltoMediaEngineAddItemOperation*>(op.get());
    if (add && add->readAhead() == ZeltoMediaEngineAddItemOperation::ReadAhead::Read && readAheadVideos_ > 0)
        --readAheadVideos_;
}

void ZeltoMediaEngine::addMainQueueOperation(const ns::Ref<ZeltoMediaEngineBaseOperation>& op) {
    ns::assertMainThread();
    if (op) mainThreadQueue_.push_back(op);
}

void ZeltoMediaEngine::startMainQueueRun() {
    ns::assertMainThread();
    ++queueRunNumber_;
    if (!mainThreadQueue_.empty()) scheduleMain(mainThreadQueue_.front());
    readAheadOfQueue();
    nInitialOperationsCount_ = nScanOperationsWhichWereCanceled_ = nScanOperations_;
    if (nScanOperations_ == 0) {
        nInitialOperationsCount_ = kNoRun;
        hideGlobalHUD();
        disableIgnoreUserInteraction_ = false;
        ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
        ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
            if (auto e = weak.lock())
                postSingleNotificationWithName(ZeltoMediaEngineDidChangeScanStatusNotification, ns::Value(e));
        });
    }
}

void ZeltoMediaEngine::postMain(const ns::Ref<ZeltoMediaEngineBaseOperation>& finished) {
    ns::assertMainThread();
    if (!finished) return;
    // The finishing operation lives until the end of this pass.
    ns::dispatch::async(ns::dispatch::mainQueue(), [keep = finished] {});
    if (!mainThreadQueue_.empty() && mainThreadQueue_.front() == finished) {
        readAheadLeaves(finished, true);
        mainThreadQueue_.pop_front();
    } else {
        auto it = std::find(mainThreadQueue_.begin(), mainThreadQueue_.end(), finished);
        if (it != mainThreadQueue_.end()) {
            readAheadLeaves(finished, false);
            mainThreadQueue_.erase(it);
        }
    }
    if (mainThreadQueue_.empty()) return;
    while (mainThreadQueue_.front()->isCancelled()) {
        auto head = mainThreadQueue_.front();
        ns::cancelPreviousPerformRequestsWithTarget(head.get(), kMainSelector);
        readAheadLeaves(head, true);
        mainThreadQueue_.pop_front();
        if (mainThreadQueue_.empty()) return;
    }
    double cycle = finished->runloopCycle();
    if (cycle >= 0.0001) {
        // A longer slice (the pause after a tag write) passes as a timer: the loop
        // serves everything else meanwhile, and the pause keeps the loop's clock.
        scheduleMain(mainThreadQueue_.front(), cycle);
        return;
    }
    auto keepSelf = self<ZeltoMediaEngine>();
    readAheadOfQueue();
    ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, cycle, true);
    // The slice may have cancelled the run.
    if (!mainThreadQueue_.empty()) scheduleMain(mainThreadQueue_.front());
}

void ZeltoMediaEngine::scheduleUpdateStart(std::function<void()> start) {
    ns::assertMainThread();
    updateID_ = ns::UUID().UUIDString();
    scanQueued_ = true;
    updateStartScheduled_ = true;
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    ns::performSelector(this, kRescanSelector, 0, [weak, start = std::move(start)] {
        auto e = weak.lock();
        if (!e) return;
        e->updateStartScheduled_ = false;
        e->scanQueued_ = false;
        if (start) start();
    });
    postSingleNotificationWithName(ZeltoMediaEngineDidChangeScanStatusNotification, ns::Value(self<ZeltoMediaEngine>()));
}

void ZeltoMediaEngine::stopAllMainQueueOperations() {
    ns::assertMainThread();
    updateAfterScanner_ = false;
    if (updateStartScheduled_) {
        ns::cancelPreviousPerformRequestsWithTarget(this, kRescanSelector);
        updateStartScheduled_ = false;
        // A start that will never run must not leave the engine scanning.
        scanQueued_ = false;
        postSingleNotificationWithName(ZeltoMediaEngineDidChangeScanStatusNotification,
                                       ns::Value(self<ZeltoMediaEngine>()));
    }
    auto queue = mainThreadQueue_;
    for (auto& op : queue) {
        op->cancel();
        ns::cancelPreviousPerformRequestsWithTarget(op.get(), kMainSelector);
    }
    mainThreadQueue_.clear();
    readAheadLooked_ = readAheadVideos_ = 0;
    ZeltoMediaReadAhead::shared().cancelAll();
    queue.clear(); // the operations die here, the last one ending the run
}

void ZeltoMediaEngine::stopScannerThread() {
    endScannerThread(false);
    stopAllMainQueueOperations();
    hideGlobalHUD();
}

bool ZeltoMediaEngine::isScanning() const {
    if (scannerExists_) return true;
    ns::assertMainThread();
    // An update waiting for a stopped scanner thread's end is under way too.
    return nScanOperations_ > 0 || scanQueued_ || updateAfterScanner_;
}

namespace {
std::atomic<std::uint32_t> gDeleteOperations{0};
}

std::uint32_t ZeltoMediaEngine::numberOfQueuedDeleteOperation() { return gDeleteOperations; }

void ZeltoMediaEngine::noteQueuedDeleteOperation(int delta) {
    if (delta < 0 && gDeleteOperations == 0) return;
    gDeleteOperations += static_cast<std::uint32_t>(delta);
}

void ZeltoMediaEngine::increaseOpCounter(const ZeltoMediaEngineBaseOperation& op) {
    ns::assertMainThread();
    if (++nScanOperations_ != 1) return;
    save();
    auto app = ui::Application::sharedApplication();
    if (!disableIgnoreUserInteraction_) {
        app->beginIgnoringInteractionEvents();
        ignoringInteraction_ = true;
    }
    idleTimerDisabledOld_ = app->isIdleTimerDisabled();
    BPIdleTimerManager::instance()->requestDisableSleepTimer();
    idleTimerRequested_ = true;
    app->setIdleTimerDisabled(true);
    if (auto hud = ZeltoMediaHud::globalHUD()) {
        const char* text = op.isTagWriting()          ? "Writing tags..."
                           : initializingDatabase_ ? "Initializing media library..."
                                                   : "Updating media library...";
        hud->setLabelText(ns::localized(text, "ZeltoMedia"));
        hud->show(false);
    }
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaEngineDidChangeScanStatusNotification,
                                                 ns::Value(self<ZeltoMediaEngine>()));
}

void ZeltoMediaEngine::decreaseOpCounter(const ZeltoMediaEngineBaseOperation& op) {
    ns::assertMainThread();
    NS_ASSERT(nScanOperations_ != 0 && "nScanOperations_ != -1");
    --nScanOperations_;
    if (!op.isCancelled() && nScanOperationsWhichWereCanceled_ > 0) --nScanOperationsWhichWereCanceled_;
    if (nScanOperations_ > 0) {
        if (nInitialOperationsCount_ == 0 || nInitialOperationsCount_ == kNoRun) return;
        std::uint32_t r = std::min(nScanOperations_, nInitialOperationsCount_);
        float p = std::min(1.0f, float(nInitialOperationsCount_ - r) / float(nInitialOperationsCount_));
        if (auto hud = ZeltoMediaHud::globalHUD()) {
            if (hud->mode() != ZeltoMediaHud::Determinate) hud->setMode(ZeltoMediaHud::Determinate);
            hud->setProgress(p);
        }
        ns::NotificationCenter::defaultCenter().post(ZeltoMediaEngineDidChangeScanProgressNotification,
                                                     ns::Value(self<ZeltoMediaEngine>()),
                                                     ns::Value::dict({{"progress", p}}));
        return;
    }
    endRun(op.isTagWriting());
}

void ZeltoMediaEngine::endRun(bool lastWasTagWriting) {
    bool counted = nInitialOperationsCount_ != 0 && nInitialOperationsCount_ != kNoRun;
    nInitialOperationsCount_ = kNoRun;
    initializingDatabase_ = false;
    mainWork_.addFolders.clear();
    mainWork_.heldFolderRows.clear();
    mainWork_.heldItemData.clear();
    ZeltoMediaReadAhead::shared().cancelAll();
    bool coveredTheDisk = updateCoversTheDisk_;
    updateCoversTheDisk_ = false;
    // The run's last commit comes first: what it could not write is not done.
    bool saved = save();
    if (saved && nScanOperationsWhichWereCanceled_ == 0 && !lastWasTagWriting) {
        if (!md5OfDocsBeforeUpdate_.empty() && md5OfDocsBeforeUpdate_ == md5OfMediaFolders())
            md5OfDocs_ = md5OfDocsBeforeUpdate_;
        auto& fm = ns::FileManager::defaultManager();
        for (auto& p : {mediaLibraryMoficicationDateURL(), mediaLibraryMoficicationCountURL()})
            if (fm.fileExistsAtPath(p)) fm.removeItemAtPath(p);
        writeIpodStamps();
        if (coveredTheDisk) markStoreFinished();
    }
    if (auto hud = ZeltoMediaHud::existingGlobalHUD()) {
        // The bar reaches its end before it goes.
        if (counted && hud->mode() == ZeltoMediaHud::Determinate) hud->setProgress(1.0f);
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(false);
    }
    auto app = ui::Application::sharedApplication();
    if (idleTimerRequested_) {
        idleTimerRequested_ = false;
        BPIdleTimerManager::instance()->requestEnableSleepTimer();
        // A request made meanwhile (a download started during the run) keeps the device awake.
        app->setIdleTimerDisabled(idleTimerDisabledOld_ || BPIdleTimerManager::instance()->refCount() > 0);
    }
    if (ignoringInteraction_) {
        ignoringInteraction_ = false;
        app->endIgnoringInteractionEvents();
    }
    disableIgnoreUserInteraction_ = false;
    endBackgroundTask();
    enqueueEndNotifications();
}

void ZeltoMediaEngine::enqueueEndNotifications() {
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        auto e = weak.lock();
        if (!e) return;
        for (auto* name : {ZeltoMediaEngineDidChangeScanStatusNotification, ZeltoMediaEnginePlaylistsListDidChangeNotification,
                           ZeltoMediaEngineItemsListUpdatedNotification, ZeltoMediaEngineArtistsListUpdatedNotification,
                           ZeltoMediaEngineAlbumsListUpdatedNotification,
                           ZeltoMediaPlayerControllerDidChangeApplicationIdleTimerStateNotification})
            postSingleNotificationWithName(name, ns::Value(e));
    });
}

void ZeltoMediaEngine::cancelClicked(const ns::Notification& n) {
    auto hud = ZeltoMediaHud::globalHUD();
    if (hud && n.object.asObject() == hud) stopAllMainQueueOperations();
}

// --- tag writing ---

std::vector<ns::Ref<ZeltoMediaEngineBaseOperation>> ZeltoMediaEngine::makeSyncToFileOperations() {
    std::vector<ns::Ref<ZeltoMediaEngineBaseOperation>> ops;
    auto engine = self<ZeltoMediaEngine>();
    for (auto& item : items()) ops.push_back(ns::make<ZeltoMediaEngineSyncToFileItemOperation>(engine, item));
    return ops;
}

void ZeltoMediaEngine::writeTagsToFile() {
    ns::assertMainThread();
    stopAllMainQueueOperations();
    if (ui::Application::sharedApplication()->applicationState() == ui::ApplicationState::Background) return;
    updateID_ = ns::UUID().UUIDString();
    scanQueued_ = true;
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    ns::performSelector(this, kWriteTagsSelector, 0, [weak] {
        if (auto e = weak.lock()) e->beginWriteTags();
    });
    postSingleNotificationWithName(ZeltoMediaEngineDidChangeScanStatusNotification, ns::Value(self<ZeltoMediaEngine>()));
}

void ZeltoMediaEngine::beginWriteTags() {
    scanQueued_ = false;
    md5OfDocsBeforeUpdate_ = md5OfMediaFolders();
    if (!hideStartupMessage_) {
        auto hud = ZeltoMediaHud::globalHUD();
        if (nScanOperations_ == 0) {
            disableIgnoreUserInteraction_ = true;
            if (hud) hud->setShowCancel(true);
        }
        if (hud) {
            hud->setLabelText(ns::localized("Writing tags...", "ZeltoMedia"));
            hud->show(false);
        }
        // Lets the display be drawn before the work begins.
        while (ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0.01, true) == ns::RunLoop::HandledSource) {
        }
    }
    hideStartupMessage_ = false;
    makeCleanup(managedObjectContext());
    if (ui::Application::sharedApplication()->applicationState() == ui::ApplicationState::Background) {
        stopScannerThread();
    } else {
        for (auto& op : makeSyncToFileOperations()) addMainQueueOperation(op);
    }
    startMainQueueRun();
    // The oldest devices cannot play while files are rewritten.
    auto player = ZeltoMediaPlayerServices::installed();
    if (nScanOperations_ > 0 && is3GSOrLower() && player && player->isPlaying()) {
        player->stop();
        player->hideCoverFlowWithAnimation(false, 0);
    }
}
