// The library update on a thread of its own. The thread opens its own model,
// coordinator and context over the store file, compares the disk, adds and
// re-reads files, and saves; every save is handed to the main thread, where the
// main context reads again what it touched. The main context stays unused
// meanwhile: saving waits and the list queries answer nothing there.
#include <algorithm>
#include <string>
#include <vector>

#include "core/widgets/ZeltoMediaHud.h"
#include "coredata/CoreDataErrors.h"
#include "foundation/Assert.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Perform.h"
#include "foundation/UUID.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"

namespace {

// Set on the scanner thread for the length of its work: the state it owns.
thread_local ZeltoMediaEngine::UpdateWork* tScannerWork = nullptr;

constexpr double kScannerPriority = 1.0;
double gStopWaitSeconds = 60;

void hideHUD() {
    if (auto hud = ZeltoMediaHud::existingGlobalHUD()) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(false);
    }
}

} // namespace

ZeltoMediaEngine::UpdateWork* ZeltoMediaEngine::scannerWorkOfThisThread() { return tScannerWork; }

ZeltoMediaEngine::UpdateWork& ZeltoMediaEngine::work() { return tScannerWork ? *tScannerWork : mainWork_; }

bool ZeltoMediaEngine::isScannerThread() { return tScannerWork != nullptr; }

void ZeltoMediaEngine::assertEngineThread() {
    if (!isScannerThread()) ns::assertMainThread();
}

void ZeltoMediaEngine::setScannerStopWaitSeconds(double seconds) { gStopWaitSeconds = seconds; }

void ZeltoMediaEngine::runScannerThread() {
    ns::assertMainThread();
    if (scanThread_) return;
    // What the main context holds must be on disk before the thread reads it.
    if (!persistentStoreCoordinator()) return;
    save();
    stopAllMainQueueOperations();
    updateID_ = ns::UUID().UUIDString();
    md5OfDocsBeforeUpdate_ = md5OfMediaFolders();
    if (!hideStartupMessage_)
        if (auto hud = ZeltoMediaHud::globalHUD()) {
            hud->setLabelText(ns::localized(
                initializingDatabase_ ? "Initializing media library..." : "Updating media library...", "ZeltoMedia"));
            if (hud->mode() != ZeltoMediaHud::Indeterminate) hud->setMode(ZeltoMediaHud::Indeterminate);
            hud->show(false);
        }
    hideStartupMessage_ = false;
    // The thread's own state: nothing of it is shared with this thread until it comes back.
    auto work = std::make_shared<UpdateWork>();
    work->filter = scanFilter_;
    auto self = this->self<ZeltoMediaEngine>();
    auto holder = std::make_shared<std::shared_ptr<UpdateWork>>(std::move(work));
    auto thread = ns::make<ns::Thread>([self, holder] { self->scanner(std::move(*holder)); });
    thread->setName(scannerThreadNamePrefix() + "." + updateID_.substr(0, 8));
    thread->setThreadPriority(kScannerPriority);
    scanThread_ = thread;
    scannerExists_ = true;
    postSingleNotificationWithName(ZeltoMediaEngineDidChangeScanStatusNotification, ns::Value(self));
    thread->start();
}

