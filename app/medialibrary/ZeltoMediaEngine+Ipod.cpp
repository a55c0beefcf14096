// The device's music library in the media library: its songs as items, the
// change test from the stamps that the end of a complete update writes, and the
// offer to update when it changed.
#include <map>

#include "core/widgets/ZeltoMediaAlertView.h"
#include "coredata/FetchRequest.h"
#include "foundation/Assert.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Predicate.h"
#include "foundation/RunLoop.h"
#include "foundation/SortDescriptor.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "media/MediaLibrary.h"
#include "media/MediaPropertyPredicate.h"
#include "media/MediaQuery.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaEngineAddItemOperation.h"
#include "medialibrary/ZeltoMediaEngineRemoveItemOperation.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "system/SystemInfo.h"

namespace {

// Set when the user puts the offer off with the Later button; while it is set, chekIpodChanges
// shows no more offers.
constexpr const char* kAlertShownKey = "ZeltoMediaIpodChangedAlertShown";
// The mark of a music-library item. addMediaItem stores the song's asset URL as the relative path,
// and ipodItems finds those items again by this beginning, so the two must stay in step.
constexpr const char* kIpodPrefix = "ipod-library://";

// Runs the main run loop once with a timeout of 0, so it handles what is already waiting and comes
// straight back. The update calls it between songs so that a large library doesn't hold up the
// main thread. Other main-thread code may run inside this call, so what was read before it can be
// out of date after it.
void yieldOnce() { ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0, true); }

std::vector<ns::Ref<av::MediaItem>> musicSongs() {
    auto query = ns::make<av::MediaQuery>();
    // The media type filter keeps everything but music out of both the items and the count.
    query->addFilterPredicate(av::MediaPropertyPredicate::predicateWithValue(
        ns::Value(static_cast<std::int64_t>(av::MediaTypeMusic)), av::MediaItemPropertyMediaType));
    return query->items();
}

// The URL is the key that ties a song to its item. A null song and a song without an asset URL
// both give an empty text, which callers take as "cannot be added".
std::string assetURLText(const ns::Ref<av::MediaItem>& song) {
    auto url = song ? song->valueForProperty(av::MediaItemPropertyAssetURL).as<ns::URL>() : nullptr;
    return url ? url->absoluteString() : "";
}

// The stamp's value; null when missing or unreadable.
ns::Value readStamp(const std::string& path) {
    auto& fm = ns::FileManager::defaultManager();
    if (!fm.fileExistsAtPath(path)) return {};
    auto data = fm.contentsAtPath(path);
    if (!data) return {};
    ns::Error error;
    return ns::KeyedUnarchiver::unarchiveObject(*data, &error);
}

void removeIfExists(const std::string& path) {
    auto& fm = ns::FileManager::defaultManager();
    if (fm.fileExistsAtPath(path)) fm.removeItemAtPath(path);
}

// A null context or a failed fetch gives an empty list, the same answer as a library without such
// items.
std::vector<ns::Ref<ZeltoMediaItem>> ipodItems(const ns::Ref<cd::ManagedObjectContext>& ctx) {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    if (!ctx) return out;
    auto request = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaItem");
    request->setPredicate(ns::Predicate::predicateWithFormat(
        "%K beginswith %@", {ZeltoMediaItem::relativePathPropertyName(), kIpodPrefix}));
    request->setSortDescriptors({ns::SortDescriptor(ZeltoMediaItem::titlePropertyName(), true)});
    auto found = ctx->executeFetchRequest(request);
    if (!found) return out;
    for (auto& o : *found)
        if (auto item = std::dynamic_pointer_cast<ZeltoMediaItem>(o)) out.push_back(item);
    return out;
}

} // namespace

// Runs the whole query again on each call. Songs without an asset URL are counted too; the stamp
// is made with this same call, so the two numbers stay comparable.
std::uint32_t ZeltoMediaEngine::iPodLibraryFilesCount() { return static_cast<std::uint32_t>(musicSongs().size()); }

