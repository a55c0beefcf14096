#pragma once
// The media library: one object for the process that owns the library's store
// and its one context, holds the library's configuration (indexed folders,
// extension sets, feature switches) and runs long work as queued operations on
// the main run loop, one after another, with the global progress display.
//
// Main thread only: every entry point that touches the store or the queue
// checks it and stops the process on a call from another thread.
#include "core/ZQAppNotifications.h"
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "coredata/ManagedObjectContext.h"
#include "coredata/ManagedObjectModel.h"
#include "coredata/PersistentStoreCoordinator.h"
#include "foundation/Assert.h"
#include "foundation/Notification.h"
#include "foundation/Object.h"
#include "foundation/Thread.h"
#include "foundation/Timer.h"
#include "uikit/Application.h"

class ZeltoMediaEngineBaseOperation;
class ZeltoMediaItem;
class ZeltoMediaFolder;
class ZeltoMediaAlbum;
class ZeltoMediaArtist;
class ZeltoMediaSinger;
class ZeltoMediaLyricsLoader;
namespace av {
class MediaItem;
}

// Queued (when idle, coalesced on the name), object: the engine.
inline constexpr const char* ZeltoMediaEngineItemsListUpdatedNotification = "ZeltoMediaEngineItemsListUpdatedNotification";
inline constexpr const char* ZeltoMediaEngineAlbumsListUpdatedNotification = "ZeltoMediaEngineAlbumsListUpdatedNotification";
inline constexpr const char* ZeltoMediaEngineArtistsListUpdatedNotification =
    "ZeltoMediaEngineArtistsListUpdatedNotification";
inline constexpr const char* ZeltoMediaEnginePlaylistsListDidChangeNotification =
    "ZeltoMediaEnginePlaylistsListDidChangeNotification";
inline constexpr const char* ZeltoMediaEngineItemsDidMoveNotification = "ZeltoMediaEngineItemsDidMoveNotification";
// Direct when a run's first operation is made, queued otherwise; observers read isScanning().
inline constexpr const char* ZeltoMediaEngineDidChangeScanStatusNotification =
    "ZeltoMediaEngineDidChangeScanStatusNotification";
// Direct; user info "progress": 0 to 1.
inline constexpr const char* ZeltoMediaEngineDidChangeScanProgressNotification =
    "ZeltoMediaEngineDidChangeScanProgressNotification";
inline constexpr const char* ZeltoMediaPlayerControllerDidChangeApplicationIdleTimerStateNotification =
    "ZeltoMediaPlayerControllerDidChangeApplicationIdleTimerStateNotification";
inline constexpr const char* ZeltoMediaEngineDidChangeIpodLibraryNotification =
    "ZeltoMediaEngineDidChangeIpodLibraryNotification";
inline constexpr const char* ZeltoMediaEngineDidChangeSmartPlaylistsVisibilityNotification =
    "ZeltoMediaEngineDidChangeSmartPlaylistsVisibilityNotification";
// Direct, object: the engine, user info {"title", "artist"}: a lyrics query started,
// or ended without anything to store (observers ask isLoadingLyricsForTitle).
inline constexpr const char* ZeltoMediaEngineDidChangeFetchLyricsStatusForTitleAndArtistNotification =
    "ZeltoMediaEngineDidChangeFetchLyricsStatusForTitleAndArtistNotification";
// Direct, object: the engine, user info {ZeltoMediaEngineItemNotificationKey: the item}.
inline constexpr const char* ZeltoMediaEngineDidFetchLyricsForItemNotification =
    "ZeltoMediaEngineDidFetchLyricsForItemNotification";
inline constexpr const char* ZeltoMediaEngineDidFetchCoverArtForItemNotification =
    "ZeltoMediaEngineDidFetchCoverArtForItemNotification";
inline constexpr const char* ZeltoMediaEngineItemNotificationKey = "ZeltoMediaEngineItemNotificationKey";

class ZeltoMediaEngine : public ns::Object {
public:
    // The model version the store must carry.
    static constexpr const char* kVersion = "1.44-12-July-2012";
    static constexpr std::uint32_t kNoRun = 0xFFFFFFFFu;

    // Use sharedEngine(); a test may install a subclass made with create<T>().
    ZeltoMediaEngine();
    ~ZeltoMediaEngine() override;
    template <class T = ZeltoMediaEngine> static ns::Ref<T> create() {
        auto e = ns::make<T>();
        e->init();
        return e;
    }

    // Created on the first call, which must come from the main thread.
    static ns::Ref<ZeltoMediaEngine> sharedEngine();
    // The engine when it exists; never creates it.
    static ns::Ref<ZeltoMediaEngine> existingEngine();

