#include "medialibrary/ZeltoMediaPlaylist.h"

#include <algorithm>

#include "coredata/ManagedObjectContext.h"
#include "core/BPUtils.h"
#include "foundation/Assert.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFetch.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylistItem.h"

namespace {

using P = ns::Predicate;
using Items = std::vector<ns::Ref<ZeltoMediaItem>>;
using Entries = std::vector<ns::Ref<ZeltoMediaPlaylistItem>>;

// Empty without a context or when the fetch failed.
template <class T>
std::vector<ns::Ref<T>> fetch(const ns::Ref<cd::ManagedObjectContext>& ctx, const std::string& entity,
                              ns::Ref<P> predicate, std::vector<ns::SortDescriptor> sorts = {},
                              std::size_t limit = 0) {
    return zeltoMediaFetch<T>(ctx, entity, std::move(predicate), std::move(sorts), limit)
        .value_or(std::vector<ns::Ref<T>>{});
}

ns::Value number(std::uint32_t n) { return ns::Value(static_cast<std::int64_t>(n)); }

struct SmartKind {
    const char* type;
    const char* contentType;
    const char* displayName;
};

constexpr SmartKind kSmartKinds[] = {
    {ZeltoMediaPlaylistTypeTopPlayed, ZeltoMediaPlaylistContentAudio, "Top 25 Most Played"},
    {ZeltoMediaPlaylistTypeTopRated, ZeltoMediaPlaylistContentAudio, "My Top Rated"},
    {ZeltoMediaPlaylistTypeRecentlyPlayed, ZeltoMediaPlaylistContentAudio, "Recently Played"},
    {ZeltoMediaPlaylistTypeRecentlyAdded, ZeltoMediaPlaylistContentAudio, "Recently Added"},
    {ZeltoMediaPlaylistTypeTopPlayedVideos, ZeltoMediaPlaylistContentVideo, "Top 25 Most Played Videos"},
    {ZeltoMediaPlaylistTypeTopRatedVideos, ZeltoMediaPlaylistContentVideo, "My Top Rated Videos"},
    {ZeltoMediaPlaylistTypeRecentlyPlayedVideos, ZeltoMediaPlaylistContentVideo, "Recently Played Videos"},
    {ZeltoMediaPlaylistTypeRecentlyAddedVideos, ZeltoMediaPlaylistContentVideo, "Recently Added Videos"},
};

const SmartKind* smartKind(const std::string& type) {
    for (auto& k : kSmartKinds)
        if (type == k.type) return &k;
    return nullptr;
}

Items itemsOfEntries(const Entries& entries) {
    Items out;
    out.reserve(entries.size());
    for (auto& e : entries)
        if (auto item = e->item()) out.push_back(std::move(item));
    return out;
}

// An old identifier names a file in the archive folder; anything that would
// reach elsewhere is not deleted.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

void ZeltoMediaPlaylist::registerClass() {
    cd::ManagedObject::registerSubclass<ZeltoMediaPlaylist>("ZeltoMediaPlaylist");
}

std::string ZeltoMediaPlaylist::oldPlaylistsFolder(const std::string& contentType) {
    std::string root = ns::strings::appendingPathComponent(BPUtils::libraryFolder(), "Playlists");
    if (contentType == ZeltoMediaPlaylistContentAudio) return ns::strings::appendingPathComponent(root, "PlayLists");
    if (contentType == ZeltoMediaPlaylistContentVideo)
        return ns::strings::appendingPathComponent(root, "VideoPlayLists");
    return {};
}

std::string ZeltoMediaPlaylist::normalizedTitle() const {
    if (auto k = smartKind(type())) return ns::localized(k->displayName, "ZeltoMedia");
    return title();
}

int ZeltoMediaPlaylist::localizedTitleCompare(const ZeltoMediaPlaylist& other) const {
    return ns::strings::localizedCaseInsensitiveCompare(normalizedTitle(), other.normalizedTitle());
}

Entries ZeltoMediaPlaylist::bridgeItems() const {
    ns::assertMainThread();
    auto ctx = managedObjectContext();
    if (!ctx || isDeleted() || isSmart()) return {};
    auto me = const_cast<ZeltoMediaPlaylist*>(this)->self<ZeltoMediaPlaylist>();
    return fetch<ZeltoMediaPlaylistItem>(ctx, "ZeltoMediaPlaylistItem",
                                         P::predicateWithFormat("playlist == %@", {ns::Value(me)}),
                                         {ns::SortDescriptor("order", true)});
}

Items ZeltoMediaPlaylist::items() const {
    ns::assertMainThread();
    auto ctx = managedObjectContext();
    if (!ctx || isDeleted()) return {};
    std::string t = type();
    if (t == ZeltoMediaPlaylistTypeStandard) return itemsOfEntries(bridgeItems());
    auto kind = smartKind(t);
    if (!kind) return {};
    std::string content = kind->contentType;
    std::string typeKey = ZeltoMediaItem::typePropertyName();
    // The filters run in the store, so only the kept rows are read.
    if (t == ZeltoMediaPlaylistTypeTopPlayed || t == ZeltoMediaPlaylistTypeTopPlayedVideos) {
        return fetch<ZeltoMediaItem>(
            ctx, "ZeltoMediaItem",
            P::predicateWithFormat("(%K == %@) AND (%K != 0)", {typeKey, content, ZeltoMediaItem::playsCountPropertyName()}),
            {ns::SortDescriptor(ZeltoMediaItem::playsCountPropertyName(), false)}, kTopCount);
    }
    if (t == ZeltoMediaPlaylistTypeTopRated || t == ZeltoMediaPlaylistTypeTopRatedVideos) {
        return fetch<ZeltoMediaItem>(ctx, "ZeltoMediaItem",
                                     P::predicateWithFormat("(%K == %@) AND (%K >= %@)",
                                                            {typeKey, content, ZeltoMediaItem::ratingPropertyName(),
                                                             ns::Value(kTopRatedMinimum)}),
                                     {ns::SortDescriptor(ZeltoMediaItem::ratingPropertyName(), false)}, kTopCount);
    }
    if (t == ZeltoMediaPlaylistTypeRecentlyPlayed || t == ZeltoMediaPlaylistTypeRecentlyPlayedVideos) {
        return fetch<ZeltoMediaItem>(
            ctx, "ZeltoMediaItem",
            P::predicateWithFormat("(%K == %@) AND (%K != nil)", {typeKey, content, ZeltoMediaItem::playDatePropertyName()}),
            {ns::SortDescriptor(ZeltoMediaItem::playDatePropertyName(), false)}, kRecentCount);
    }
    // Recently added: the audio list leaves out the songs of the device's music library.
    auto predicate = t == ZeltoMediaPlaylistTypeRecentlyAdded
                         ? P::predicateWithFormat("(%K == %@) AND ( NOT (%K beginswith 'ipod-library://') )",
                                                  {typeKey, content, ZeltoMediaItem::relativePathPropertyName()})
                         : P::predicateWithFormat("%K == %@", {typeKey, content});
    return fetch<ZeltoMediaItem>(ctx, "ZeltoMediaItem", predicate,
                                 {ns::SortDescriptor(ZeltoMediaItem::addedDatePropertyName(), false)}, kRecentCount);
}

void ZeltoMediaPlaylist::postChange(const ns::Value& userInfo) {
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlaylistDidChangeNotification,
                                                 ns::Value(self<ZeltoMediaPlaylist>()), userInfo);
}

