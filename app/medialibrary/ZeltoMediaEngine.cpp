/*
 * Owns a Core Data media library held in one SQLite store: it opens or rebuilds the store, saves
 * it, and reacts to application events. Start-up goes in a fixed order on the main thread: the
 * version check, then the opening of the store through managedObjectContext(), then the timer and
 * observers that call back in. A version file and an "unfinished" marker beside the store tell a
 * later launch what to do with it. The main thread and the scanner thread work in separate
 * contexts, and saveContext() and sync() stand back while scannerExists_ is set. Folder and
 * extension sets are shared under setsMutex_.
 */
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaEngineBaseOperation.h"
#include "medialibrary/ZeltoMediaModelClasses.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>

#include "coredata/CoreDataErrors.h"
#include "coredata/FetchRequest.h"
#include "coredata/StoreStack.h"
#include "core/BPUtils.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "foundation/Assert.h"
#include "foundation/Bundle.h"
#include "foundation/DataIO.h"
#include "foundation/Dispatch.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Perform.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/Thread.h"
#include "uikit/Device.h"

namespace {

constexpr const char* kEngineFolder = "ZeltoMediaEngine";

// Entries that differ only in case fall together in the result: {"MP3", "mp3"} becomes {"mp3"}.
std::set<std::string> lowered(const std::set<std::string>& s) {
    std::set<std::string> out;
    for (auto& e : s) out.insert(ns::strings::lowercase(e));
    return out;
}

bool beginsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The store with its write-ahead log and shared-memory side files.
const char* const kStoreSuffixes[] = {"", "-wal", "-shm"};

// The side files must go with the store: a log left behind would lie next to a new store of the
// same name, though it was written for the removed one. Files that are not there are skipped, so
// this may be called when no store exists.
void removeStoreFiles(const std::string& store) {
    auto& fm = ns::FileManager::defaultManager();
    for (auto* suffix : kStoreSuffixes) {
        std::string p = store + suffix;
        if (fm.fileExistsAtPath(p)) fm.removeItemAtPath(p);
    }
}

} // namespace

ZeltoMediaEngine::ZeltoMediaEngine() = default;