    // Enqueued on the main thread's default queue, posted when the main run loop
    // next goes idle in its default mode, coalesced on the name.
    static void postSingleNotificationWithName(const std::string& name, const ns::Value& object);
    static void postSingleNotificationWithName(const std::string& name) { postSingleNotificationWithName(name, {}); }

    // --- configuration ---
    std::set<std::string> mediaFolders() const;
    void setMediaFolders(const std::set<std::string>& folders);
    bool isMediaFolder(const std::string& path) const;
    std::set<std::string> supportedAudioExtensions() const;
    std::set<std::string> supportedVideoExtensions() const;
    std::set<std::string> supportedImageExtensions() const;
    std::set<std::string> supportedOtherExtensions() const;
    // Stored lower-cased; an empty set for none.
    void setSupportedAudioExtensions(const std::set<std::string>& s);
    void setSupportedVideoExtensions(const std::set<std::string>& s);
    void setSupportedImageExtensions(const std::set<std::string>& s);
    void setSupportedOtherExtensions(const std::set<std::string>& s);
    const std::set<std::string>& subFoldersToSkip() const { return subFoldersToSkip_; }
    void setSubFoldersToSkip(std::set<std::string> s) { subFoldersToSkip_ = std::move(s); }
    const std::function<bool(const std::string&)>& scanFilter() const { return scanFilter_; }
    void setScanFilter(std::function<bool(const std::string&)> f) { scanFilter_ = std::move(f); }
    bool supportsFolders() const { return true; }
    bool supportsIpodLibrary() const;
    bool includeItemsFromIpodLibrary() const { return includeItemsFromIpodLibrary_; }
    // Posts ZeltoMediaEngineDidChangeIpodLibraryNotification, also when nothing changed.
    void setIncludeItemsFromIpodLibrary(bool on);
    bool ignoreIpodItemsCountWhileCheckingIpodChanges() const { return ignoreIpodItemsCount_; }
    void setIgnoreIpodItemsCountWhileCheckingIpodChanges(bool on) { ignoreIpodItemsCount_ = on; }
    bool isLyricsLoadingEnabled() const { return enableLyricsLoading_; }
    void setEnableLyricsLoading(bool on) { enableLyricsLoading_ = on; }
    bool isCoverArtOnlineLoadingEnabled() const { return enableCoverArtOnlineLoading_; }
    void setEnableCoverArtOnlineLoading(bool on) { enableCoverArtOnlineLoading_ = on; }
    bool enableTopMostPlayedPlaylists() const { return enableTopMostPlayed_; }
    bool enableTopMostRatedPlaylists() const { return enableTopMostRated_; }
    bool enableRecentlyPlayedPlaylists() const { return enableRecentlyPlayed_; }
    bool enableRecentlyAddedPlaylists() const { return enableRecentlyAdded_; }
    // A change posts the playlist list (queued) and, on a later turn of the main
    // queue, the visibility change (direct).
    void setEnableTopMostPlayedPlaylists(bool on) { setSmartSwitch(enableTopMostPlayed_, on); }
    void setEnableTopMostRatedPlaylists(bool on) { setSmartSwitch(enableTopMostRated_, on); }
    void setEnableRecentlyPlayedPlaylists(bool on) { setSmartSwitch(enableRecentlyPlayed_, on); }
    void setEnableRecentlyAddedPlaylists(bool on) { setSmartSwitch(enableRecentlyAdded_, on); }
    bool enableLiveSyncUpdate() const { return enableLiveSyncUpdate_; }
    // Off at creation. On: the folder monitor watches the media folders, and each
    // later activation starts a silent update; off: the monitor stops.
    void setEnableLiveSyncUpdate(bool on);