Entries ZeltoMediaPlaylist::fetchEntries(const ns::Ref<ZeltoMediaItem>& item) const {
    auto me = const_cast<ZeltoMediaPlaylist*>(this)->self<ZeltoMediaPlaylist>();
    return fetch<ZeltoMediaPlaylistItem>(
        managedObjectContext(), "ZeltoMediaPlaylistItem",
        item ? P::predicateWithFormat("(playlist == %@) AND (item == %@)", {ns::Value(me), ns::Value(item)})
             : P::predicateWithFormat("playlist == %@", {ns::Value(me)}));
}

void ZeltoMediaPlaylist::addItems(const Items& newItems) {
    auto ctx = managedObjectContext();
    ns::Value::Array added;
    if (ctx && !isDeleted()) {
        // Past both the count and the largest order, so that a gap left by a
        // removal is never reused.
        std::uint32_t order = static_cast<std::uint32_t>(items().size());
        for (auto& e : bridgeItems()) order = std::max(order, e->order());
        ++order;
        auto me = self<ZeltoMediaPlaylist>();
        for (auto& item : newItems) {
            if (!item || item->isDeleted() || item->isItemLocatedInSystemFolder()) continue;
            auto entry = ctx->insertNewObject<ZeltoMediaPlaylistItem>("ZeltoMediaPlaylistItem");
            if (!entry) break;
            entry->setPlaylist(me);
            entry->setItem(item);
            entry->setOrder(order++);
            added.push_back(ns::Value(item));
        }
    }
    postChange(ns::Value::dict({{ZeltoMediaPlaylistChangeTypeKey, ZeltoMediaPlaylistChangeDidAddItemsValue},
                                      {ZeltoMediaPlaylistTargetItemKey, ns::Value(std::move(added))}}));
}

