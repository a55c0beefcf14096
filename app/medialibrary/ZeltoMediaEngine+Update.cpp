// The library update: compares the media folders with the store, queues the
// per-file work as operations, and cleans up leftovers; also the registrations
// of single files and folders that the file-operation brackets use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <atomic>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/widgets/ZeltoMediaAlertView.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "coredata/FetchRequest.h"
#include "coredata/SavedAttributes.h"
#include "foundation/Assert.h"
#include "foundation/Date.h"
#include "foundation/DirectoryEnumerator.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Predicate.h"
#include "foundation/RunLoop.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaTagWriter.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaEngineAddItemOperation.h"
#include "medialibrary/ZeltoMediaEngineImportOldPlaylistsOperation.h"
#include "medialibrary/ZeltoMediaEngineUpdateItemOperation.h"
#include "medialibrary/ZeltoMediaEngineUpdateSmartPlaylistsOperation.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlayerServices.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "uikit/Application.h"

namespace {

std::atomic<std::uint64_t> gDirectoryListings{0};

bool isDirectory(const std::string& path) {
    bool dir = false;
    return ns::FileManager::defaultManager().fileExistsAtPath(path, &dir) && dir;
}

bool inBackground() {
    return ui::Application::sharedApplication()->applicationState() == ui::ApplicationState::Background;
}

// One pass of the main run loop, so the screen stays alive during long comparisons.
// The running thread's loop: the scanner thread yields to its own.
void yieldOnce() { ns::RunLoop::current().runInMode(ns::DefaultRunLoopMode, 0, true); }

// A pass every few files: a pass costs more than comparing one file does.
void yieldNow(std::size_t& step) {
    if (++step % 16 == 0) yieldOnce();
}

bool threadCancelled() { return !ns::isMainThread() && ns::Thread::currentThread()->isCancelled(); }

void spinWhileHandling() {
    while (ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0.01, true) == ns::RunLoop::HandledSource) {
    }
}

std::string progressText(bool initializing) {
    return ns::localized(initializing ? "Initializing media library..." : "Updating media library...", "ZeltoMedia");
}

template <class T>
std::vector<ns::Ref<T>> fetchAll(const ns::Ref<cd::ManagedObjectContext>& ctx, const char* entity,
                                 ns::Ref<ns::Predicate> predicate = nullptr, ns::Error* error = nullptr) {
    std::vector<ns::Ref<T>> out;
    if (!ctx) return out;
    auto request = cd::FetchRequest::fetchRequestWithEntityName(entity);
    if (predicate) request->setPredicate(std::move(predicate));
    auto found = ctx->executeFetchRequest(request, error);
    if (!found) return out;
    for (auto& o : *found)
        if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(t);
    return out;
}

bool alive(const ns::Ref<cd::ManagedObject>& o) { return o && !o->isDeleted() && o->managedObjectContext(); }

// Every item's data; nullopt (logged) when the fetch fails, which a clean-up
// step must not take for "no items".
std::optional<std::vector<ns::Ref<cd::ManagedObject>>> allItemData(const ns::Ref<cd::ManagedObjectContext>& ctx) {
    ns::Error error;
    auto request = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaItemInternal");
    request->setPredicate(ns::Predicate::predicateWithFormat("TRUEPREDICATE"));
    auto found = ctx->executeFetchRequest(request, &error);
    if (!found) {
        ns::log("{}", error.localizedDescription());
        return std::nullopt;
    }
    return std::move(*found);
}

// A folder's own entries as they were last listed, kept on its folder row under
// the folder's stamp (inode, size and modification time). While the stamp is the
// same the entries are too, so a comparing update takes them from the row and
// lists only the folders that changed; the files themselves are still compared
// one by one.
constexpr const char* kListingKey = "listing_";
// A folder changed shortly before it was listed may change again within its
// file system's timestamp granularity and keep its stamp: its listing is not
// kept (a setting, so tests can take their own steps as settled).
double gListingSettleSeconds = 2.0;

// ".NAME.<pid>-<hex>.extracting": where the file manager unpacks an archive
// before it takes its name.
bool isExtractionWorkingName(const std::string& name) {
    constexpr std::string_view suffix = ".extracting";
    return name.size() > suffix.size() + 1 && name[0] == '.' && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isExtractionWorkingPath(const std::string& relative) {
    if (relative.find(".extracting") == std::string::npos) return false;
    for (const std::string& c : ns::strings::componentsSeparatedByString(relative, "/"))
        if (isExtractionWorkingName(c)) return true;
    return false;
}

// Its process is gone: nobody will finish it.
bool isStaleExtractionFolder(const std::string& path) {
    std::string name = ns::strings::lastPathComponent(path);
    if (!isExtractionWorkingName(name)) return false;
    std::string rest = name.substr(0, name.size() - std::strlen(".extracting"));
    std::size_t dash = rest.rfind('-');
    std::size_t dot = dash == std::string::npos ? std::string::npos : rest.rfind('.', dash);
    if (dot == std::string::npos || dot + 1 >= dash) return false;
    std::string pid = rest.substr(dot + 1, dash - dot - 1);
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) return false;
    return ::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH;
}