// Sources of callbacks are stopped first, then the pending work is dropped, so that nothing new is
// queued while the rest is torn down.
ZeltoMediaEngine::~ZeltoMediaEngine() {
    shutdownFileMonitor();
    stopOnlineLookups();
    for (auto t : observers_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    if (syncTimer_) syncTimer_->invalidate();
    // Moved out before the walk: if cancelling an operation leads back to mainThreadQueue_, it
    // cannot disturb this loop.
    auto queue = std::move(mainThreadQueue_);
    for (auto& op : queue) {
        op->cancel();
        ns::cancelPreviousPerformRequestsWithTarget(op.get());
    }
    // Delayed calls aimed at the engine itself are dropped last, including ones that the steps
    // above may have scheduled.
    ns::cancelPreviousPerformRequestsWithTarget(this);
}

// The thread check sits in the factory, so it guards the creation of the engine and not the later
// look-ups of it.
ns::Ref<ZeltoMediaEngine> ZeltoMediaEngine::sharedEngine() {
    return ns::Singleton<ZeltoMediaEngine>::get([] {
        ns::assertMainThread();
        return create<ZeltoMediaEngine>();
    });
}

// Passes no factory, so asking cannot create an engine; callers must expect null.
ns::Ref<ZeltoMediaEngine> ZeltoMediaEngine::existingEngine() { return ns::Singleton<ZeltoMediaEngine>::peek(); }

// May be called from any thread. Posts of the same name made before the main run loop goes idle
// are merged into one, so observers must read the current state rather than count notifications.
void ZeltoMediaEngine::postSingleNotificationWithName(const std::string& name, const ns::Value& object) {
    ns::Notification n{name, object, ns::Value()};
    // Captures the notification by value, because off the main thread the lambda runs after this
    // method has returned.
    auto enqueue = [n] {
        ns::NotificationQueue::defaultQueue().enqueue(n, ns::NotificationQueue::PostWhenIdle,
                                                      ns::NotificationQueue::CoalescingOnName);
    };
    if (ns::isMainThread()) enqueue();
    else ns::performOnMainThread(enqueue, false);
}

void ZeltoMediaEngine::init() {
    ns::assertMainThread();
    mainThreadQueue_.clear();
    // Must come before the context is asked for: it may delete the store files, which is possible
    // only while no coordinator has them open.
    validateDataBaseAndEraseIfNeeded();
    // Called for its effect: the first use opens or creates the store. A null result is not an
    // error here; the engine then runs without a library and the user has been told by
    // reportStoreUnavailable().
    managedObjectContext();
    // Kept in lower case without a dot, the same form the setters store.
    supportedAudioExtensions_ = {"mp3", "wav", "aif", "aiff", "caf", "m4a", "m4b", "aac", "ape", "wma", "flac", "ogg"};
    supportedVideoExtensions_ = {"mp4",  "m4v",  "mov",  "3gp",  "flv",  "mkv", "f4v", "mpv",  "avi",
                                 "divx", "wmv",  "dv",   "gxf",  "mpeg", "mpg", "mpeg4", "m2p", "m2v",
                                 "mt2s", "m2ts", "mts",  "mxf",  "ogm",  "ogv", "vob", "webm", "rm"};
    supportedImageExtensions_ = {"jpg", "jpeg", "png", "bmp", "bmpf", "xbm", "cur", "tif", "tiff", "gif"};
    supportedOtherExtensions_.clear();
    mediaFolders_ = {BPUtils::documentsFolder()};
    startOnlineLookups();

    // The timer and the observers hold the engine weakly; a strong reference in them would keep it
    // alive and its destructor would never run to remove them.
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    // Every three seconds pending changes are written, so a crash loses little. sync() costs next
    // to nothing when the context has no changes.
    syncTimer_ = ns::Timer::scheduledTimer(3.0, true, [weak](ns::Timer&) {
        if (auto e = weak.lock()) e->sync();
    });
    auto& nc = ns::NotificationCenter::defaultCenter();
    // Keeps each token in observers_, which is the list the destructor uses to unregister them.
    auto observe = [&](const char* name, std::function<void(ZeltoMediaEngine&, const ns::Notification&)> f) {
        observers_.push_back(nc.addObserver(weak, name, ns::Value(), [weak, f](const ns::Notification& n) {
            if (auto e = weak.lock()) f(*e, n);
        }));
    };
    observe(ui::ApplicationWillTerminateNotification, [](ZeltoMediaEngine& e, const ns::Notification&) { e.sync(); });
    observe(ui::ApplicationDidBecomeActiveNotification,
            [](ZeltoMediaEngine& e, const ns::Notification&) { e.applicationDidBecomeActive(); });
    observe(ui::ApplicationWillResignActiveNotification,
            [](ZeltoMediaEngine& e, const ns::Notification&) { e.applicationWillResignActive(); });
    observe(ui::ApplicationDidReceiveMemoryWarningNotification,
            [](ZeltoMediaEngine& e, const ns::Notification&) { e.applicationDidReceiveMemoryWarning(); });
    // These come from any context and from exiting threads: the engine is reached
    // on the main thread only, so that no other thread ever holds its last reference.
    for (const char* name : {cd::ManagedObjectContextObjectsDidChangeNotification, ns::ThreadWillExitNotification}) {
        // Worked out once at registration and captured as a flag, so the handler need not compare
        // names for each of these frequent notifications.
        const bool threads = std::string(name) == ns::ThreadWillExitNotification;
        observers_.push_back(nc.addObserver(weak, name, ns::Value(), [weak, threads](const ns::Notification& n) {
            if (!ns::isMainThread()) return;
            if (auto e = weak.lock()) threads ? e->threadWillExit(n) : e->managedObjectsDidChanged(n);
        }));
    }
    isInitialized_ = true;
    observe("ZeltoMediaHudDidClickedCancelNotification",
            [](ZeltoMediaEngine& e, const ns::Notification& n) { e.cancelClicked(n); });
    // Does nothing while the live update is off, as it is at creation.
    setupFileMonitor();
}

// --- configuration ---

std::set<std::string> ZeltoMediaEngine::mediaFolders() const {
    // Returns a copy made under the lock, so a caller can walk it while another thread replaces
    // the set.
    std::lock_guard l(setsMutex_);
    return mediaFolders_;
}

// Replaces the set with the monitor stopped, then restarts the monitor only if it was running. The
// lock is released around both monitor calls, so that code reached from them can use
// mediaFolders(), which takes the same lock.
void ZeltoMediaEngine::setMediaFolders(const std::set<std::string>& folders) {
    {
        std::lock_guard l(setsMutex_);
        if (folders == mediaFolders_) return;
    }
    const bool monitoring = isFileMonitorRunning();
    if (monitoring) shutdownFileMonitor();
    {
        std::lock_guard l(setsMutex_);
        // The remembered sums belong to the old set of folders and are dropped under the same lock
        // that swaps the set.
        md5OfDocs_.clear();
        // Folders inside the engine's own folder are refused, so the store and the covers cannot
        // become media. With a library folder "/L", the path "/L/ZeltoMediaEngine/Covers" is left
        // out while "/D/Music" is kept.
        std::string engineFolder = ns::strings::appendingPathComponent(BPUtils::libraryFolder(), kEngineFolder);
        mediaFolders_.clear();
        for (auto& f : folders)
            if (!beginsWith(f, engineFolder)) mediaFolders_.insert(f);
    }
    if (monitoring) setupFileMonitor();
}

// The skip list is matched against the last path component only: a skipped name higher up in the
// path does not exclude what lies below it here.
bool ZeltoMediaEngine::isMediaFolder(const std::string& path) const {
    if (subFoldersToSkip_.count(ns::strings::lastPathComponent(path))) return false;
    std::lock_guard l(setsMutex_);
    return std::any_of(mediaFolders_.begin(), mediaFolders_.end(),
                       [&](const std::string& f) { return ZeltoMediaUtils::isPathInFolder(path, f); });
}

// Generates a locked getter and setter for one kind of extension. The getter hands out a copy. The
// setter stores lower case, so {"MKV"} is read back as {"mkv"} and a file's extension has to be
// lowered before it is looked up.
#define ZM_SET_ACCESSORS(Name, field)                                                                                  \
    std::set<std::string> ZeltoMediaEngine::supported##Name##Extensions() const {                                     \
        std::lock_guard l(setsMutex_);                                                                                 \
        return field;                                                                                                  \
    }                                                                                                                  \
    void ZeltoMediaEngine::setSupported##Name##Extensions(const std::set<std::string>& s) {                           \
        std::lock_guard l(setsMutex_);                                                                                 \
        if (s != field) field = lowered(s);                                                                            \
    }
