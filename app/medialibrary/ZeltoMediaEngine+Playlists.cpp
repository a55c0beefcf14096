/*
 * Fetches, creates and imports playlists for the media engine. The list getters differ only in
 * their predicate: they go through list or smartList, which give nothing while the main thread
 * must wait for the scanner and otherwise fetch from the engine's context and sort in memory. New
 * standard playlists come from emptyPlaylist, which saves at once, and the import builds on it.
 * The smart playlists are instead inserted without a save. Creation and import look things up in
 * the context they are handed, while emptyPlaylist inserts into the engine's, so the import needs
 * the two to be the same.
 */
#include "medialibrary/ZeltoMediaEngine+Playlists.h"

#include <algorithm>

#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoAudioPlaylist.h"
#include "medialibrary/ZeltoMediaFetch.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"

namespace {

using P = ns::Predicate;
using Playlists = ZeltoMediaEnginePlaylists::Playlists;

// Null when the fetch failed (logged).
std::optional<Playlists> fetchPlaylists(const ns::Ref<cd::ManagedObjectContext>& ctx, ns::Ref<P> predicate,
                                        std::vector<ns::SortDescriptor> sorts = {}) {
    return zeltoMediaFetch<ZeltoMediaPlaylist>(ctx, "ZeltoMediaPlaylist", std::move(predicate), std::move(sorts));
}

// Works on its own copy. Titles that differ only in case, such as "Rock" and "rock", compare equal
// and keep the order the fetch gave them.
Playlists sorted(Playlists v) {
    std::stable_sort(v.begin(), v.end(), [](const ns::Ref<ZeltoMediaPlaylist>& a, const ns::Ref<ZeltoMediaPlaylist>& b) {
        return ns::strings::caseInsensitiveCompare(a->normalizedTitle(), b->normalizedTitle()) < 0;
    });
    return v;
}

Playlists list(ZeltoMediaEngine& engine, ns::Ref<P> predicate) {
    if (engine.mainThreadMustWaitForScanner()) return {};
    // A failed fetch becomes an empty list here, so the screens can't tell it from a library
    // without playlists.
    return sorted(fetchPlaylists(engine.managedObjectContext(), std::move(predicate)).value_or(Playlists{}));
}

Playlists smartList(ZeltoMediaEngine& engine, const char* contentType) {
    if (engine.mainThreadMustWaitForScanner()) return {};
    auto all = fetchPlaylists(engine.managedObjectContext(),
                              P::predicateWithFormat("!(type == 'standard') AND (contentType == %@)", {contentType}))
                   .value_or(Playlists{});
    // The switches live in the engine and not in the store, so the kinds that are off are taken
    // out after the fetch. Their playlists stay stored and show again once switched on.
    std::erase_if(all, [&](const ns::Ref<ZeltoMediaPlaylist>& p) {
        return !ZeltoMediaEnginePlaylists::isSmartTypeEnabled(engine, p->type());
    });
    return sorted(std::move(all));
}

// The kinds that createSmartPlaylistsIfNeeded makes when missing. A kind added here also needs its
// line in isSmartTypeEnabled, or it counts as switched on at all times.
constexpr const char* kAudioKinds[] = {ZeltoMediaPlaylistTypeRecentlyAdded, ZeltoMediaPlaylistTypeRecentlyPlayed,
                                       ZeltoMediaPlaylistTypeTopPlayed, ZeltoMediaPlaylistTypeTopRated};
constexpr const char* kVideoKinds[] = {ZeltoMediaPlaylistTypeRecentlyAddedVideos,
                                       ZeltoMediaPlaylistTypeRecentlyPlayedVideos,
                                       ZeltoMediaPlaylistTypeTopPlayedVideos, ZeltoMediaPlaylistTypeTopRatedVideos};

// Observers hear of the change on a later turn of the main queue, after the caller has finished
// its work in the context. The weak reference lets the engine go in the meantime, and then nothing
// is posted.
void postListChangedLater(ZeltoMediaEngine& engine) {
    ns::Weak<ZeltoMediaEngine> weak = engine.self<ZeltoMediaEngine>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        if (auto e = weak.lock())
            ns::NotificationCenter::defaultCenter().post(ZeltoMediaEnginePlaylistsListDidChangeNotification,
                                                         ns::Value(e));
    });
}