struct ListedEntry {
    std::string relative;
    char kind; // 'd' a folder (entered), 'l' a link (looked at again), 'f' anything else
};

// Inode, size, and the modification and status-change times: a restored
// modification time still leaves a new status-change time.
std::optional<std::string> folderStamp(const std::string& path, double* changed) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0 || !S_ISDIR(sx.stx_mode))
        return std::nullopt;
    auto seconds = [](const struct statx_timestamp& t) { return double(t.tv_sec) + t.tv_nsec / 1e9; };
    *changed = std::max(seconds(sx.stx_mtime), seconds(sx.stx_ctime));
    return fmt::format("{} {} {}.{:09} {}.{:09}", sx.stx_ino, sx.stx_size, sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec,
                       sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
}

double fileSystemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The entries below a media folder at any depth in the enumerator's order (each
// folder's names sorted, a folder before its contents, links not entered).
class FolderListings {
public:
    explicit FolderListings(const ns::Ref<cd::ManagedObjectContext>& ctx) {
        for (auto& row : fetchAll<ZeltoMediaFolder>(ctx, "ZeltoMediaFolder"))
            if (alive(row)) rows_.emplace(row->fullPath(), row);
    }

    std::vector<ListedEntry> entriesBelow(const std::string& folder) {
        std::vector<ListedEntry> out;
        out.reserve(1024);
        std::string root = folder;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        walk(root, "", out);
        return out;
    }

    // Puts the listings taken by the walks on their folders' rows, those made
    // since included; true when a row changed.
    bool keepListings() {
        bool changed = false;
        for (auto& [path, text] : taken_) {
            auto it = rows_.find(path);
            auto row = it != rows_.end() ? it->second : ZeltoMediaFolder::folderForPath(path, false);
            if (!alive(row) || row->valueForKey(kListingKey).asString() == text) continue;
            row->setValueForKey(kListingKey, text);
            changed = true;
        }
        taken_.clear();
        return changed;
    }

private:
    using Entries = std::vector<std::pair<char, std::string>>;

    static bool parse(const std::string& text, const std::string& stamp, Entries& out) {
        std::size_t end = text.find('\n');
        if (end == std::string::npos || text.compare(0, end, stamp) != 0) return false;
        for (std::size_t at = end + 1; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos || end < at + 2) return false;
            out.emplace_back(text[at], text.substr(at + 1, end - at - 1));
        }
        return true;
    }

    Entries list(const std::string& path, const std::optional<std::string>& stamp, double changed) {
        Entries out;
        ++gDirectoryListings;
        auto names = ns::DirectoryEnumerator::entriesOfFolder(path);
        if (!names) return out;
        bool keep = stamp && fileSystemNow() - changed > gListingSettleSeconds;
        std::string text = keep ? *stamp + "\n" : std::string();
        for (auto& name : *names) {
            struct stat st {};
            bool known = ::lstat((path + "/" + name).c_str(), &st) == 0;
            char kind = known && S_ISDIR(st.st_mode) ? 'd' : known && S_ISLNK(st.st_mode) ? 'l' : 'f';
            if (keep) {
                if (name.find('\n') != std::string::npos) keep = false;
                else text += kind + name + "\n";
            }
            out.emplace_back(kind, std::move(name));
        }
        // A folder that changed while it was listed gets a new stamp: keep nothing.
        if (keep) {
            double again = 0;
            keep = folderStamp(path, &again) == stamp;
        }
        if (keep) taken_.emplace_back(path, std::move(text));
        return out;
    }

    void walk(const std::string& path, const std::string& relative, std::vector<ListedEntry>& out) {
        double changed = 0;
        auto stamp = folderStamp(path, &changed);
        Entries entries;
        auto row = rows_.find(path);
        if (!stamp || row == rows_.end() || !parse(row->second->valueForKey(kListingKey).asString(), *stamp, entries)) {
            entries.clear();
            entries = list(path, stamp, changed);
        }
        for (auto& [kind, name] : entries) {
            std::string rel = relative.empty() ? name : relative + "/" + name;
            out.push_back({rel, kind});
            if (kind == 'd') walk(path + "/" + name, rel, out);
        }
    }

    std::unordered_map<std::string, ns::Ref<ZeltoMediaFolder>> rows_;
    std::vector<std::pair<std::string, std::string>> taken_;
};

} // namespace

// --- deciding and requesting ---