void ZeltoMediaPlaylist::removePlaylistItem(const ns::Ref<ZeltoMediaPlaylistItem>& entry) {
    ns::assertMainThread();
    if (!entry || entry->isDeleted() || !entry->managedObjectContext()) return;
    auto entries = bridgeItems();
    auto it = std::find(entries.begin(), entries.end(), entry);
    // Another playlist's entry is not this one's to delete.
    if (it == entries.end()) return;
    auto index = static_cast<std::uint32_t>(it - entries.begin());
    auto ctx = managedObjectContext();
    ctx->deleteObject(entry);
    ctx->save();
    postChange(ns::Value::dict({{ZeltoMediaPlaylistChangeTypeKey, ZeltoMediaPlaylistChangeDidRemoveItemsValue},
                                      {ZeltoMediaPlaylistTargetItemKey, number(index)}}));
}

void ZeltoMediaPlaylist::removeItem(const ns::Ref<ZeltoMediaItem>& item) {
    ns::assertMainThread();
    auto ctx = managedObjectContext();
    if (!item || item->isDeleted() || !item->managedObjectContext() || !ctx) return;
    auto entries = fetchEntries(item);
    if (entries.empty()) return;
    for (auto& e : entries) {
        ctx->deleteObject(e);
        ctx->save();
    }
    postChange(ns::Value::dict({{ZeltoMediaPlaylistChangeTypeKey, ZeltoMediaPlaylistChangeDidRemoveItemsValue},
                                      {ZeltoMediaPlaylistTargetItemKey, ns::Value(item)}}));
}

void ZeltoMediaPlaylist::moveItemAtIndex(std::uint32_t from, std::uint32_t to) {
    auto entries = bridgeItems();
    if (from >= entries.size() || to >= entries.size()) return;
    auto moved = entries[from];
    entries.erase(entries.begin() + from);
    entries.insert(entries.begin() + to, moved);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->order() != i) entries[i]->setOrder(static_cast<std::uint32_t>(i));
    postChange(ns::Value::dict({{ZeltoMediaPlaylistChangeTypeKey, ZeltoMediaPlaylistChangeOrderDidChangeValue},
                                      {ZeltoMediaPlaylistChangeOrderFromKey, number(from)},
                                      {ZeltoMediaPlaylistChangeOrderToKey, number(to)}}));
}

void ZeltoMediaPlaylist::clear() {
    ns::assertMainThread();
    auto ctx = managedObjectContext();
    if (!ctx || isDeleted()) return;
    for (auto& e : fetchEntries(nullptr)) ctx->deleteObject(e);
    postChange({});
}

void ZeltoMediaPlaylist::turnOff() {
    if (!isSmart()) return;
    auto engine = ZeltoMediaEngine::sharedEngine();
    std::string t = type();
    if (t == ZeltoMediaPlaylistTypeTopPlayed) engine->setEnableTopMostPlayedPlaylists(false);
    else if (t == ZeltoMediaPlaylistTypeTopRated) engine->setEnableTopMostRatedPlaylists(false);
    else if (t == ZeltoMediaPlaylistTypeRecentlyPlayed) engine->setEnableRecentlyPlayedPlaylists(false);
    else if (t == ZeltoMediaPlaylistTypeRecentlyAdded) engine->setEnableRecentlyAddedPlaylists(false);
}

void ZeltoMediaPlaylist::remove() {
    if (wasDeleted_ || isBeingDeleted_ || isDeleted()) return;
    auto keep = self<ZeltoMediaPlaylist>();
    wasDeleted_ = isBeingDeleted_ = true;
    std::string old = oldID();
    std::string folder = oldPlaylistsFolder(contentType());
    if (!old.empty() && !folder.empty() && isPlainFileName(old)) {
        // Otherwise the next import would bring the playlist back.
        std::string file = ns::strings::appendingPathComponent(folder, old + ".playlist");
        auto& fm = ns::FileManager::defaultManager();
        ns::Error error;
        if (fm.fileExistsAtPath(file) && !fm.removeItemAtPath(file, &error))
            ns::log("ZeltoMediaPlaylist: cannot remove {}: {}", file, error.description());
    }
    if (auto ctx = managedObjectContext()) {
        ctx->deleteObject(keep);
        ctx->save();
    }
    isBeingDeleted_ = false;
    auto engine = ZeltoMediaEngine::sharedEngine();
    ZeltoMediaEngine::postSingleNotificationWithName(ZeltoMediaEnginePlaylistsListDidChangeNotification,
                                                     ns::Value(engine));
}