    // --- state and store ---
    bool isInitialized() const { return isInitialized_; }
    bool databaseWasInitialized() const { return databaseFileWasJustCreated_; }
    bool isInitializingDatabase() const { return initializingDatabase_; }
    bool updateWasAlreadyCalled() const { return updateWasAlreadyCalled_; }
    void setUpdateWasAlreadyCalled(bool on) { updateWasAlreadyCalled_ = on; }
    // Null when the store cannot be opened: a damaged one (not a database, or
    // corrupt) is set aside and made afresh, so null then means the fresh one
    // failed too; a store the disk cannot serve now (full, failing, no access)
    // stays where it is for the next launch, and the library is not available
    // in this run.
    ns::Ref<cd::ManagedObjectContext> managedObjectContext();
    // Why the library is not available in this run; "" when it is (or the
    // store has not been opened yet).
    const std::string& storeUnavailableReason() const { return storeUnavailableReason_; }
    // Whether an error of opening the store says the file itself is damaged
    // (set aside), rather than the disk failing it (kept).
    static bool isDamagedStoreError(const ns::Error& error);
    // Whether a version file's text has the shape of a version
    // ("1.44-12-July-2012"): only such a text names another version.
    static bool isWellFormedVersion(const std::string& text);
    ns::Ref<cd::ManagedObjectModel> managedObjectModel();
    ns::Ref<cd::PersistentStoreCoordinator> persistentStoreCoordinator();
    std::string version() const { return kVersion; }
    // Library/ZeltoMediaEngine, created when missing.
    std::string applicationDocumentsDirectory() const;
    std::string storeURL() const;
    std::string storeVersionURL() const;
    std::string mediaLibraryMoficicationDateURL() const;
    std::string mediaLibraryMoficicationCountURL() const;
    // "ZeltoMediaEngine.unfinished" beside the store: made before a store is
    // created (or emptied for a rebuild) and removed only once an update has
    // compared the whole disk and committed its last change, so that a launch
    // after a kill in between updates again.
    std::string unfinishedStoreURL() const;
    bool isStoreUnfinished() const;
    // Looked for (and made) only the first time each is asked for in the process.
    std::string coversFolder();
    std::string jpgCoversFolder();
    // Looked for (and made) at every request.
    std::string lyricsWebArchiveStoreURL() const;
    std::vector<ns::Ref<cd::ManagedObject>> folders();
    void validate() {}

    // --- lifecycle (through the notifications registered at creation) ---
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    void applicationDidReceiveMemoryWarning();
    void cancelClicked(const ns::Notification& n);
    ui::BackgroundTaskIdentifier backgroundTask() const { return bgndTask_; }

    // --- the operation queue ---
    void addMainQueueOperation(const ns::Ref<ZeltoMediaEngineBaseOperation>& op);
    // Oldest first; the head runs or runs next (a deque, so the head leaves at no cost).
    const std::deque<ns::Ref<ZeltoMediaEngineBaseOperation>>& mainThreadQueue() const { return mainThreadQueue_; }
    std::vector<ns::Ref<ZeltoMediaEngineBaseOperation>> mediaEngineOperations() const {
        return {mainThreadQueue_.begin(), mainThreadQueue_.end()};
    }
    // Starts the queued operations as one counted run: schedules the head and takes
    // the live count as the run's size (an empty queue ends the run at once).
    void startMainQueueRun();
    // Cancels a scheduled update start and every queued operation.
    void stopAllMainQueueOperations();
    void stopScannerThread();
    // Called only by the operations, at their creation and destruction.
    void increaseOpCounter(const ZeltoMediaEngineBaseOperation& op);
    void decreaseOpCounter(const ZeltoMediaEngineBaseOperation& op);
    // Hands the run on after an operation's main.
    void postMain(const ns::Ref<ZeltoMediaEngineBaseOperation>& finished);
    // Hands the videos of the next queued additions to the read-ahead.
    void readAheadOfQueue();
    // An operation leaves the queue (from its head or from elsewhere).
    void readAheadLeaves(const ns::Ref<ZeltoMediaEngineBaseOperation>& op, bool atTheHead);
    bool isScanning() const;
    std::uint32_t liveOperationCount() const { return nScanOperations_; }
    std::uint32_t initialOperationsCount() const { return nInitialOperationsCount_; }
    static std::uint32_t numberOfQueuedDeleteOperation();
    // The item-removal operation counts its live objects through this (+1 made, -1 destroyed).
    static void noteQueuedDeleteOperation(int delta);
    // An update start, scheduled on the next pass; the library update passes its start.
    void scheduleUpdateStart(std::function<void()> start);
    bool isUpdateStartScheduled() const { return updateStartScheduled_; }
    const std::string& updateID() const { return updateID_; }
    // Counts the runs of the queue, so what holds for one run is known to end with it.
    std::uint64_t queueRunNumber() const { return queueRunNumber_; }
    // The update and queue run under way, as one key for what is kept for a run.
    std::string runKey() const { return updateID_ + "#" + std::to_string(queueRunNumber_); }
    bool hideStartupMessage() const { return hideStartupMessage_; }
    void setHideStartupMessage(bool on) { hideStartupMessage_ = on; }

    // Tag writing: every item's tags go into its file, one operation per item.
    void writeTagsToFile();
    // The operations of a tag-writing run (one per item of the library).
    virtual std::vector<ns::Ref<ZeltoMediaEngineBaseOperation>> makeSyncToFileOperations();