void ZeltoMediaEngine::updateLibraryIfNeeded() {
    ns::assertMainThread();
    // A first update that was cut off (a kill, a crash) left the store unfinished.
    if (databaseWasInitialized() || isStoreUnfinished()) return updateLibrary();
    // Only the items without a folder row are looked at, so a launch over a
    // large library does not load all of it.
    auto orphans = fetchAll<ZeltoMediaItem>(managedObjectContext(), "ZeltoMediaItem",
                                            ns::Predicate::predicateWithFormat("folder_ == nil"));
    for (auto& item : orphans)
        if (!item->isIPOD() && !item->folder()) return updateLibrary();
}

void ZeltoMediaEngine::updateLibrary(bool) {
    ns::assertMainThread();
    stopScannerThread();
    // A stopped thread that has not ended yet still holds the store: the update follows its end.
    if (scanThread_) {
        updateAfterScanner_ = true;
        return;
    }
    reScanOnMainThread();
}

bool ZeltoMediaEngine::updateLibraryForcebly() {
    ns::assertMainThread();
    if (_ipodLibraryHasChanges(false) && iPodLibraryFilesCount() >= 200) {
        ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
        ZeltoMediaAlertView::showAlertWithTitle(
            ns::localized("iPod Media Library", "ZeltoMedia"), ns::localized("The process may take a while", "ZeltoMedia"),
            [weak](ZeltoMediaAlertView& alert, std::uint32_t index) {
                auto e = weak.lock();
                if (!e) return;
                if (static_cast<int>(index) == alert.cancelButtonIndex()) {
                    ns::NotificationCenter::defaultCenter().post(ZeltoMediaEngineDidCancelIPodUpdate);
                    return;
                }
                e->setIgnoreIpodItemsCountWhileCheckingIpodChanges(true);
                e->updateLibrary(false);
            },
            ns::localized("Cancel", "ZeltoMedia"), {ns::localized("OK", "ZeltoMedia")});
        return true;
    }
    setIgnoreIpodItemsCountWhileCheckingIpodChanges(true);
    updateLibrary(false);
    return true;
}

void ZeltoMediaEngine::reScanOnMainThread() {
    ns::assertMainThread();
    stopAllMainQueueOperations();
    if (inBackground()) return;
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    scheduleUpdateStart([weak] {
        if (auto e = weak.lock()) e->__reScanOnMainThread();
    });
}

// --- starting ---

void ZeltoMediaEngine::__reScanOnMainThread() {
    ns::assertMainThread();
    scanQueued_ = false;
    if (scanThread_) {
        updateAfterScanner_ = true;
        return;
    }
    updateCoversTheDisk_ = false;
    md5OfDocsBeforeUpdate_ = md5OfMediaFolders();
    if (!hideStartupMessage_) {
        if (auto hud = ZeltoMediaHud::globalHUD()) {
            hud->setLabelText(progressText(initializingDatabase_));
            hud->show(false);
        }
        spinWhileHandling();
    }
    hideStartupMessage_ = false;

    auto ctx = managedObjectContext();
    if (ctx && !firstTimeScanWasCalled_) {
        makeCleanup(ctx);
        firstTimeScanWasCalled_ = true;
    }
    if (ctx) updateMediaItemsFromIpodInContext(ctx);

    std::vector<std::string> newPaths;
    std::vector<ns::Ref<ZeltoMediaItem>> modified;
    // An unfinished store is compared in full, whatever the signature says.
    bool unfinished = isStoreUnfinished();
    bool compared = false;
    if (ctx && (md5OfDocs_.empty() || md5OfDocs_ != md5OfMediaFolders() || unfinished)) {
        if (auto hud = ZeltoMediaHud::globalHUD()) {
            hud->show(false);
            if (hud->mode() != ZeltoMediaHud::Indeterminate) hud->setMode(ZeltoMediaHud::Indeterminate);
            hud->setLabelText(progressText(initializingDatabase_));
        }
        spinWhileHandling();
        collectInContext(ctx, newPaths, modified);
        compared = mainWork_.droppedUnfinished == 0;
    }

    auto self = this->self<ZeltoMediaEngine>();
    if (inBackground()) {
        stopScannerThread();
        compared = false;
    } else if (ctx) {
        if (!updateWasAlreadyCalled_)
            addMainQueueOperation(ns::make<ZeltoMediaEngineUpdateSmartPlaylistsOperation>(self));
        for (auto& item : modified) addMainQueueOperation(ns::make<ZeltoMediaEngineUpdateItemOperation>(self, item));
        for (auto& path : newPaths) {
            auto op = ns::make<ZeltoMediaEngineAddItemOperation>(self);
            op->setPath(path);
            addMainQueueOperation(op);
        }
        if (!updateWasAlreadyCalled_)
            addMainQueueOperation(ns::make<ZeltoMediaEngineImportOldPlaylistsOperation>(self));
        updateWasAlreadyCalled_ = true;
    }
    if (ctx) removeBrokenFolder(ctx);
    if (includeItemsFromIpodLibrary_ && mainThreadQueue_.empty() && !inBackground())
        addMainQueueOperation(ns::make<ZeltoMediaEngineAddItemOperation>(self));

    updateCoversTheDisk_ = compared && unfinished;
    startMainQueueRun();
    if (liveOperationCount() == 0) {
        mainWork_.addFolders.clear();
        mainWork_.heldFolderRows.clear();
        mainWork_.heldItemData.clear();
        if (md5OfDocsBeforeUpdate_ == md5OfMediaFolders()) md5OfDocs_ = md5OfDocsBeforeUpdate_;
        initializingDatabase_ = false;
        if (updateCoversTheDisk_ && save()) markStoreFinished();
        updateCoversTheDisk_ = false;
        enqueueEndNotifications();
    } else if (is3GSOrLower()) {
        auto player = ZeltoMediaPlayerServices::installed();
        if (player && player->isPlaying()) player->stop();
    }
    ignoreIpodItemsCount_ = false;
}

