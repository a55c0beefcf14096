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

// Set on the scanner thread for the length of its work.
thread_local ns::Ref<cd::ManagedObjectContext> tScannerContext;

constexpr double kScannerPriority = 1.0;

void hideHUD() {
    if (auto hud = ZeltoMediaHud::existingGlobalHUD()) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(false);
    }
}

} // namespace

ns::Ref<cd::ManagedObjectContext> ZeltoMediaEngine::scannerContextOfThisThread() { return tScannerContext; }

bool ZeltoMediaEngine::isScannerThread() { return static_cast<bool>(tScannerContext); }

void ZeltoMediaEngine::assertEngineThread() {
    if (!isScannerThread()) ns::assertMainThread();
}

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
    scannerFilter_ = scanFilter_;
    auto self = this->self<ZeltoMediaEngine>();
    auto thread = ns::make<ns::Thread>([self] { self->scanner(); });
    thread->setName(scannerThreadNamePrefix() + "." + updateID_.substr(0, 8));
    thread->setThreadPriority(kScannerPriority);
    scanThread_ = thread;
    scannerExists_ = true;
    postSingleNotificationWithName(ZeltoMediaEngineDidChangeScanStatusNotification, ns::Value(self));
    thread->start();
}

void ZeltoMediaEngine::scanner() {
    auto thread = ns::Thread::currentThread();
    auto self = this->self<ZeltoMediaEngine>();
    bool opened = false;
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
            opened = true;
            auto ctx = ns::make<cd::ManagedObjectContext>();
            ctx->setPersistentStoreCoordinator(coordinator);
            tScannerContext = ctx;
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
                addItemInContext(ctx, path, scannerFilter_);
                report();
            }
            if (!thread->isCancelled()) removeBrokenFolder(ctx);
            ns::Error saveError;
            if (ctx->hasChanges() && !ctx->save(&saveError))
                ns::log("saveContext error {}", saveError.userInfo().description());
            // The rows of this context go with it, here on its own thread.
            addFolders_.clear();
            heldFolderRows_.clear();
            addedSinceSave_ = 0;
            modified.clear();
            center.removeObserver(token);
            tScannerContext = nullptr;
            ctx->reset();
        }
    }
    bool cancelled = thread->isCancelled() || !opened;
    ns::performOnMainThread([self, thread, cancelled] { self->scannerDidEnd(thread, cancelled); }, false);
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

void ZeltoMediaEngine::scannerDidEnd(const ns::Ref<ns::Thread>& thread, bool cancelled) {
    // A thread already stopped (and waited for) has been ended by stopScannerThread.
    if (thread != scanThread_) return;
    endScannerThread(cancelled);
}

void ZeltoMediaEngine::endScannerThread(bool cancelled) {
    ns::assertMainThread();
    if (!scanThread_) return;
    auto thread = std::move(scanThread_);
    thread->cancel();
    // Its last steps only hand blocks to this thread, so the wait is short.
    if (!thread->waitUntilFinished(60)) ns::log("ZeltoMediaEngine: the scanner thread does not end");
    scanThread_ = nullptr;
    scannerFilter_ = nullptr;
    scannerExists_ = false;
    // The merges it handed over are still to come; they run before what follows.
    auto self = this->self<ZeltoMediaEngine>();
    ns::performOnMainThread(
        [self, cancelled] {
            if (!cancelled) {
                if (self->md5OfDocsBeforeUpdate_ == self->md5OfMediaFolders())
                    self->md5OfDocs_ = self->md5OfDocsBeforeUpdate_;
                self->initializingDatabase_ = false;
            }
            hideHUD();
            self->enqueueEndNotifications();
        },
        false);
}