    // --- the library update (ZeltoMediaEngine+Update.cpp) ---
    // Starts an update when the store was just created, is still unfinished, or
    // some file item has no folder row.
    virtual void updateLibraryIfNeeded();
    // Cancels what is queued and schedules the start of an update.
    void updateLibrary() { updateLibrary(false); }
    void updateLibrary(bool unused);
    // An update whose music-library test uses the date only; asks first when the
    // music library is large and changed. Always true.
    bool updateLibraryForcebly();
    void reScanOnMainThread();
    // The start of a scheduled update: compares and queues the work.
    void __reScanOnMainThread();
    // One "!<date><size>" piece per media folder, of the folder's own attributes.
    virtual std::string md5OfMediaFolders();
    const std::string& md5OfDocs() const { return md5OfDocs_; }
    void setMd5OfDocs(std::string s) { md5OfDocs_ = std::move(s); }
    const std::string& md5OfDocsBeforeUpdate() const { return md5OfDocsBeforeUpdate_; }
    void setMd5OfDocsBeforeUpdate(std::string s) { md5OfDocsBeforeUpdate_ = std::move(s); }
    void __updateMD5OfFolder();
    // Every entry below the folder at any depth, relative to it.
    std::vector<std::string> contentsOfDirectoryAtPath(const std::string& path);
    // How many folders this process has listed (contentsOfDirectoryAtPath and
    // the updates' comparison, which lists only folders changed since their last listing).
    static std::uint64_t directoryListingCount();
    // How long a folder must have stood unchanged before its listing is kept for
    // the next comparison (2 s; tests, whose steps are settled, set 0).
    static void setFolderListingSettleSeconds(double seconds);
    // The library type of a file by its lowered extension; "" when it is no library file.
    std::string typeForPath(const std::string& path) const;
    void collectInContext(const ns::Ref<cd::ManagedObjectContext>& context, std::vector<std::string>& newItems,
                          std::vector<ns::Ref<ZeltoMediaItem>>& modifiedItems);
    void addItemInContext(const ns::Ref<cd::ManagedObjectContext>& context, const std::string& path,
                          const std::function<bool(const std::string&)>& filter);
    // Unreferenced artwork and lyrics pages, rows of missing directories, empty
    // groupings and duplicate folder rows.
    virtual void makeCleanup(const ns::Ref<cd::ManagedObjectContext>& context);
    void removeUnlinkedCovers(const ns::Ref<cd::ManagedObjectContext>& context);
    // The same over every item's data, already fetched.
    void removeUnlinkedCovers(const std::vector<ns::Ref<cd::ManagedObject>>& allItemData);
    void removeBrokenFolder(const ns::Ref<cd::ManagedObjectContext>& context);
    void removeUnlinkedLyrics(const ns::Ref<cd::ManagedObjectContext>& context);
    void removeGhostFolders(const ns::Ref<cd::ManagedObjectContext>& context);
    void removeEmptyArtistsAndAlbums(const ns::Ref<cd::ManagedObjectContext>& context);
    void removeGhostFolders();
    void removeEmptyArtistsAndAlbums();

    // --- the folder monitor (ZeltoMediaEngine+FolderMonitor.cpp); main thread only ---
    // A change directly inside a media folder (an entry added, removed or renamed,
    // a file written or closed after writing) requests an update once the folder
    // has been quiet this long.
    static constexpr double kFileChangeReportDelay = 6.0;
    // Watches every media folder, all through one change queue, while the switch
    // is on; does nothing while it is off.
    void setupFileMonitor();
    void shutdownFileMonitor();
    bool isFileMonitorRunning() const { return !monitoredPaths_.empty(); }
    // When the pending report of a folder is due; none when none waits.
    std::optional<ns::Date> fileChangeReportDate(const std::string& path) const;
    // The watched folders, and the folders whose report is pending, oldest first.
    std::vector<std::string> monitoredPaths() const;
    const std::vector<std::string>& pathUpdatesInLieu() const { return pathUpdatesInLieu_; }
    // A change seen in the folder: (re)starts its report, unless a folder above it waits already.
    void fileChanged(const std::string& path);
    // The report: an update, unless the folder's name is one to skip.
    void tellDelegateFileChanged(const std::string& path);