ZM_SET_ACCESSORS(Audio, supportedAudioExtensions_)
ZM_SET_ACCESSORS(Video, supportedVideoExtensions_)
ZM_SET_ACCESSORS(Image, supportedImageExtensions_)
ZM_SET_ACCESSORS(Other, supportedOtherExtensions_)
#undef ZM_SET_ACCESSORS

bool ZeltoMediaEngine::supportsIpodLibrary() const {
    return ui::Device::currentDevice()->systemVersionNumber() >= 5.0;
}

// Posts on each call, even when the value stays the same, unlike setSmartSwitch().
void ZeltoMediaEngine::setIncludeItemsFromIpodLibrary(bool on) {
    includeItemsFromIpodLibrary_ = on;
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaEngineDidChangeIpodLibraryNotification,
                                                 ns::Value(self<ZeltoMediaEngine>()));
}

// Takes the switch by reference so that the four of them share one path; setting a switch to the
// value it has posts nothing.
void ZeltoMediaEngine::setSmartSwitch(bool& field, bool on) {
    if (field == on) return;
    field = on;
    // Posted on a later turn of the main queue: a caller setting all four switches
    // in a row (the start-up) must have set them all before an observer reads them.
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        if (auto e = weak.lock())
            ns::NotificationCenter::defaultCenter().post(ZeltoMediaEngineDidChangeSmartPlaylistsVisibilityNotification,
                                                         ns::Value(e));
    });
    // Coalesced by name, so four switches changed in a row can end in a single notification of
    // this kind, whereas the block above is queued once for each change.
    postSingleNotificationWithName(ZeltoMediaEnginePlaylistsListDidChangeNotification,
                                   ns::Value(self<ZeltoMediaEngine>()));
}