// --- the folder signature ---

std::string ZeltoMediaEngine::md5OfMediaFolders() {
    auto& fm = ns::FileManager::defaultManager();
    std::string out;
    for (auto& folder : mediaFolders()) {
        ns::Value attrs = fm.attributesOfItemAtPath(folder);
        // Sub-second precision: two changes within one second must still differ.
        double date = attrs[ns::FileModificationDate].asDate().timeIntervalSinceReferenceDate();
        out += fmt::format("!{:.6f}{}", date, attrs[ns::FileSize].asInt());
    }
    return out;
}

void ZeltoMediaEngine::__updateMD5OfFolder() { md5OfDocs_ = md5OfMediaFolders(); }

// --- comparing ---

std::vector<std::string> ZeltoMediaEngine::contentsOfDirectoryAtPath(const std::string& path) {
    ++gDirectoryListings;
    std::vector<std::string> out;
    out.reserve(1024);
    auto found = ns::FileManager::defaultManager().subpathsOfDirectoryAtPath(path);
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return out;
}

std::uint64_t ZeltoMediaEngine::directoryListingCount() { return gDirectoryListings; }

void ZeltoMediaEngine::setFolderListingSettleSeconds(double seconds) { gListingSettleSeconds = seconds; }

std::string ZeltoMediaEngine::typeForPath(const std::string& path) const {
    std::string ext = ns::strings::lowercase(ns::strings::pathExtension(path));
    std::lock_guard l(setsMutex_);
    if (!ext.empty()) {
        if (supportedAudioExtensions_.count(ext)) return ZeltoMediaItem::kAudio;
        if (supportedVideoExtensions_.count(ext)) return ZeltoMediaItem::kVideo;
        if (supportedImageExtensions_.count(ext)) return ZeltoMediaItem::kImage;
        if (ext == "ts" || ext == "m3u8") return ZeltoMediaItem::kVideo;
    }
    if (supportedOtherExtensions_.empty()) return ZeltoMediaItem::kOther;
    if (!ext.empty() && supportedOtherExtensions_.count(ext)) return ZeltoMediaItem::kOther;
    return "";
}