    // What one update works with while it compares and adds. The main thread's
    // updates use the engine's own; a scanner thread owns one from its start,
    // touches no other, and hands it back to the main thread when it ends.
    struct UpdateWork {
        // The rows of the directories met by the update and its run, by path;
        // a file-operation bracket forgets the paths.
        std::unordered_map<std::string, ns::Ref<ZeltoMediaFolder>> addFolders;
        // The same rows held until the run ends, so that they survive between two
        // files (the context keeps only weak references to clean objects) and
        // finding a sibling's row does not read every sibling's row again.
        std::unordered_set<ns::Ref<ZeltoMediaFolder>> heldFolderRows;
        // The data of the items to read again, held from the comparison to the
        // run's end: an item whose data had gone would read it back together
        // with that of every item compared with it, once per file.
        std::vector<ns::Ref<cd::ManagedObject>> heldItemData;
        // Files added during the run since the store last saved them.
        std::uint32_t addedSinceSave = 0;
        bool comparing = false;
        // Items whose adding never finished, dropped by the comparison: their
        // files wait for the next update.
        std::uint32_t droppedUnfinished = 0;
        // The scanner's alone: the filter as it was at the start, its context,
        // and how it ended.
        std::function<bool(const std::string&)> filter;
        ns::Ref<cd::ManagedObjectContext> context;
        bool opened = false;
        bool saved = false;
    };

    // --- the scanner thread (ZeltoMediaEngine+Scanner.cpp) ---
    // The update on a thread of its own, with its own stack over the store file;
    // its saves are merged into the main context on the main thread. Meanwhile
    // the main context is not to be used: saving waits and the list queries
    // answer nothing on the main thread.
    void runScannerThread();
    // The scanner thread's work, with the state it owns; runs on it.
    void scanner(std::shared_ptr<UpdateWork> work);
    // Observed on the scanner's context: hands what it saved to the main context.
    void managedObjectContextDidSave(const ns::Notification& n);
    static std::string scannerThreadNamePrefix() { return "ZeltoMediaEngine.Scanner"; }
    // How long a stop waits for the thread (60 s). A thread still running then
    // keeps all it works with, and the main context stays closed, until it ends;
    // an update requested meanwhile starts after that.
    static void setScannerStopWaitSeconds(double seconds);
    bool hasScannerThread() const { return scannerExists_.load(); }
    const ns::Ref<ns::Thread>& scanThread() const { return scanThread_; }
    // The calling thread is the scanner thread.
    static bool isScannerThread();
    // On the main thread while a scanner thread exists.
    bool mainThreadMustWaitForScanner() const { return scannerExists_.load() && ns::isMainThread(); }
    // The engine's work runs on the main thread, or on the scanner thread.
    static void assertEngineThread();

    // Observed on every context and on thread ends; nothing to do.
    void managedObjectsDidChanged(const ns::Notification&) {}
    void threadWillExit(const ns::Notification&) {}

    // Empties the library (items, their data, playlists and their entries,
    // albums, performers, album artists; the folder rows stay), cleans up and
    // requests an update.
    void reInitilize();

    // --- the device's music library (ZeltoMediaEngine+Ipod.cpp) ---
    std::uint32_t iPodLibraryFilesCount();
    // Whether the music library changed since the stamps of the last complete update.
    bool _ipodLibraryHasChanges(bool considerCount);
    bool ipodLibraryHasChanges();
    // Queues the difference between the music library and its items.
    void updateMediaItemsFromIpodInContext(const ns::Ref<cd::ManagedObjectContext>& context);
    void addMediaItem(const ns::Ref<av::MediaItem>& song, const ns::Ref<cd::ManagedObjectContext>& context);
    // Offers an update once when the music library changed.
    virtual void chekIpodChanges();
    // The end of a complete run: the music library's date and song count.
    void writeIpodStamps();
    static std::string getSysInfoByName(const char* name);
    static std::string platform();
    static bool is3GSOrLower();