// Tests the count first, when asked to, and then the date. A missing stamp counts as a change, so
// the first update after the library is switched on goes through. A stamp of the wrong kind is
// also deleted.
bool ZeltoMediaEngine::_ipodLibraryHasChanges(bool considerCount) {
    if (!supportsIpodLibrary() || !includeItemsFromIpodLibrary_) return false;
    // Either stamp differing from the library's state means it changed.
    if (considerCount) {
        std::string countPath = mediaLibraryMoficicationCountURL();
        ns::Value count = readStamp(countPath);
        if (!count.isInteger()) {
            removeIfExists(countPath);
            return true;
        }
        // A stored 0 counts as changed whatever the library holds. The cast makes a negative stamp
        // huge, so it can't match a real count: -1 becomes 18446744073709551615.
        if (count.asInt() == 0 || static_cast<std::uint64_t>(count.asInt()) != iPodLibraryFilesCount()) return true;
    }
    std::string datePath = mediaLibraryMoficicationDateURL();
    ns::Value date = readStamp(datePath);
    if (date.isNull()) return true;
    if (!date.isDate()) {
        removeIfExists(datePath);
        return true;
    }
    auto now = av::MediaLibrary::defaultMediaLibrary()->lastModifiedDate();
    // The dates must be equal, so a library date older than the stamp is a change as well, and so
    // is a library that gives no date.
    return !now || !(date.asDate() == *now);
}

bool ZeltoMediaEngine::ipodLibraryHasChanges() { return _ipodLibraryHasChanges(true); }

void ZeltoMediaEngine::writeIpodStamps() {
    if (!supportsIpodLibrary() || !includeItemsFromIpodLibrary_) return;
    auto date = av::MediaLibrary::defaultMediaLibrary()->lastModifiedDate();
    // Without a library date neither stamp is touched.
    if (!date) return;
    ns::Error error;
    // The date goes first; if it can't be written, the || skips the count, and one log line covers
    // either failure.
    if (!ns::KeyedArchiver::archiveRootObject(ns::Value(*date), mediaLibraryMoficicationDateURL(), &error) ||
        !ns::KeyedArchiver::archiveRootObject(ns::Value(static_cast<std::int64_t>(iPodLibraryFilesCount())),
                                              mediaLibraryMoficicationCountURL(), &error))
        ns::log("ZeltoMediaEngine: cannot write the music-library stamps: {}", error.localizedDescription());
}

// Brings the stored items in line with the device's songs by queueing remove and add operations on
// the main queue; the comparison itself changes no item.
void ZeltoMediaEngine::updateMediaItemsFromIpodInContext(const ns::Ref<cd::ManagedObjectContext>& ctx) {
    if (!supportsIpodLibrary() || !ctx) return;
    auto self = this->self<ZeltoMediaEngine>();
    if (!includeItemsFromIpodLibrary_) {
        // With the music library switched off its items go, and the stamps with them, so that
        // switching it on again is seen as a change.
        removeIfExists(mediaLibraryMoficicationDateURL());
        removeIfExists(mediaLibraryMoficicationCountURL());
        for (auto& item : ipodItems(ctx)) {
            addMainQueueOperation(ns::make<ZeltoMediaEngineRemoveItemOperation>(self, item));
            yieldOnce();
        }
        return;
    }
    // ignoreIpodItemsCount_ leaves only the date to decide.
    if (!_ipodLibraryHasChanges(!ignoreIpodItemsCount_)) return;
    std::map<std::string, ns::Ref<ZeltoMediaItem>> library;
    for (auto& item : ipodItems(ctx)) library[item->relativePath()] = item;
    std::map<std::string, ns::Ref<av::MediaItem>> songs;
    std::vector<std::string> order;
    for (auto& song : musicSongs()) {
        yieldOnce();
        std::string url = assetURLText(song);
        if (url.empty()) {
            ns::log("Failed to scan iPod item: {} (URL = {})", song->description(),
                    song->valueForProperty(av::MediaItemPropertyAssetURL).asString());
            continue;
        }
        // Two songs with one URL count once, and the first wins. The order list keeps the query's
        // order, which the map, sorted by URL, would lose.
        if (songs.emplace(url, song).second) order.push_back(url);
    }
    std::vector<ns::Ref<av::MediaItem>> fresh;
    for (auto& url : order) {
        yieldOnce();
        auto it = library.find(url);
        // A match is struck from the map, so what remains there has no song any more. With items A
        // and B and songs B and C, B is struck, A is removed and C is added.
        if (it != library.end()) library.erase(it);
        else fresh.push_back(songs[url]);
    }
    for (auto& [url, item] : library) {
        yieldOnce();
        addMainQueueOperation(ns::make<ZeltoMediaEngineRemoveItemOperation>(self, item));
    }
    for (auto& song : fresh) {
        yieldOnce();
        // The URL was there on the first pass, but the run loop has run since, so it is read
        // again.
        if (assetURLText(song).empty()) continue;
        auto op = ns::make<ZeltoMediaEngineAddItemOperation>(self);
        op->setMediaItem(song);
        addMainQueueOperation(op);
    }
}