// --- folders and files ---

std::string ZeltoMediaEngine::applicationDocumentsDirectory() const {
    // The folder is checked on each call and made if missing, so the paths built on it below have
    // a parent to be written into. A failed creation is not reported here; it shows when a file is
    // opened.
    std::string dir = ns::strings::appendingPathComponent(BPUtils::libraryFolder(), kEngineFolder);
    auto& fm = ns::FileManager::defaultManager();
    if (!fm.fileExistsAtPath(dir)) fm.createDirectoryAtPath(dir, true);
    return dir;
}

std::string ZeltoMediaEngine::storeURL() const {
    return ns::strings::appendingPathComponent(applicationDocumentsDirectory(), "ZeltoMediaEngine.sqlite");
}

std::string ZeltoMediaEngine::storeVersionURL() const {
    return ns::strings::appendingPathComponent(applicationDocumentsDirectory(), "ZeltoMediaEngine.version");
}

std::string ZeltoMediaEngine::mediaLibraryMoficicationDateURL() const {
    return ns::strings::appendingPathComponent(applicationDocumentsDirectory(), "IPODModificationDate");
}

std::string ZeltoMediaEngine::mediaLibraryMoficicationCountURL() const {
    return ns::strings::appendingPathComponent(applicationDocumentsDirectory(), "IPODModificationCount");
}

std::string ZeltoMediaEngine::unfinishedStoreURL() const {
    return ns::strings::appendingPathComponent(applicationDocumentsDirectory(), "ZeltoMediaEngine.unfinished");
}

// The existence of the marker is the whole message; its contents are not read.
bool ZeltoMediaEngine::isStoreUnfinished() const {
    return ns::FileManager::defaultManager().fileExistsAtPath(unfinishedStoreURL());
}