    // --- library queries (ZeltoMediaEngine+Queries.cpp); an empty list stands for nil ---
    // Items whose folder is the given one, or with recursively also those of the
    // folders below it (never of a sibling that merely shares the name's start).
    std::vector<ns::Ref<ZeltoMediaItem>> itemsForFolderPath(const std::string& path, bool recursively,
                                                            const std::string& contentType);
    std::vector<ns::Ref<ZeltoMediaItem>> itemsForFolderPath(const std::string& path, bool recursively);
    std::vector<ns::Ref<ZeltoMediaItem>> itemsForFolderPath(const std::string& path) {
        return itemsForFolderPath(path, false);
    }
    // As itemsForFolderPath(path, recursively) but in fetch order, for a caller that
    // sorts them itself: sortItemsByDisplayTitle puts them in that function's order.
    std::vector<ns::Ref<ZeltoMediaItem>> unsortedItemsForFolderPath(const std::string& path, bool recursively);
    std::vector<ns::Ref<ZeltoMediaItem>> audioItemsForFolderPath(const std::string& path);
    std::vector<ns::Ref<ZeltoMediaItem>> videoItemsForFolderPath(const std::string& path);
    // The item of the file: its path equal after NFC normalization; the last one found.
    ns::Ref<ZeltoMediaItem> itemForPath(const std::string& path);
    // Read again only when the context reports a change since the last call.
    std::vector<ns::Ref<ZeltoMediaItem>> audioItems();
    std::vector<ns::Ref<ZeltoMediaItem>> videoItems();
    // Leaves out the items that isItemLocatedInSystemFolder() places in a system folder.
    static void eraseItemsOfSystemFolders(std::vector<ns::Ref<ZeltoMediaItem>>& items);
    // The two lists read from the store, without the memo.
    std::vector<ns::Ref<ZeltoMediaItem>> fetchAudioItems();
    std::vector<ns::Ref<ZeltoMediaItem>> fetchVideoItems();
    std::vector<ns::Ref<ZeltoMediaAlbum>> albums(const ns::Ref<cd::ManagedObjectContext>& context);
    std::vector<ns::Ref<ZeltoMediaArtist>> artists(const ns::Ref<cd::ManagedObjectContext>& context);
    std::vector<ns::Ref<ZeltoMediaSinger>> singers(const ns::Ref<cd::ManagedObjectContext>& context);
    std::vector<ns::Ref<ZeltoMediaItem>> items(const ns::Ref<cd::ManagedObjectContext>& context);
    // The order of items(): by display title, ties in fetch order.
    static void sortItemsByDisplayTitle(std::vector<ns::Ref<ZeltoMediaItem>>& items);
    std::vector<ns::Ref<ZeltoMediaAlbum>> albums() {
        return mainThreadMustWaitForScanner() ? std::vector<ns::Ref<ZeltoMediaAlbum>>{} : albums(managedObjectContext());
    }
    std::vector<ns::Ref<ZeltoMediaArtist>> artists() {
        return mainThreadMustWaitForScanner() ? std::vector<ns::Ref<ZeltoMediaArtist>>{} : artists(managedObjectContext());
    }
    std::vector<ns::Ref<ZeltoMediaSinger>> singers() {
        return mainThreadMustWaitForScanner() ? std::vector<ns::Ref<ZeltoMediaSinger>>{} : singers(managedObjectContext());
    }
    std::vector<ns::Ref<ZeltoMediaItem>> items() {
        return mainThreadMustWaitForScanner() ? std::vector<ns::Ref<ZeltoMediaItem>>{} : items(managedObjectContext());
    }
    ns::Ref<ZeltoMediaArtist> artistWithName(const std::string& name);
    std::vector<ns::Ref<ZeltoMediaItem>> audioItemsWithFilenameSubString(const std::string& text);
    std::vector<ns::Ref<ZeltoMediaItem>> videoItemsWithFilenameSubString(const std::string& text);
    std::vector<ns::Ref<ZeltoMediaItem>> itemsWithFilenameSubString(const std::string& text);
    std::vector<ns::Ref<ZeltoMediaItem>> audioOrVideoItemsWithFilenameSubString(const std::string& text);
    ns::Ref<cd::FetchRequest> allAudioItemsRequest();

    // --- albums, album artists and performers (ZeltoMediaEngine+Queries.cpp) ---
    // Titles are trimmed; nil or empty means the unknown-title marker; matches are exact.
    ns::Ref<ZeltoMediaSinger> findOrCreateSingerWithTitle(const std::optional<std::string>& title);
    ns::Ref<ZeltoMediaArtist> findOrCreateArtistWithTitle(const std::optional<std::string>& title);
    ns::Ref<ZeltoMediaArtist> findArtistWithTitle(const std::optional<std::string>& title);
    // A nil year means 0. The album artist is required.
    ns::Ref<ZeltoMediaAlbum> findOrCreateAlbumWithTitle(const std::optional<std::string>& title,
                                                       std::optional<std::uint32_t> year,
                                                       const ns::Ref<ZeltoMediaArtist>& artist);
    ns::Ref<ZeltoMediaAlbum> findAlbumWithTitle(const std::optional<std::string>& title,
                                               std::optional<std::uint32_t> year,
                                               const ns::Ref<ZeltoMediaArtist>& artist);