// The file name without its extension becomes the oldID, the mark that a file has been imported:
// "12.playlist" gives "12". The content type is part of the lookup, so both folders may hold a
// file of the same name.
void importFolder(ZeltoMediaEngine& engine, const ns::Ref<cd::ManagedObjectContext>& ctx, const char* contentType) {
    std::string folder = ZeltoMediaPlaylist::oldPlaylistsFolder(contentType);
    auto& fm = ns::FileManager::defaultManager();
    auto names = fm.contentsOfDirectoryAtPath(folder);
    // A directory listing has no promised order; sorting makes the import run in the same order
    // each time.
    std::sort(names.begin(), names.end());
    for (auto& name : names) {
        if (!ns::strings::hasSuffix(name, ".playlist")) continue;
        std::string oldID = ns::strings::deletingPathExtension(name);
        ns::Error error;
        auto root = ns::KeyedUnarchiver::unarchiveObjectWithFile(ns::strings::appendingPathComponent(folder, name),
                                                                 &error);
        auto archive = root.as<ZeltoAudioPlaylist>();
        // A file that can't be read, or that holds some other object, is passed over and the rest
        // go on.
        if (!archive) continue;
        auto existing = fetchPlaylists(
            ctx, P::predicateWithFormat("(type == 'standard') AND (contentType == %@) AND (oldID == %@)",
                                        {contentType, oldID}));
        // A failed fetch skips the file too: without knowing whether it was imported before,
        // making a playlist could double it. The file can be tried again at the next import.
        if (!existing || !existing->empty()) continue;
        auto playlist = ZeltoMediaEnginePlaylists::emptyPlaylist(engine);
        // Ends the whole folder, since a missing store or a failed save would most likely stop the
        // next file as well.
        if (!playlist) return;
        playlist->setType(ZeltoMediaPlaylistTypeStandard);
        playlist->setContentType(contentType);
        playlist->setTitle(archive->title());
        // emptyPlaylist has already saved, so the fields and items set from here on wait for a
        // later save.
        playlist->setOldID(oldID);
        for (auto& path : archive->files())
            if (auto item = engine.itemForPath(path)) playlist->addItems({item});
    }
}

} // namespace

Playlists ZeltoMediaEnginePlaylists::playlists(ZeltoMediaEngine& engine) {
    return list(engine, P::predicateWithValue(true));
}

Playlists ZeltoMediaEnginePlaylists::standardPlaylists(ZeltoMediaEngine& engine) {
    return list(engine, P::predicateWithFormat("type == 'standard'"));
}

Playlists ZeltoMediaEnginePlaylists::audioPlaylists(ZeltoMediaEngine& engine) {
    return list(engine, P::predicateWithFormat("contentType == %@", {ZeltoMediaPlaylistContentAudio}));
}

Playlists ZeltoMediaEnginePlaylists::videoPlaylists(ZeltoMediaEngine& engine) {
    return list(engine, P::predicateWithFormat("contentType == %@", {ZeltoMediaPlaylistContentVideo}));
}

Playlists ZeltoMediaEnginePlaylists::mixedPlaylists(ZeltoMediaEngine& engine) {
    return list(engine, P::predicateWithFormat("contentType == %@", {ZeltoMediaPlaylistContentMixed}));
}

Playlists ZeltoMediaEnginePlaylists::smartAudioPlaylists(ZeltoMediaEngine& engine) {
    return smartList(engine, ZeltoMediaPlaylistContentAudio);
}

Playlists ZeltoMediaEnginePlaylists::smartVideoPlaylists(ZeltoMediaEngine& engine) {
    return smartList(engine, ZeltoMediaPlaylistContentVideo);
}

bool ZeltoMediaEnginePlaylists::isSmartTypeEnabled(const ZeltoMediaEngine& engine, const std::string& type) {
    // The audio and the video form of a kind share one switch.
    if (type == ZeltoMediaPlaylistTypeTopPlayed || type == ZeltoMediaPlaylistTypeTopPlayedVideos)
        return engine.enableTopMostPlayedPlaylists();
    if (type == ZeltoMediaPlaylistTypeTopRated || type == ZeltoMediaPlaylistTypeTopRatedVideos)
        return engine.enableTopMostRatedPlaylists();
    if (type == ZeltoMediaPlaylistTypeRecentlyPlayed || type == ZeltoMediaPlaylistTypeRecentlyPlayedVideos)
        return engine.enableRecentlyPlayedPlaylists();
    if (type == ZeltoMediaPlaylistTypeRecentlyAdded || type == ZeltoMediaPlaylistTypeRecentlyAddedVideos)
        return engine.enableRecentlyAddedPlaylists();
    return true;
}