void ZeltoMediaEngine::collectInContext(const ns::Ref<cd::ManagedObjectContext>& ctx,
                                        std::vector<std::string>& newItems,
                                        std::vector<ns::Ref<ZeltoMediaItem>>& modifiedItems) {
    newItems.clear();
    modifiedItems.clear();
    if (!ctx) return;
    FolderListings listings(ctx);
    UpdateWork& state = work();
    state.comparing = true;
    state.droppedUnfinished = 0;
    state.heldItemData.clear();
    struct EndComparing {
        bool& flag;
        ~EndComparing() { flag = false; }
    } endComparing{state.comparing};
    std::size_t step = 0;
    for (auto& mediaFolder : mediaFolders()) {
        std::string relFolder = ZeltoMediaUtils::pathRelativeToApplication(mediaFolder);
        // Found files by identity (their relative path after NFC), in listing order.
        std::unordered_map<std::string, std::string> found;
        std::vector<std::string> order;
        for (auto& listed : listings.entriesBelow(mediaFolder)) {
            if (threadCancelled()) return;
            yieldNow(step);
            const std::string& entry = listed.relative;
            std::string abs = ns::strings::appendingPathComponent(mediaFolder, entry);
            // An archive being unpacked (or one whose unpacking was killed) is no media folder.
            if (isExtractionWorkingPath(entry)) {
                if (listed.kind == 'd' && isStaleExtractionFolder(abs)) {
                    std::error_code ec;
                    std::filesystem::remove_all(abs, ec);
                    ns::log("ZeltoMediaEngine: removed the unfinished extraction {}", abs);
                }
                continue;
            }
            if (listed.kind == 'l' ? isDirectory(abs) : listed.kind == 'd') {
                if (!subFoldersToSkip_.count(ns::strings::lastPathComponent(entry))) folderRowForAdding(abs);
                continue;
            }
            // An interrupted tag write left its full-size copy: nobody will finish it.
            if (listed.kind == 'f' && ns::strings::hasSuffix(entry, ".tagwrite") &&
                ZeltoMediaTagWriter::isStaleWorkingCopy(abs)) {
                if (::unlink(abs.c_str()) == 0) ns::log("ZeltoMediaEngine: removed the stale tag-write copy {}", abs);
                continue;
            }
            if (typeForPath(abs).empty()) continue;
            std::string rel = ZeltoMediaUtils::pathRelativeToApplication(abs);
            std::string key = ZeltoMediaUtils::normalized(rel);
            if (found.emplace(key, rel).second) order.push_back(key);
        }

        // Without unsaved changes to items the saved columns are enough; with them, objects.
        if (!compareSavedItems(ctx, relFolder, found, modifiedItems, step)) {
            auto predicate = ns::Predicate::predicateWithFormat(
                "%K beginswith %@", {ZeltoMediaItem::relativeFolderPropertyName(), relFolder});
            // The comparison reads every item's data: one fetch fills it, rather than one query per item.
            auto data = fetchAll<cd::ManagedObject>(
                ctx, "ZeltoMediaItemInternal",
                ns::Predicate::predicateWithFormat("relativeFolder beginswith %@", {relFolder}));
            for (auto& item : fetchAll<ZeltoMediaItem>(ctx, "ZeltoMediaItem", predicate)) {
                if (threadCancelled()) break;
                if (!alive(item)) continue;
                // A sibling folder that merely shares the name's start is not this one.
                if (!ZeltoMediaUtils::isPathInFolder(item->relativeFolder(), relFolder)) continue;
                if (!item->folder())
                    item->setFolder(folderRowForAdding(
                        ZeltoMediaUtils::absolutePathFromRelativeToApplication(item->relativeFolder())));
                yieldNow(step);
                std::string key = ZeltoMediaUtils::normalized(item->relativePath());
                auto it = found.find(key);
                if (!item->completed()) {
                    item->remove();
                    if (it != found.end()) {
                        found.erase(it);
                        ++state.droppedUnfinished;
                    }
                    continue;
                }
                if (it == found.end()) {
                    item->remove();
                    continue;
                }
                std::string abs = ZeltoMediaUtils::absolutePathFromRelativeToApplication(it->second);
                found.erase(it);
                auto stored = item->modificationDate();
                bool changed = !stored;
                if (!changed) {
                    ns::Date fileDate;
                    std::uint64_t size = 0;
                    if (ZeltoMediaUtils::itemFileFacts(abs, item->isM3U8(), &fileDate, &size))
                        changed = *stored < fileDate || size != item->size();
                }
                if (!changed && item->isVideo()) {
                    auto internal = item->internal();
                    if (internal && internal->duration() < 0.001) {
                        item->setModificationDate(std::nullopt);
                        changed = true;
                    }
                }
                if (changed) {
                    modifiedItems.push_back(item);
                    if (auto internal = item->internal()) state.heldItemData.push_back(internal);
                }
            }
        }

        for (auto& key : order) {
            if (threadCancelled()) break;
            auto it = found.find(key);
            if (it == found.end()) continue;
            yieldNow(step);
            newItems.push_back(ZeltoMediaUtils::absolutePathFromRelativeToApplication(it->second));
        }
    }
    if (listings.keepListings()) ctx->save();
}