    // --- online lookups (ZeltoMediaEngine+OnlineLookups.cpp); main thread only ---
    // What comes back is stored into the item that asked (and, for a cover, the
    // other items of its album), never into other items that share its title and
    // performer; without an item nothing is stored.
    // {title, artist, album (left out when unknown)}; asks only while the cover-art switch is on.
    virtual void queryCover(const std::vector<std::string>& query, const ns::Ref<ZeltoMediaItem>& item);
    // {title, artist}; asks only while the lyrics switch is on.
    virtual void queryLyrics(const std::vector<std::string>& query, const ns::Ref<ZeltoMediaItem>& item);
    // The lyrics loader's answer (a result dictionary, or null) for the item that asked.
    void updateLyrics(const ns::Value& result, const ns::Ref<ZeltoMediaItem>& item);
    // Stores a result in the item when one of its lyrics fields is empty and the result fills it.
    void updateLyrics(const std::string& lyrics, const std::string& legalLyrics, const std::string& lyricsURL,
                      const std::string& title, const std::string& artist, const std::string& webArchive,
                      const ns::Ref<ZeltoMediaItem>& item);
    bool isLoadingLyricsForTitle(const std::string& title, const std::string& artist) const;
    const ns::Ref<ZeltoMediaLyricsLoader>& lyricsLoader() const { return lyricsLoader_; }

    // --- file-operation brackets (ZeltoMediaEngine+FileOperations.cpp); absolute paths ---
    void willMakeSomeFileOperation();
    void didMakeSomeFileOperation();
    // Closes a bracket whose disk operation failed; the library stays as it was.
    void didFailFileOperation();
    bool someFileOperationIsInProgress() const { return fileOperationsStackCounter_ > 0; }
    void willCopyItemAtPath(const std::string& source, const std::string& destination);
    void didCopyItemAtPath(const std::string& source, const std::string& destination);
    void willCopyItemsAtFolderPath(const std::string& source, const std::string& destination);
    void didCopyItemsAtFolderPath(const std::string& source, const std::string& destination);
    void willRemoveItemAtPath(const std::string& path);
    void didRemoveItemAtPath(const std::string& path);
    void willRemoveItemsAtFolderPath(const std::string& path);
    void didRemoveItemsAtFolderPath(const std::string& path);
    void willMoveItemAtPath(const std::string& source, const std::string& destination);
    void didMoveItemAtPath(const std::string& source, const std::string& destination);
    void willMoveItemsAtFolderPath(const std::string& source, const std::string& destination);
    void didMoveItemsAtFolderPath(const std::string& source, const std::string& destination);
    // Registrations of the library update: a new or changed file, a folder's files.
    virtual void addItemAtPath(const std::string& path);
    virtual void addItemsAtFolderPath(const std::string& folder);
    // Reads the file's item again, when there is one.
    void updateItemAtPath(const std::string& path);
    // Reads every item directly in the folder again.
    void updateItemsAtFolderPath(const std::string& folder);

    // --- saving ---
    // Saves the context when it has changes; a failure is logged and the changes
    // stay (false, with the error).
    bool save(ns::Error* error = nullptr);
    void saveContext();
    void sync();
    void beginUpdateItem() { ++updateItemCount_; }
    // The outermost bracket saves unless a run is going on.
    void endUpdateItem();

private:
    friend class ZeltoMediaEngineBaseOperation;
    void init();
    void validateDataBaseAndEraseIfNeeded();
    void setSmartSwitch(bool& field, bool on);
    void beginWriteTags();
    void endRun(bool lastWasTagWriting);
    void endBackgroundTask();
    void enqueueEndNotifications();
    void moveStoreAside();
    void reportStoreUnavailable(const ns::Error& error);
    void startOnlineLookups();
    void stopOnlineLookups();
    void coverFound(const ns::Ref<ns::Object>& image, const ns::Ref<ZeltoMediaItem>& item);
    bool compareSavedItems(const ns::Ref<cd::ManagedObjectContext>& context, const std::string& relFolder,
                           std::unordered_map<std::string, std::string>& found,
                           std::vector<ns::Ref<ZeltoMediaItem>>& modifiedItems, std::size_t& step);