void ZeltoMediaEngine::addMediaItem(const ns::Ref<av::MediaItem>& song, const ns::Ref<cd::ManagedObjectContext>& ctx) {
    std::string url = assetURLText(song);
    if (url.empty() || !ctx) return;
    auto item = ZeltoMediaItem::insertNewItem(ctx);
    if (!item) return;
    item->beginUpdate();
    item->setRating(0);
    item->setLowerCaseExtension("");
    item->setRelativePath(url);
    item->setRelativeFolder("");
    item->setAddedDate(ns::Date::now());
    item->setType(ZeltoMediaItem::kAudio);
    item->syncFromMediaItem(song);
    // The date in place after the sync is held back while endUpdate runs and set again afterwards,
    // so a date that endUpdate might leave there doesn't last.
    auto date = item->modificationDate();
    item->setModificationDate(std::nullopt);
    item->endUpdate();
    item->setModificationDate(date);
    item->setCompleted(true);
    ctx->save();
}

void ZeltoMediaEngine::chekIpodChanges() {
    // The scan test comes first, as the change test may query the whole music library.
    if (isScanning() || !ipodLibraryHasChanges()) return;
    auto defaults = ns::UserDefaults::standardUserDefaults();
    if (defaults->boolForKey(kAlertShownKey)) return;
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    ZeltoMediaAlertView::showSingleAlertWithIdentifier(
        "ZeltoMediaIpodChangedAlert", ns::localized("iPod library have changed", "ZeltoMedia"),
        ns::localized("Update it now or you can do it later in the app settings. The process may take a while.",
                      "ZeltoMedia"),
        [weak](ZeltoMediaAlertView& alert, std::uint32_t index) {
            if (static_cast<int>(index) == alert.cancelButtonIndex()) {
                ns::UserDefaults::standardUserDefaults()->setBool(true, kAlertShownKey);
                return;
            }
            // The alert can outlive the engine, hence the weak reference. Choosing Update leaves
            // the shown key alone, so a later change can bring the offer back.
            if (auto e = weak.lock()) e->updateLibrary();
        },
        ns::localized("Later", "ZeltoMedia"), {ns::localized("Update", "ZeltoMedia")});
}

std::string ZeltoMediaEngine::getSysInfoByName(const char* name) {
    return name ? sys::SystemInfo::stringForName(name) : std::string();
}

std::string ZeltoMediaEngine::platform() { return getSysInfoByName("hw.machine"); }

bool ZeltoMediaEngine::is3GSOrLower() {
    // Matched as whole names, so a model not listed here, such as "iPhone3,1", gives false, and so
    // does an empty name.
    static const char* const kOldest[] = {"iPhone1,1", "iPhone1,2", "iPhone2,1", "iPod1,1",
                                          "iPod2,1",   "iPod2,2",   "iPod3,1"};
    std::string p = platform();
    for (auto* name : kOldest)
        if (p == name) return true;
    return false;
}