// The comparison of the saved items of one media folder from the few columns
// it reads, straight from the store: objects are made only for the items it
// removes, re-files or reads again. False (nothing done) when the context holds
// unsaved changes to items or the store cannot be read that way; the caller
// then compares fetched objects, which see those changes.
bool ZeltoMediaEngine::compareSavedItems(const ns::Ref<cd::ManagedObjectContext>& ctx, const std::string& relFolder,
                                         std::unordered_map<std::string, std::string>& found,
                                         std::vector<ns::Ref<ZeltoMediaItem>>& modifiedItems, std::size_t& step) {
    enum { Completed, Folder, Internal };
    auto items = cd::SavedAttributes::read(ctx, "ZeltoMediaItem", {"completed", "folder_", "internal"});
    if (!items) return false;
    enum { RelativeFolder, RelativePath, Extension, Type, Modified, Size, Duration };
    auto data = cd::SavedAttributes::read(
        ctx, "ZeltoMediaItemInternal",
        {"relativeFolder", "relativePath", "lowerCaseExtension", "type", "modificationDate", "size", "duration"});
    if (!data) return false;
    UpdateWork& state = work();
    for (std::size_t row = 0; row < items->count(); ++row) {
        if (threadCancelled()) break;
        std::size_t d = data->rowOfKey(items->value(row, Internal).asInt(-1));
        if (d == cd::SavedAttributes::npos) continue;
        std::string relativeFolder = data->value(d, RelativeFolder).asString();
        if (!ns::strings::hasPrefix(relativeFolder, relFolder)) continue;
        // A sibling folder that merely shares the name's start is not this one.
        if (!ZeltoMediaUtils::isPathInFolder(relativeFolder, relFolder)) continue;
        ns::Ref<ZeltoMediaItem> item;
        auto object = [&] {
            if (!item) item = std::dynamic_pointer_cast<ZeltoMediaItem>(items->object(row));
            return item;
        };
        if (items->value(row, Folder).isNull() && object())
            item->setFolder(folderRowForAdding(ZeltoMediaUtils::absolutePathFromRelativeToApplication(relativeFolder)));
        yieldNow(step);
        std::string key = ZeltoMediaUtils::normalized(data->value(d, RelativePath).asString());
        auto it = found.find(key);
        if (!items->value(row, Completed).asBool()) {
            if (object()) item->remove();
            if (it != found.end()) {
                found.erase(it);
                ++state.droppedUnfinished;
            }
            continue;
        }
        if (it == found.end()) {
            if (object()) item->remove();
            continue;
        }
        std::string abs = ZeltoMediaUtils::absolutePathFromRelativeToApplication(it->second);
        found.erase(it);
        std::string extension = data->value(d, Extension).asString();
        const ns::Value& stored = data->value(d, Modified);
        bool changed = !stored.isDate();
        if (!changed) {
            ns::Date fileDate;
            std::uint64_t size = 0;
            // An item without extension and folder is a device item, whose size counts as none.
            std::uint64_t storedSize = extension.empty() && relativeFolder.empty()
                                           ? 0
                                           : static_cast<std::uint64_t>(data->value(d, Size).asInt());
            if (ZeltoMediaUtils::itemFileFacts(abs, extension == "m3u8", &fileDate, &size))
                changed = stored.asDate() < fileDate || size != storedSize;
        }
        if (!changed && data->value(d, Type).asString() == ZeltoMediaItem::kVideo &&
            data->value(d, Duration).asDouble() < 0.001 && object()) {
            item->setModificationDate(std::nullopt);
            changed = true;
        }
        if (changed && object()) {
            modifiedItems.push_back(item);
            if (auto internal = item->internal()) state.heldItemData.push_back(internal);
        }
    }
    return true;
}

// --- adding one file ---

// The folder row of a directory, found or made, and remembered for the next
// file of the same directory: finding a row walks its parent's children, whose
// rows would otherwise be read again one by one.
ns::Ref<ZeltoMediaFolder> ZeltoMediaEngine::folderRowForAdding(const std::string& directory) {
    // Every rename, move or removal of a folder opens a file-operation bracket,
    // which forgets the rows, so the paths they were found under still hold.
    UpdateWork& state = work();
    auto it = state.addFolders.find(directory);
    if (it != state.addFolders.end() && alive(it->second)) return it->second;
    auto row = ZeltoMediaFolder::folderForPath(directory, true);
    // Outside an update and its run only the last one is held.
    bool updating = state.comparing || isScanning();
    if (!updating) state.addFolders.clear();
    if (!row) {
        state.addFolders.erase(directory);
        return row;
    }
    state.addFolders[directory] = row;
    if (updating) state.heldFolderRows.insert(row);
    return row;
}

void ZeltoMediaEngine::addItemInContext(const ns::Ref<cd::ManagedObjectContext>& ctx, const std::string& path,
                                        const std::function<bool(const std::string&)>& filter) {
    if (!ctx) return;
    auto& fm = ns::FileManager::defaultManager();
    bool dir = false;
    if (!fm.fileExistsAtPath(path, &dir) || dir) return;
    std::string parent = ns::strings::deletingLastPathComponent(path);
    auto folder = folderRowForAdding(parent);
    if (!folder) return;
    std::string type = typeForPath(path);
    if (type.empty()) return;
    if (filter && !filter(path)) return;
    std::uint64_t fileSize = 0;
    if (!ZeltoMediaUtils::fileFacts(path, nullptr, &fileSize)) return;
    auto item = ZeltoMediaItem::insertNewItem(ctx);
    if (!item) return;
    item->beginUpdate();
    item->setRating(0);
    item->setLowerCaseExtension(ns::strings::lowercase(ns::strings::pathExtension(path)));
    item->setSize(fileSize);
    item->setRelativePath(ZeltoMediaUtils::pathRelativeToApplication(path));
    item->setRelativeFolder(ZeltoMediaUtils::pathRelativeToApplication(parent));
    item->setAddedDate(ns::Date::now());
    item->setType(type);
    item->setSafeTitle(std::nullopt);
    item->syncFromFile();
    // The date read from the file must survive the bracket's end.
    auto date = item->modificationDate();
    item->setModificationDate(std::nullopt);
    item->endUpdate();
    item->setModificationDate(date);
    item->setCompleted(true);
    item->setFolder(folder);
    // Outside a run each file is saved at once. Inside one the store commits a
    // few files together (each commit rewrites the pages of every index); the
    // run's end saves the rest, and a file whose item was never saved is simply
    // added again by the next update.
    UpdateWork& state = work();
    if (!isScanning() || ++state.addedSinceSave >= kAddedItemsPerSave) {
        state.addedSinceSave = 0;
        ctx->save();
    }
    if (!isScanning()) {
        auto me = ns::Value(self<ZeltoMediaEngine>());
        postSingleNotificationWithName(ZeltoMediaEngineItemsListUpdatedNotification, me);
        postSingleNotificationWithName(ZeltoMediaEngineArtistsListUpdatedNotification, me);
        postSingleNotificationWithName(ZeltoMediaEngineAlbumsListUpdatedNotification, me);
    }
}