ns::Ref<ZeltoMediaPlaylist> ZeltoMediaEnginePlaylists::emptyPlaylist(ZeltoMediaEngine& engine, ns::Error* error) {
    // In this case null comes back with the error left untouched, so a caller can't rely on the
    // error being filled in.
    if (engine.mainThreadMustWaitForScanner()) return nullptr;
    auto ctx = engine.managedObjectContext();
    if (!ctx) {
        // The store's own reason is passed on when there is one, the general text only when it is
        // empty.
        ns::setError(error, ns::Error(ns::CocoaErrorDomain, ns::FileReadUnknownError,
                                      engine.storeUnavailableReason().empty() ? std::string("The library is not available.")
                                                                              : engine.storeUnavailableReason()));
        return nullptr;
    }
    auto playlist = ctx->insertNewObject<ZeltoMediaPlaylist>("ZeltoMediaPlaylist");
    if (!playlist) return nullptr;
    // The type is set before the save, so the stored row is already found by the standard queries.
    playlist->setType(ZeltoMediaPlaylistTypeStandard);
    ns::Error saveError;
    if (!ctx->save(&saveError)) {
        // Not stored, so not made: the playlist goes rather than vanish at the next launch.
        ns::log("ZeltoMediaEngine: cannot save a new playlist: {}", saveError.description());
        ctx->deleteObject(playlist);
        // Carries out the deletion now instead of at the end of the run-loop turn, so the context
        // no longer holds the playlist when the caller gets null.
        ctx->processPendingChanges();
        ns::setError(error, saveError);
        return nullptr;
    }
    ZeltoMediaEngine::postSingleNotificationWithName(ZeltoMediaEnginePlaylistsListDidChangeNotification,
                                                     ns::Value(engine.self<ZeltoMediaEngine>()));
    return playlist;
}

ns::Ref<ZeltoMediaPlaylist> ZeltoMediaEnginePlaylists::playlistWithType(ZeltoMediaEngine&, const std::string& type,
                                                                       const ns::Ref<cd::ManagedObjectContext>& context) {
    // Fetched without a sort, so when a type is doubled, which of them is last is up to the store.
    // A failed fetch gives null, just like a type without a playlist.
    auto found = fetchPlaylists(context, P::predicateWithFormat("type == %@", {type}));
    if (!found || found->empty()) return nullptr;
    return found->back();
}

void ZeltoMediaEnginePlaylists::createSmartPlaylistsIfNeeded(ZeltoMediaEngine& engine,
                                                             const ns::Ref<cd::ManagedObjectContext>& context) {
    if (!context) return;
    // Each kind is looked for by itself: a count of four says nothing when one
    // kind is doubled and another missing.
    bool changed = false;
    for (auto* type : kAudioKinds) {
        // One of the kind is enough; an existing playlist is left as it is.
        if (playlistWithType(engine, type, context)) continue;
        auto playlist = context->insertNewObject<ZeltoMediaPlaylist>("ZeltoMediaPlaylist");
        if (!playlist) return;
        playlist->setType(type);
        playlist->setContentType(ZeltoMediaPlaylistContentAudio);
        changed = true;
    }
    for (auto* type : kVideoKinds) {
        // Every one of them, not only the last; a playlist that cannot be deleted ends the loop.
        while (auto playlist = playlistWithType(engine, type, context)) {
            playlist->remove();
            changed = true;
            // The next lookup would find the same playlist again and the loop would never end.
            // Only this kind is given up; the next one still gets its turn.
            if (!playlist->isDeleted() && playlist->managedObjectContext()) break;
        }
    }
    if (changed) postListChangedLater(engine);
}

void ZeltoMediaEnginePlaylists::importOldPlaylistsIfNeeded(ZeltoMediaEngine& engine,
                                                           const ns::Ref<cd::ManagedObjectContext>& context) {
    if (!context) return;
    // The archives hold objects of this class, so it is registered before the first file is
    // unarchived.
    ZeltoAudioPlaylist::registerClass();
    // Writes what is already pending first, so that it isn't mixed into the saves that
    // emptyPlaylist makes for the imported playlists.
    engine.save();
    importFolder(engine, context, ZeltoMediaPlaylistContentAudio);
    importFolder(engine, context, ZeltoMediaPlaylistContentVideo);
    // Each emptyPlaylist save also takes along the fields of the playlist before it; the last one
    // imported has only this save to store its title, oldID and items.
    engine.save();
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaEnginePlaylists::mostPlayedItemsPerLastDay(ZeltoMediaEngine& engine,
                                                                                         std::uint32_t count) {
    // In Core Data a fetch limit of 0 means no limit, so a count of 0 is answered here without a
    // fetch.
    if (count == 0) return {};
    // The bound is strict, so a single play isn't enough: with plays of 3, 1 and 2 today and a
    // count of 2, the items with 3 and 2 come back in that order. A failed fetch gives an empty
    // list.
    return zeltoMediaFetch<ZeltoMediaItem>(engine.managedObjectContext(), "ZeltoMediaItem",
                                           P::predicateWithFormat("(%K == %@) AND (%K > 1)",
                                                                  {ZeltoMediaItem::typePropertyName(),
                                                                   ZeltoMediaItem::kAudio,
                                                                   "internal.playsCountThisDay_"}),
                                           {ns::SortDescriptor("internal.playsCountThisDay_", false)}, count)
        .value_or(std::vector<ns::Ref<ZeltoMediaItem>>{});
}