    std::uint32_t nScanOperations_ = 0;
    ns::Ref<ns::Thread> scanThread_;
    std::atomic<bool> scannerExists_{false};
    // An update was asked for while a stopped scanner thread had not ended yet.
    bool updateAfterScanner_ = false;
    void scannerDidEnd(const ns::Ref<ns::Thread>& thread, const std::shared_ptr<UpdateWork>& work);
    void scannerProgress(const ns::Ref<ns::Thread>& thread, float progress);
    // complete: the thread compared and saved everything; atItsEnd: it has
    // handed its state back.
    void endScannerThread(bool complete, bool atItsEnd = false);
    bool scannerStopTimedOut_ = false;
    // The working state of the calling thread's update: the scanner's own on it,
    // the engine's elsewhere.
    UpdateWork& work();
    // The scanner's state when called on the scanner thread; null elsewhere.
    static UpdateWork* scannerWorkOfThisThread();
    void markStoreUnfinished();
    void markStoreFinished();
    // The current update of an unfinished store compared the whole disk and
    // queued all it found: its clean end finishes the store.
    bool updateCoversTheDisk_ = false;
    ns::Ref<ns::Timer> syncTimer_;
    std::uint32_t updateItemCount_ = 0;
    std::uint32_t nInitialOperationsCount_ = kNoRun;
    std::uint32_t nScanOperationsWhichWereCanceled_ = 0;
    bool initializingDatabase_ = false;
    bool databaseFileWasJustCreated_ = false;
    bool updateWasAlreadyCalled_ = false;
    bool firstRun_ = false;
    bool firstTimeScanWasCalled_ = false;
    UpdateWork mainWork_;
    static constexpr std::uint32_t kAddedItemsPerSave = 16;
    ns::Ref<ZeltoMediaFolder> folderRowForAdding(const std::string& directory);
    std::deque<ns::Ref<ZeltoMediaEngineBaseOperation>> mainThreadQueue_;
    // The read-ahead's place in the queue: operations from the head it has
    // looked at, and the videos among them it reads.
    std::size_t readAheadLooked_ = 0, readAheadVideos_ = 0;
    bool hideStartupMessage_ = false;
    bool isInitialized_ = false;
    bool scanQueued_ = false;
    bool updateStartScheduled_ = false;
    bool idleTimerDisabledOld_ = false;
    bool disableIgnoreUserInteraction_ = false;
    // Whether this run made the application ignore touches, so that the end of
    // the run undoes exactly what its start did.
    bool ignoringInteraction_ = false;
    bool idleTimerRequested_ = false;
    ui::BackgroundTaskIdentifier bgndTask_ = ui::BackgroundTaskInvalid;
    bool ignoreIpodItemsCount_ = false;
    bool enableLyricsLoading_ = false;
    bool enableCoverArtOnlineLoading_ = false;
    ns::Ref<ZeltoMediaLyricsLoader> lyricsLoader_;
    bool enableTopMostPlayed_ = true, enableTopMostRated_ = true, enableRecentlyPlayed_ = true,
         enableRecentlyAdded_ = true;
    bool includeItemsFromIpodLibrary_ = false;
    bool enableLiveSyncUpdate_ = false;
    // One change queue for every watched folder (the kernel allows a user few
    // queues but many watches); the watch of each folder by its path.
    int monitorFd_ = -1;
    std::uint64_t monitorSource_ = 0;
    std::map<std::string, int> monitoredPaths_;
    std::vector<std::string> pathUpdatesInLieu_;
    std::map<std::string, ns::Ref<ns::Timer>> pendingReports_;
    void handleMonitorEvents();
    void stopMonitoredFolder(const std::string& path, bool watchGone);
    bool monitorWasRunningBeforeBracket_ = false;

    std::function<bool(const std::string&)> scanFilter_;
    mutable std::mutex setsMutex_;
    std::set<std::string> mediaFolders_;
    std::set<std::string> supportedImageExtensions_, supportedAudioExtensions_, supportedVideoExtensions_,
        supportedOtherExtensions_;
    std::set<std::string> subFoldersToSkip_;
    ns::Ref<cd::ManagedObjectContext> managedObjectContext_;
    ns::Ref<cd::ManagedObjectModel> managedObjectModel_;
    ns::Ref<cd::PersistentStoreCoordinator> persistentStoreCoordinator_;
    bool coordinatorTried_ = false;
    std::string storeUnavailableReason_;
    std::string md5OfDocs_, md5OfDocsBeforeUpdate_;
    std::string updateID_;
    std::uint64_t queueRunNumber_ = 0;
    std::string coversFolder_, jpgCoversFolder_;
    std::vector<std::uint64_t> observers_;
    // File-operation brackets: their depth and a player resume pending after a move.
    std::uint32_t fileOperationsStackCounter_ = 0;
    bool playerWasStopped_ = false;
    bool playerWasPausedWhenStopped_ = false;
    double playerSeekPositionWhenStopped_ = 0;
    void stopPlayerForMove(const ns::Ref<ZeltoMediaItem>& item);
    void stopPlayerIfCurrent(const ns::Ref<ZeltoMediaItem>& item);
    void resumePlayerAfterMove();
    void forgetPlayerResume();
    void openFileOperation();
    void closeFileOperation();
};