void ZeltoMediaEngine::addItemAtPath(const std::string& path) {
    ns::assertMainThread();
    if (path.empty() || path[0] != '/') return;
    if (auto item = itemForPath(path)) {
        item->beginUpdate();
        item->syncFromFile();
        item->endUpdate();
        return;
    }
    // Held open so that the item's bracket does not save the half-made item: the
    // adding step's own save writes it whole, in one commit instead of two.
    beginUpdateItem();
    addItemInContext(managedObjectContext(), path, scanFilter_);
    endUpdateItem();
}

void ZeltoMediaEngine::updateItemAtPath(const std::string& path) {
    ns::assertMainThread();
    auto item = itemForPath(path);
    if (!item) return;
    item->beginUpdate();
    item->syncFromFile();
    item->endUpdate();
}

void ZeltoMediaEngine::updateItemsAtFolderPath(const std::string& folder) {
    ns::assertMainThread();
    for (auto& item : itemsForFolderPath(folder, false)) {
        item->beginUpdate();
        item->syncFromFile();
        item->endUpdate();
    }
}

void ZeltoMediaEngine::reInitilize() {
    ns::assertMainThread();
    auto ctx = managedObjectContext();
    if (!ctx) return;
    stopAllMainQueueOperations();
    // Emptied, it is filled again from the disk: a kill before the end must not leave it so.
    markStoreUnfinished();
    for (const char* entity : {"ZeltoMediaPlaylistItem", "ZeltoMediaPlaylist", "ZeltoMediaItemInternal", "ZeltoMediaItem",
                               "ZeltoMediaAlbum", "ZeltoMediaSinger", "ZeltoMediaArtist"}) {
        auto request = cd::FetchRequest::fetchRequestWithEntityName(entity);
        for (auto& object : ctx->executeFetchRequest(request).value_or(std::vector<ns::Ref<cd::ManagedObject>>{}))
            ctx->deleteObject(object);
    }
    ctx->save();
    md5OfDocs_.clear();
    makeCleanup(ctx);
    updateLibrary();
}

void ZeltoMediaEngine::addItemsAtFolderPath(const std::string& folder) {
    ns::assertMainThread();
    auto& fm = ns::FileManager::defaultManager();
    for (auto& entry : contentsOfDirectoryAtPath(folder)) {
        std::string abs = ns::strings::appendingPathComponent(folder, entry);
        bool dir = false;
        if (!fm.fileExistsAtPath(abs, &dir) || dir) continue;
        if (typeForPath(abs).empty()) continue;
        addItemAtPath(abs);
    }
}

// --- cleanup ---

void ZeltoMediaEngine::makeCleanup(const ns::Ref<cd::ManagedObjectContext>& ctx) {
    if (!ctx) return;
    // Only the items with a cover name the covers: the rest of the library is not read for them.
    ns::Error error;
    auto request = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaItemInternal");
    request->setPredicate(ns::Predicate::predicateWithFormat(
        "((artwork != nil) AND (artwork != %@)) OR ((artworkThumb != nil) AND (artworkThumb != %@))",
        {std::string(), std::string()}));
    auto withCovers = ctx->executeFetchRequest(request, &error);
    // Without the list nothing can be known to be unreferenced: delete nothing.
    if (withCovers) removeUnlinkedCovers(*withCovers);
    else ns::log("{}", error.localizedDescription());
    removeBrokenFolder(ctx);
    removeUnlinkedLyrics(ctx);
    // Telling an album or performer without members reads every member's item:
    // one fetch fills every item's data, rather than one query per member. A
    // library without albums or performers needs none of it.
    std::optional<std::vector<ns::Ref<cd::ManagedObject>>> data;
    if (!albums(ctx).empty() || !singers(ctx).empty()) data = allItemData(ctx);
    removeEmptyArtistsAndAlbums(ctx);
    removeGhostFolders(ctx);
    ctx->save();
}

void ZeltoMediaEngine::removeUnlinkedCovers(const ns::Ref<cd::ManagedObjectContext>& ctx) {
    if (auto data = allItemData(ctx)) removeUnlinkedCovers(*data);
}