void ZeltoMediaEngine::scanner(std::shared_ptr<UpdateWork> work) {
    auto thread = ns::Thread::currentThread();
    auto self = this->self<ZeltoMediaEngine>();
    {
        // The model classes were registered when the main stack opened.
        ns::Error error;
        auto model = cd::ManagedObjectModel::modelWithContentsOfFile(
            ns::Bundle::mainBundle()->pathForResource("ZeltoMediaEngine", "momd"), &error);
        ns::Ref<cd::PersistentStoreCoordinator> coordinator;
        if (model) {
            coordinator = cd::PersistentStoreCoordinator::initWithManagedObjectModel(model);
            if (!coordinator->addPersistentStoreWithType(cd::SQLiteStoreType, "", storeURL(), ns::Value(), &error))
                coordinator = nullptr;
        }
        if (!coordinator) {
            ns::log("ZeltoMediaEngine: the scanner cannot open the store: {}", error.localizedDescription());
        } else {
            work->opened = true;
            auto ctx = ns::make<cd::ManagedObjectContext>();
            ctx->setPersistentStoreCoordinator(coordinator);
            work->context = ctx;
            tScannerWork = work.get();
            auto& center = ns::NotificationCenter::defaultCenter();
            auto token = center.addObserver(cd::ManagedObjectContextDidSaveNotification, ns::Value(ctx),
                                            [self](const ns::Notification& n) { self->managedObjectContextDidSave(n); });

            std::vector<std::string> newPaths;
            std::vector<ns::Ref<ZeltoMediaItem>> modified;
            collectInContext(ctx, newPaths, modified);
            std::size_t total = newPaths.size() + modified.size(), done = 0;
            auto report = [&] {
                ++done;
                float p = total ? std::min(1.0f, float(done) / float(total)) : 1.0f;
                ns::performOnMainThread([self, thread, p] { self->scannerProgress(thread, p); }, false);
            };
            for (auto& item : modified) {
                if (thread->isCancelled()) break;
                if (item && !item->isDeleted() && item->managedObjectContext()) item->syncFromFile();
                report();
            }
            for (auto& path : newPaths) {
                if (thread->isCancelled()) break;
                addItemInContext(ctx, path, work->filter);
                report();
            }
            if (!thread->isCancelled()) removeBrokenFolder(ctx);
            ns::Error saveError;
            work->saved = !ctx->hasChanges() || ctx->save(&saveError);
            // What was not saved is lost with this context: the update has failed.
            if (!work->saved) ns::log("saveContext error {}", saveError.userInfo().description());
            // The rows of this context go with it, here on its own thread.
            work->addFolders.clear();
            work->heldFolderRows.clear();
            work->heldItemData.clear();
            modified.clear();
            center.removeObserver(token);
            tScannerWork = nullptr;
            work->context = nullptr;
            ctx->reset();
        }
    }
    // Handed back: from here on the thread holds nothing of the engine's.
    ns::performOnMainThread([self, thread, work = std::move(work)] { self->scannerDidEnd(thread, work); }, false);
}

void ZeltoMediaEngine::managedObjectContextDidSave(const ns::Notification& n) {
    // The identities are taken here, on the saving thread; the main context reads them again.
    ns::Value uris = cd::ManagedObjectContext::savedObjectURIs(n);
    auto self = this->self<ZeltoMediaEngine>();
    ns::performOnMainThread(
        [self, uris] {
            if (self->managedObjectContext_) self->managedObjectContext_->mergeChangesFromSavedObjectURIs(uris);
        },
        false);
}

void ZeltoMediaEngine::scannerProgress(const ns::Ref<ns::Thread>& thread, float progress) {
    if (thread != scanThread_) return;
    if (auto hud = ZeltoMediaHud::globalHUD()) {
        if (hud->mode() != ZeltoMediaHud::Determinate) hud->setMode(ZeltoMediaHud::Determinate);
        hud->setProgress(progress);
    }
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaEngineDidChangeScanProgressNotification,
                                                 ns::Value(self<ZeltoMediaEngine>()),
                                                 ns::Value::dict({{"progress", progress}}));
}

void ZeltoMediaEngine::scannerDidEnd(const ns::Ref<ns::Thread>& thread, const std::shared_ptr<UpdateWork>& work) {
    // A thread already stopped (and waited for) has been ended by stopScannerThread.
    if (thread != scanThread_) return;
    bool complete = !thread->isCancelled() && work && work->opened && work->saved && work->droppedUnfinished == 0;
    endScannerThread(complete, true);
}

void ZeltoMediaEngine::endScannerThread(bool complete, bool atItsEnd) {
    ns::assertMainThread();
    if (!scanThread_) return;
    auto thread = scanThread_;
    // A stop that has waited once already leaves the rest to the thread's end.
    if (scannerStopTimedOut_ && !atItsEnd) return;
    thread->cancel();
    // Its last steps only hand blocks to this thread, so the wait is short. One
    // that does not end keeps the library closed: its end comes back here.
    if (!thread->isFinished() && !thread->waitUntilFinished(atItsEnd ? 60 : gStopWaitSeconds)) {
        ns::log("ZeltoMediaEngine: the scanner thread does not end yet; the library waits for it");
        scannerStopTimedOut_ = true;
        return;
    }
    scannerStopTimedOut_ = false;
    scanThread_ = nullptr;
    scannerExists_ = false;
    // The merges it handed over are still to come; they run before what follows.
    auto self = this->self<ZeltoMediaEngine>();
    ns::performOnMainThread(
        [self, complete] {
            if (complete) {
                if (self->md5OfDocsBeforeUpdate_ == self->md5OfMediaFolders())
                    self->md5OfDocs_ = self->md5OfDocsBeforeUpdate_;
                self->initializingDatabase_ = false;
                self->markStoreFinished();
            }
            hideHUD();
            self->enqueueEndNotifications();
            if (self->updateAfterScanner_) {
                self->updateAfterScanner_ = false;
                self->updateLibrary();
            }
        },
        false);
}