void ZeltoMediaEngine::markStoreUnfinished() {
    std::string marker = unfinishedStoreURL();
    // Synced with its folder: on the disk before the store it speaks of.
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // A marker counts as written only when it was both opened and synced.
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    // Saved at once, because the close and open calls below may overwrite errno before the message
    // is logged.
    int err = errno;
    if (fd >= 0) ::close(fd);
    // Syncing a file does not promise that its name in the folder has reached the disk, so the
    // folder is synced through a descriptor of its own.
    int dir = ::open(applicationDocumentsDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // Failure is only logged: the store is still created, but after a crash isStoreUnfinished()
    // may not know that it was never filled.
    if (!ok) ns::log("ZeltoMediaEngine: cannot mark the store as being filled: {}", std::strerror(err));
}

// A missing marker is fine, so this can be called repeatedly. If removal fails,
// isStoreUnfinished() goes on answering true.
void ZeltoMediaEngine::markStoreFinished() {
    auto& fm = ns::FileManager::defaultManager();
    std::string marker = unfinishedStoreURL();
    if (fm.fileExistsAtPath(marker) && !fm.removeItemAtPath(marker))
        ns::log("ZeltoMediaEngine: cannot remove {}", marker);
}

// The path is remembered after the first call, and the folder is checked only then, not on later
// calls.
std::string ZeltoMediaEngine::coversFolder() {
    if (coversFolder_.empty()) {
        coversFolder_ = ns::strings::appendingPathComponent(applicationDocumentsDirectory(), "Covers");
        auto& fm = ns::FileManager::defaultManager();
        if (!fm.fileExistsAtPath(coversFolder_)) fm.createDirectoryAtPath(coversFolder_, true);
    }
    return coversFolder_;
}

std::string ZeltoMediaEngine::jpgCoversFolder() {
    if (jpgCoversFolder_.empty()) {
        jpgCoversFolder_ = ns::strings::appendingPathComponent(applicationDocumentsDirectory(), "JPGCovers");
        auto& fm = ns::FileManager::defaultManager();
        if (!fm.fileExistsAtPath(jpgCoversFolder_)) fm.createDirectoryAtPath(jpgCoversFolder_, true);
    }
    return jpgCoversFolder_;
}

// Not cached, unlike the cover folders: the folder is checked and made again on each call.
std::string ZeltoMediaEngine::lyricsWebArchiveStoreURL() const {
    std::string dir = ns::strings::appendingPathComponent(applicationDocumentsDirectory(), "LWA");
    auto& fm = ns::FileManager::defaultManager();
    if (!fm.fileExistsAtPath(dir)) fm.createDirectoryAtPath(dir, true);
    return dir;
}

// --- the store ---

bool ZeltoMediaEngine::isWellFormedVersion(const std::string& text) {
    // Two numbers joined by a dot, a one or two digit number, a capitalised word of three to nine
    // letters, and four digits. The whole text must match, so "1.2-3-Abc-0000" passes and the cut
    // "1.2-3-Abc-00" does not. That is how a damaged version file is told from one that names
    // another version.
    static const std::regex shape("[0-9]{1,3}\\.[0-9]{1,3}-[0-9]{1,2}-[A-Z][a-z]{2,8}-[0-9]{4}");
    return std::regex_match(text, shape);
}

// Erases the library only if the version file clearly names another version. The same version
// leaves all as it is, and unreadable text leaves the store to be judged when it opens. The new
// version is not written here but in persistentStoreCoordinator(), once the store has opened.
void ZeltoMediaEngine::validateDataBaseAndEraseIfNeeded() {
    ns::assertMainThread();
    std::string versionPath = storeVersionURL();
    auto& fm = ns::FileManager::defaultManager();
    bool versionExists = fm.fileExistsAtPath(versionPath);
    // A missing file and one that cannot be read both give empty text, which is not well formed
    // and so never leads to erasing.
    std::string text = ns::DataIO::readText(versionPath).value_or("");
    // Editors and older writers leave a line end; it names no other version.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::string store = storeURL();
    bool storeExists = fm.fileExistsAtPath(store);
    if (text != kVersion) {
        if (isWellFormedVersion(text)) {
            if (storeExists)
                ns::log("ZeltoMediaEngine: store version \"{}\" is not {}, erasing the library", text, kVersion);
            removeStoreFiles(store);
            // The modification records go with the store, so that the new one does not start
            // beside values recorded for the old one.
            for (auto& p : {mediaLibraryMoficicationDateURL(), mediaLibraryMoficicationCountURL()})
                if (fm.fileExistsAtPath(p)) fm.removeItemAtPath(p);
        } else if (storeExists) {
            // A missing, empty, cut or garbled version file names no version: the
            // store decides for itself when it opens (set aside only if damaged).
            if (!versionExists)
                ns::log("ZeltoMediaEngine: no version file at {}; keeping the library and writing a new one",
                        versionPath);
            else
                ns::log("ZeltoMediaEngine: the version file {} is damaged ({} bytes that name no version); keeping "
                        "the library and writing a new one",
                        versionPath, text.size());
        }
    }
    // Asked after the erasing above, so a store deleted just now counts as new too.
    databaseFileWasJustCreated_ = initializingDatabase_ = !fm.fileExistsAtPath(store);
}

// Decides between setting a store aside and leaving it alone, so it must answer true only for the
// file's own damage. A full disk, a missing permission or an error from another domain gives
// false, and the user's library stays in place.
bool ZeltoMediaEngine::isDamagedStoreError(const ns::Error& error) {
    if (error.domain() != ns::CocoaErrorDomain) return false;
    // Not a database or corrupt (SQLite's word), or a database of another kind.
    return error.code() == ns::FileReadCorruptFileError || error.code() == cd::PersistentStoreIncompatibleSchemaError;
}

// Touches no file: what happens to the store is settled by the caller. The reason is kept in
// storeUnavailableReason_ for use beyond the alert.
void ZeltoMediaEngine::reportStoreUnavailable(const ns::Error& error) {
    storeUnavailableReason_ = error.localizedDescription();
    ns::log("ZeltoMediaEngine: the library store {} cannot be opened now ({}); it is kept as it is for the next launch",
            storeURL(), storeUnavailableReason_);
    ZeltoMediaAlertView::showSingleAlertWithIdentifier(
        "ZeltoMediaEngineStoreUnavailable", ns::localized("Media Library Not Available", "ZeltoMedia"),
        ns::localized("The media library cannot be opened now: ", "ZeltoMedia") + storeUnavailableReason_ + "\n" +
            ns::localized("Nothing of it was changed. It opens again at the next launch once the disk has room and "
                          "works.",
                          "ZeltoMedia"),
        [](ZeltoMediaAlertView&, std::uint32_t) {}, ns::localized("OK", "ZeltoMedia"), {});
}

// Loaded on first use. A failed load leaves the field null, so a later call registers the classes
// and tries again.
ns::Ref<cd::ManagedObjectModel> ZeltoMediaEngine::managedObjectModel() {
    ns::assertMainThread();
    if (!managedObjectModel_) {
        ZeltoMediaRegisterModelClasses();
        std::string path = ns::Bundle::mainBundle()->pathForResource("ZeltoMediaEngine", "momd");
        ns::Error error;
        managedObjectModel_ = cd::ManagedObjectModel::modelWithContentsOfFile(path, &error);
        if (!managedObjectModel_) ns::log("ZeltoMediaEngine: cannot load the model: {}", error.localizedDescription());
    }
    return managedObjectModel_;
}

// Frees the store's path for a new store while keeping the old data under another name.
void ZeltoMediaEngine::moveStoreAside() {
    auto& fm = ns::FileManager::defaultManager();
    std::string store = storeURL();
    std::string stamp = std::to_string(static_cast<long long>(ns::Date::now().timeIntervalSince1970()));
    std::string aside = store + ".unreadable-" + stamp;
    // The stamp counts whole seconds, so two moves within one second would collide: with stamp 100
    // the first name ends in "-100", the next in "-100-2", then "-100-3".
    for (int n = 2; fm.fileExistsAtPath(aside); ++n) aside = store + ".unreadable-" + stamp + "-" + std::to_string(n);
    ns::Error error;
    if (fm.moveItemAtPath(store, aside, &error)) {
        ns::log("ZeltoMediaEngine: the store cannot be opened; moved it aside to {}", aside);
        // The side files take the new base name plus their suffix, because SQLite finds a log by
        // the name of its database; under the old name their changes would be lost to the moved
        // store.
        for (auto* suffix : {"-wal", "-shm"}) {
            std::string side = store + suffix;
            if (fm.fileExistsAtPath(side)) fm.moveItemAtPath(side, aside + suffix);
        }
    } else {
        ns::log("ZeltoMediaEngine: the store cannot be opened nor moved aside ({}); removing it",
                error.localizedDescription());
        // The path has to be free for the new store, so a file that cannot be moved is given up.
        removeStoreFiles(store);
    }
}

ns::Ref<cd::PersistentStoreCoordinator> ZeltoMediaEngine::persistentStoreCoordinator() {
    ns::assertMainThread();
    // One attempt per engine: after a failure later calls get null at once, without trying the
    // disk or showing the alert again.
    if (persistentStoreCoordinator_ || coordinatorTried_) return persistentStoreCoordinator_;
    coordinatorTried_ = true;
    auto model = managedObjectModel();
    if (!model) return nullptr;
    auto& fm = ns::FileManager::defaultManager();
    std::string store = storeURL();
    // Asked again here, since this decides whether the marker is needed before SQLite creates the
    // file.
    initializingDatabase_ = !fm.fileExistsAtPath(store);
    // A store made now is empty until an update has filled it.
    if (initializingDatabase_) markStoreUnfinished();
    // Lets a store with an older schema open by an inferred mapping, where it would otherwise be
    // refused as incompatible and set aside.
    ns::Value options = ns::Value::dict({{cd::MigratePersistentStoresAutomaticallyOption, true},
                                         {cd::InferMappingModelAutomaticallyOption, true}});
    auto coordinator = cd::PersistentStoreCoordinator::initWithManagedObjectModel(model);
    ns::Error error;
    if (!coordinator->addPersistentStoreWithType(cd::SQLiteStoreType, "", store, options, &error)) {
        ns::log("addPersistentStoreWithType error {}", error.localizedDescription());
        // Only a damaged file is set aside: a full or failing disk leaves the
        // store (and its version file) for a launch that can open it.
        if (fm.fileExistsAtPath(store) && !isDamagedStoreError(error)) {
            // The store is there and undamaged, so null is returned and it stays untouched.
            // Callers such as folders() then work with no context.
            reportStoreUnavailable(error);
            return nullptr;
        }
        // Reached with a damaged store, or with none when creation failed; only the former has
        // something to move.
        if (fm.fileExistsAtPath(store)) moveStoreAside();
        initializingDatabase_ = true;
        markStoreUnfinished();
        // The second attempt starts from a fresh coordinator instead of the one whose store failed
        // to open.
        coordinator = cd::PersistentStoreCoordinator::initWithManagedObjectModel(model);
        if (!coordinator->addPersistentStoreWithType(cd::SQLiteStoreType, "", store, options, &error)) {
            ns::log("addPersistentStoreWithType error {}", error.localizedDescription());
            // Nothing of the user's is in a store made just now.
            removeStoreFiles(store);
            // Without a store the version file would describe nothing; the next launch finds
            // neither and starts anew.
            if (fm.fileExistsAtPath(storeVersionURL())) fm.removeItemAtPath(storeVersionURL());
            reportStoreUnavailable(error);
            return nullptr;
        }
    }
    // Set only after a store was added, so a non-null coordinator always has one.
    persistentStoreCoordinator_ = coordinator;
    // Written beside and renamed over the old one: never a moment without a version.
    ns::Error writeError;
    // A failed write is logged but does not stop the launch, as the store itself is open.
    if (!ns::DataIO::writeText(storeVersionURL(), kVersion, true, &writeError))
        ns::log("ZeltoMediaEngine: cannot write the version file: {}", writeError.localizedDescription());
    return persistentStoreCoordinator_;
}

ns::Ref<cd::ManagedObjectContext> ZeltoMediaEngine::managedObjectContext() {
    // The update on the scanner thread works in that thread's own context.
    if (auto scanner = scannerWorkOfThisThread()) return scanner->context;
    // From here on only the main thread may pass, and only while no scan thread is set: the main
    // context must not be used during an update.
    ns::assertMainThread();
    NS_ASSERT(!scanThread_ && "Update is in progress");
    // The coordinator is passed as a function, so the store is opened only when the context is
    // first needed. The result is null if it could not be opened.
    return cd::contextOnFirstUse(managedObjectContext_, [this] { return persistentStoreCoordinator(); });
}

// Gives an empty list also when the store is unavailable or the fetch fails; a caller cannot tell
// these from a library without folders.
std::vector<ns::Ref<cd::ManagedObject>> ZeltoMediaEngine::folders() {
    auto ctx = managedObjectContext();
    if (!ctx) return {};
    auto request = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaFolder");
    return ctx->executeFetchRequest(request).value_or(std::vector<ns::Ref<cd::ManagedObject>>{});
}

// --- lifecycle ---

void ZeltoMediaEngine::applicationDidBecomeActive() {
    // firstRun_ is false until the first activation and true ever after. That first activation
    // starts an update unless one was already asked for or is running.
    if (!firstRun_) {
        firstRun_ = true;
        if (!updateWasAlreadyCalled_ && !isScanning()) updateLibraryIfNeeded();
    } else if (enableLiveSyncUpdate_) {
        // What changed in the media folders while the application was away.
        ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
        // Scanning is tested when the block runs, not when it is queued, because an update may
        // begin within that second.
        ns::dispatch::after(1.0, ns::dispatch::mainQueue(), [weak] {
            auto e = weak.lock();
            if (!e || e->isScanning()) return;
            e->setHideStartupMessage(true);
            e->updateLibrary(true);
        });
    } else {
        chekIpodChanges();
    }
    // Back in the foreground, the background time asked for on resigning is no longer needed.
    endBackgroundTask();
}

void ZeltoMediaEngine::applicationWillResignActive() {
    // A task still held is kept: overwriting its identifier would leave it with no way to be
    // ended.
    if (bgndTask_ != ui::BackgroundTaskInvalid) return;
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    bgndTask_ = ui::Application::sharedApplication()->beginBackgroundTaskWithExpirationHandler([weak] {
        auto e = weak.lock();
        if (!e) return;
        e->stopScannerThread();
        // A scanner that has not ended yet still holds the store.
        e->saveContext();
        // Comes last, since the system may suspend the application as soon as the task has ended,
        // and the save must be done by then.
        e->endBackgroundTask();
    });
}

void ZeltoMediaEngine::endBackgroundTask() {
    // Resetting the identifier after ending makes repeated calls harmless, so both the activation
    // and the expiration handler may call this.
    if (bgndTask_ == ui::BackgroundTaskInvalid) return;
    ui::Application::sharedApplication()->endBackgroundTask(bgndTask_);
    bgndTask_ = ui::BackgroundTaskInvalid;
}

void ZeltoMediaEngine::applicationDidReceiveMemoryWarning() {
    // Uses the field and not managedObjectContext(), so a memory warning cannot open a store that
    // was not yet in use.
    if (managedObjectContext_ && managedObjectContext_->hasChanges()) managedObjectContext_->save();
}

// --- saving ---

bool ZeltoMediaEngine::save(ns::Error* error) {
    // Having no context or no changes counts as success. The local reference keeps the context
    // alive through the save.
    auto ctx = managedObjectContext_;
    if (!ctx || !ctx->hasChanges()) return true;
    ns::Error e;
    if (ctx->save(&e)) return true;
    ns::log("saveContext error {}", e.userInfo().description());
    ns::setError(error, e);
    return false;
}

void ZeltoMediaEngine::saveContext() {
    ns::assertMainThread();
    // The scanner's saves reach the main context by merging; it must not write meanwhile.
    if (scannerExists_) return;
    save();
}

// Off the main thread it only schedules itself there and returns, so the data is not yet saved
// when the call comes back. The strong reference keeps the engine alive until then, and
// scannerExists_ is read on the main thread only.
void ZeltoMediaEngine::sync() {
    if (!ns::isMainThread()) return ns::performOnMainThread([self = self<ZeltoMediaEngine>()] { self->sync(); }, false);
    if (scannerExists_) return;
    saveContext();
}

// Closes one level of nested item updates and saves when the outermost ends: from a count of 2 the
// first call saves nothing and the second saves, unless a scan is running. The count stops at
// zero, so a surplus call cannot upset later pairs.
void ZeltoMediaEngine::endUpdateItem() {
    if (updateItemCount_ > 0) --updateItemCount_;
    if (updateItemCount_ == 0 && !isScanning()) save();
}