void ZeltoMediaEngine::removeUnlinkedCovers(const std::vector<ns::Ref<cd::ManagedObject>>& allItemData) {
    std::unordered_set<std::string> names;
    for (auto& o : allItemData) {
        auto internal = std::dynamic_pointer_cast<ZeltoMediaItemInternal>(o);
        if (!internal) continue;
        if (!internal->artwork().empty()) names.insert(internal->artwork());
        if (!internal->artworkThumb().empty()) names.insert(internal->artworkThumb());
    }
    auto& fm = ns::FileManager::defaultManager();
    for (auto& folder : {coversFolder(), jpgCoversFolder()})
        for (auto& name : fm.contentsOfDirectoryAtPath(folder))
            if (!names.count(name)) fm.removeItemAtPath(ns::strings::appendingPathComponent(folder, name));
}

void ZeltoMediaEngine::removeBrokenFolder(const ns::Ref<cd::ManagedObjectContext>& ctx) {
    for (auto& folder : fetchAll<ZeltoMediaFolder>(ctx, "ZeltoMediaFolder")) {
        if (!alive(folder)) continue;
        if (!isDirectory(folder->fullPath())) folder->_internalRemoveBecauseVirtual();
    }
}

void ZeltoMediaEngine::removeUnlinkedLyrics(const ns::Ref<cd::ManagedObjectContext>& ctx) {
    auto& fm = ns::FileManager::defaultManager();
    std::string dir = lyricsWebArchiveStoreURL();
    std::set<std::string> kept;
    for (auto& name : fm.contentsOfDirectoryAtPath(dir))
        if (ns::strings::hasSuffix(name, ".lwa")) kept.insert(name);
    // Only items with a page take part, in the order of items(): sorting just
    // those keeps that order without sorting the whole library.
    // The store finds them: the rest of the library is not read for this.
    std::vector<ns::Ref<ZeltoMediaItem>> withPages;
    for (auto& data : fetchAll<ZeltoMediaItemInternal>(
             ctx, "ZeltoMediaItemInternal",
             ns::Predicate::predicateWithFormat("(legalLyricsWebArchive != nil) AND (legalLyricsWebArchive != %@)",
                                                {std::string()})))
        if (auto item = data->item(); alive(item) && !item->legalLyricsWebArchive().empty()) withPages.push_back(item);
    sortItemsByDisplayTitle(withPages);
    for (auto& item : withPages) {
        std::string page = item->legalLyricsWebArchive();
        if (kept.erase(page) == 0) item->setLegalLyricsWebArchive("");
    }
    // A page left behind is swept again at the next pass.
    for (auto& name : kept) (void)fm.removeItemAtPath(ns::strings::appendingPathComponent(dir, name));
}

void ZeltoMediaEngine::removeEmptyArtistsAndAlbums(const ns::Ref<cd::ManagedObjectContext>& ctx) {
    if (!ctx) return;
    // Emptiness only: the members are not sorted as their lists would be.
    auto hasItems = [](const auto& grouping) {
        for (auto& internal : grouping->internalItems())
            if (internal->item()) return true;
        return false;
    };
    for (auto& album : albums(ctx))
        if (alive(album) && !hasItems(album)) album->remove();
    for (auto& artist : artists(ctx))
        if (alive(artist) && artist->albumsUnsorted().empty()) artist->remove();
    for (auto& singer : singers(ctx))
        if (alive(singer) && !hasItems(singer)) singer->remove(false);
    ctx->save();
}

void ZeltoMediaEngine::removeEmptyArtistsAndAlbums() { removeEmptyArtistsAndAlbums(managedObjectContext()); }

void ZeltoMediaEngine::removeGhostFolders() { removeGhostFolders(managedObjectContext()); }

void ZeltoMediaEngine::removeGhostFolders(const ns::Ref<cd::ManagedObjectContext>& ctx) {
    if (!ctx) return;
    // Rows of one directory: their full paths equal after NFC normalization.
    auto rows = fetchAll<ZeltoMediaFolder>(ctx, "ZeltoMediaFolder", ns::Predicate::predicateWithFormat("TRUEPREDICATE"));
    std::set<std::string> seen, duplicates;
    std::map<std::string, std::string> diskPath;
    for (auto& row : rows) {
        if (!alive(row)) continue;
        std::string full = row->fullPath();
        if (full.empty()) continue;
        if (isDirectory(full)) {
            std::string key = ZeltoMediaUtils::normalized(full);
            if (!seen.insert(key).second) duplicates.insert(key);
            diskPath.emplace(key, full);
        } else {
            row->remove();
        }
    }
    if (duplicates.empty()) return;
    for (auto& row : rows)
        if (alive(row) && duplicates.count(ZeltoMediaUtils::normalized(row->fullPath())))
            row->_internalRemoveWithItemsButNotFiles();
    for (auto& key : duplicates) addItemsAtFolderPath(diskPath[key]);
}
