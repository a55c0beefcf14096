// Turning the edited tags into library changes.
#include <algorithm>
#include <set>

#include "foundation/Assert.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "foundation/Perform.h"
#include "foundation/Strings.h"
#include "medialibrary/NSFileManager+ZeltoMediaEngine.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaAlbum+Merging.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist+Merging.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger+Merging.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "tageditor/ZeltoMediaTagEditViewController.h"
#include "uikit/AlertView.h"
#include "uikit/Image.h"

namespace {

using TagDictionary = ZeltoMediaTagEditViewController::TagDictionary;

// Gives null both for a null reference and for an object of another type, so callers can try the
// library types one after another in an if chain.
template <class T> ns::Ref<T> as(const ns::Ref<ns::Object>& o) { return std::dynamic_pointer_cast<T>(o); }

// A missing key and a key holding an empty string both read as empty here. Code that must tell
// them apart, such as the checks on "lyrics", "year" and "filename", asks count() first.
std::string value(const TagDictionary& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? std::string() : it->second.asString();
}

bool isMarker(const TagDictionary& d, const std::string& key) {
    return value(d, key) == ZeltoMediaMultipleValuesMarker;
}

// Turns a field on which the edited objects still disagree into nullopt, so the merge calls
// receive no new value for it. A missing key is not a marker and comes back as an empty string.
std::optional<std::string> unlessMarker(const TagDictionary& d, const std::string& key) {
    if (isMarker(d, key)) return std::nullopt;
    return value(d, key);
}

// The unsigned integer value of a typed number: leading digits, 0 when none.
std::uint32_t unsignedValue(const std::string& s) {
    // Goes through a signed 64-bit value so that both ends can be clamped instead of wrapping:
    // "-5" becomes 0 and "5000000000" becomes 4294967295.
    long long v = ns::strings::longLongValue(s);
    if (v < 0) return 0;
    return v > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// Touches only keys that are present and hold strings, so it never creates an entry and leaves
// image values alone.
void trimKeys(TagDictionary& tags, std::initializer_list<const char*> keys) {
    for (auto k : keys) {
        auto it = tags.find(k);
        if (it != tags.end() && it->second.isString())
            it->second = ns::strings::trimmingWhitespaceAndNewlines(it->second.asString());
    }
}

// Needed before tagsDiffer, which takes a key found on one side only as a change. Without it, a
// field stored as empty in the original but absent from the edited tags would trigger a save.
void emptyIfMissing(TagDictionary& tags, std::initializer_list<const char*> keys) {
    for (auto k : keys)
        if (!tags.count(k)) tags[k] = std::string();
}

// Both save paths call this after removeEmptyArtistsAndAlbums, so observers that reload their
// lists no longer meet the albums and artists that were cleaned away.
void postListNotifications() {
    auto& center = ns::NotificationCenter::defaultCenter();
    auto engine = ZeltoMediaEngine::sharedEngine();
    center.post(ZeltoMediaEngineItemsListUpdatedNotification, ns::Value(engine));
    center.post(ZeltoMediaEngineArtistsListUpdatedNotification, ns::Value(engine));
    center.post(ZeltoMediaEngineAlbumsListUpdatedNotification, ns::Value(engine));
}

std::string text(const char* key) { return ns::localized(key, "ZeltoMedia"); }

} // namespace

// Compares over the union of both key sets, so a key that was added or dropped counts as a
// difference even if its value is empty. saveChanges normalises the edited tags first; this method
// only reads.
bool ZeltoMediaTagEditViewController::tagsDiffer() const {
    std::set<std::string> keys;
    for (auto& [k, v] : *tags_) keys.insert(k);
    for (auto& [k, v] : originalTags_) keys.insert(k);
    // The unknown-title marker equals an empty title. A song that never had a title gets the
    // marker from saveChanges, and without this rule that substitution alone would look like an
    // edit.
    auto unmarked = [](const ns::Value& v) {
        std::string s = v.asString();
        return s == ZeltoMediaUnknownTitleMarker ? std::string() : s;
    };
    for (auto& k : keys) {
        auto a = tags_->find(k);
        auto b = originalTags_.find(k);
        if (a == tags_->end() || b == originalTags_.end()) return true;
        if (a->second.isString() || b->second.isString()) {
            if (!a->second.isString() || !b->second.isString()) return true;
            if (unmarked(a->second) != unmarked(b->second)) return true;
        } else if (a->second.isObject() || b->second.isObject()) {
            // Compares object references, not image contents: the same picture loaded into a new
            // image object counts as a change.
            if (a->second.asObject() != b->second.asObject()) return true;
        } else {
            NS_ASSERT(!"a tag value is neither a string nor an image");
        }
    }
    return false;
}

void ZeltoMediaTagEditViewController::refreshPlayer() {
    // Asking for the shared controller could create it, so a save made before the player was ever
    // used leaves it uncreated.
    if (!ZeltoMediaPlayerController::wasSharedControllerInitialized()) return;
    auto player = ZeltoMediaPlayerController::sharedController();
    player->reloadInfo();
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidChangeCurrentItemNotification,
                                                 ns::Value(player));
}

void ZeltoMediaTagEditViewController::runSaveBlock() {
    // The local copy keeps the callable alive while it runs, even if the block starts another save
    // that replaces doneBlock_.
    auto block = doneBlock_;
    if (block) block();
}

// Entry point for saving. A single object is saved before this returns, while several objects are
// saved one per main loop turn, with asyncChangesDone as the end. The block runs after the work in
// both cases, so a caller must not assume that the library is up to date when this method returns.
void ZeltoMediaTagEditViewController::saveChanges(std::function<void()> block) {
    doneBlock_ = std::move(block);
    if (!someThingWasModified_) {
        runSaveBlock();
        return;
    }
    // Stays set for the whole save, including the turns between objects in a multiple edit. Each
    // way out clears it before the block runs, so the block sees a finished state.
    applyingChanges_ = true;
    auto& tags = *tags_;
    if (currentItem_) {
        // A second owning reference, so the object outlives the merge and the notifications even
        // if currentItem_ is reset meanwhile.
        auto keep = currentItem_;
        trimKeys(tags, {"title", "singer", "artist", "album", "lyrics"});
        if (!tags.count("title")) tags["title"] = std::string();
        // Trimming has already happened, so a title made of spaces counts as empty too. It falls
        // back to the original: clearing "Intro" saves "Intro" again, and only a song that had no
        // title gets the marker.
        if (value(tags, "title").empty()) {
            std::string original = value(originalTags_, "title");
            tags["title"] = original.empty() ? std::string(ZeltoMediaUnknownTitleMarker) : original;
        }
        emptyIfMissing(tags, {"singer", "artist", "album"});
        // An emptied file name returns to the original one, so renameFile is not asked to move the
        // file to a blank name.
        if (tags.count("filename") && value(tags, "filename").empty() && !value(originalTags_, "filename").empty())
            tags["filename"] = value(originalTags_, "filename");
        // someThingWasModified_ only says that the user touched something. This comparison of the
        // normalised tags decides whether the library is written, so typing a letter and deleting
        // it again costs no save.
        if (tagsDiffer()) {
            modified_ = true;
            if (auto item = as<ZeltoMediaItem>(keep)) saveChangesForItem(item);
            else if (auto album = as<ZeltoMediaAlbum>(keep)) saveChangesForAlbum(album);
            else if (auto artist = as<ZeltoMediaArtist>(keep)) saveChangesForArtist(artist);
            else if (auto singer = as<ZeltoMediaSinger>(keep)) saveChangesForSinger(singer);
            // Moving songs or merging can leave albums and artists with no songs. They are removed
            // after the save and before the notifications, so listeners do not pick them up.
            ZeltoMediaEngine::sharedEngine()->removeEmptyArtistsAndAlbums();
            postListNotifications();
        }
        someThingWasModified_ = false;
        refreshPlayer();
        applyingChanges_ = false;
        runSaveBlock();
        return;
    }
    if (multiItems_.empty()) {
        applyingChanges_ = false;
        runSaveBlock();
        return;
    }
    trimKeys(tags, {"singer", "artist", "album", "year"});
    emptyIfMissing(tags, {"singer", "artist", "album"});
    if (tagsDiffer()) {
        modified_ = true;
        // The chain consumes its own copy of the list, so multiItems_ keeps the full selection.
        auto objects = multiItems_;
        auto weak = weakSelf<ZeltoMediaTagEditViewController>();
        // Returns to the main loop before the first object is saved. The weak reference lets the
        // controller go away in between, in which case the chain stops there.
        ns::performSelector(this, "asyncSaveMultiChanges:", 0, [weak, objects] {
            if (auto s = weak.lock()) s->asyncSaveMultiChanges(objects);
        });
        return;
    }
    someThingWasModified_ = false;
    refreshPlayer();
    applyingChanges_ = false;
    runSaveBlock();
}

// Writes the song's fields inside one update bracket, touching only those that differ. The order
// matters: the album lookup needs the artist, and the cover goes to whichever album the song
// belongs to after the move.
void ZeltoMediaTagEditViewController::saveChangesForItem(const ns::Ref<ZeltoMediaItem>& item) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto& tags = *tags_;
    item->beginUpdate();
    std::string title = value(tags, "title");
    if (title != item->title()) item->setSafeTitle(title);
    auto singer = engine->findOrCreateSingerWithTitle(value(tags, "singer"));
    if (singer != item->singer()) item->setSinger(singer);
    auto artist = engine->findOrCreateArtistWithTitle(value(tags, "artist"));
    std::uint32_t year = tags.count("year") ? unsignedValue(value(tags, "year")) : 0;
    // Remembered before any move, because the cover decision below compares it with the album the
    // song ends up in. It is null for a song without an album.
    auto currentAlbum = item->album();
    auto currentArtist = currentAlbum ? currentAlbum->artist() : nullptr;
    auto album = engine->findOrCreateAlbumWithTitle(value(tags, "album"), year,
                                                    artist == currentArtist && currentArtist ? currentArtist : artist);
    // Changing the album title, year or album artist of one song does not edit the current album.
    // The lookup may give another album, and only this song moves there; the others stay where
    // they are.
    if (album && album != currentAlbum) item->attachToAlbum(album);
    std::uint32_t track = tags.count("track") ? unsignedValue(value(tags, "track")) : 0;
    if (item->track() != track) item->setTrack(track);
    if (tags.count("lyrics")) {
        std::string lyrics = value(tags, "lyrics");
        // Text equal to the song's legal lyrics is not stored as the user's own lyrics, even
        // though it differs from lyrics().
        bool web = !item->legalLyrics().empty() && lyrics == item->legalLyrics();
        if (lyrics != item->lyrics() && !web) item->setLyrics(lyrics);
    }
    // A stored cover that could not be decoded is kept unless the user replaced or deleted it;
    // so is the cover of the album the song moves to when the song showed none.
    bool movedWithoutCover = item->album() != currentAlbum && !getCover() && !coverDeleted_;
    // With no cover in the editor, empty bytes are written only if the stored picture was
    // decodable and the song stayed in its album or the user deleted the cover. Artwork belongs to
    // the album, so this affects its other songs as well.
    if (auto target = item->album(); target && !(undecodableArtwork_ && !getCover()) && !movedWithoutCover) {
        auto cover = getCover();
        target->beginUpdate();
        target->setArtwork(cover ? ui::PNGRepresentation(cover) : ns::Bytes());
        target->endUpdate();
        target->notifyAboutChanges();
    }
    item->endUpdate();
    // Done after the update is closed; a rename that fails leaves the saved tags in place.
    renameFile(item);
}

void ZeltoMediaTagEditViewController::renameFile(const ns::Ref<ZeltoMediaItem>& item) {
    auto& tags = *tags_;
    if (!tags.count("filename") || value(tags, "filename") == item->lastPathComponentWithoutExtension()) return;
    // Read before the move, since both the alert and the notification need the old path
    // afterwards.
    std::string oldPath = item->path();
    std::string newPath = newPathForFilename(item);
    // An existing file is never overwritten: if the name is taken, the song keeps its current
    // file.
    if (ns::FileManager::defaultManager().fileExistsAtPath(newPath)) return;
    // The move brackets itself with the engine's will/did calls (a failure closes with didFailFileOperation).
    ns::Error error;
    if (!mediaEngine_moveItemAtPath(oldPath, newPath, &error)) {
        auto alert = ns::make<ui::AlertView>(ns::strings::lastPathComponent(oldPath),
                                             text("The file could not be renamed") + "\n" + error.localizedDescription(),
                                             ns::Weak<ui::AlertViewDelegate>(), text("OK"));
        alert->show();
        return;
    }
    // Sent only after a successful move, with both full paths, so observers holding the old path
    // can replace it.
    ns::NotificationCenter::defaultCenter().post(
        ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotification, ns::Value(self<ns::Object>()),
        ns::Value::dict({{ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotificationOldPathKey, oldPath},
                         {ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotificationNewPathKey, newPath}}));
}

void ZeltoMediaTagEditViewController::saveChangesForAlbum(const ns::Ref<ZeltoMediaAlbum>& album) {
    auto& tags = *tags_;
    auto cover = getCover();
    // The optional has three states: PNG bytes set a picture, empty bytes remove it, and nullopt
    // gives no new artwork. The last is used when a stored picture could not be decoded, since a
    // null cover then does not mean that the user removed it.
    std::optional<ns::Bytes> data = cover ? ui::PNGRepresentation(cover) : ns::Bytes();
    if (!cover && undecodableArtwork_) data = std::nullopt;
    ZeltoMediaAlbumMerging::applyTitle(album, value(tags, "album"), unsignedValue(value(tags, "year")),
                                       value(tags, "artist"), unlessMarker(tags, "singer"), data);
}

void ZeltoMediaTagEditViewController::saveChangesForArtist(const ns::Ref<ZeltoMediaArtist>& artist) {
    auto& tags = *tags_;
    auto cover = getCover();
    // Unlike the album case, a missing cover stays nullopt and never becomes empty bytes, so
    // editing the names of an artist does not ask for its pictures to be removed.
    std::optional<ns::Bytes> data;
    if (cover) data = ui::PNGRepresentation(cover);
    ZeltoMediaArtistMerging::applyTitle(artist, value(tags, "artist"), unlessMarker(tags, "singer"), data);
}

void ZeltoMediaTagEditViewController::saveChangesForSinger(const ns::Ref<ZeltoMediaSinger>& singer) {
    ZeltoMediaSingerMerging::applyTitle(singer, value(*tags_, "singer"));
}

// Each marked field is filled from this song's own values before the lookup. With "artist" marked
// and album "X" typed, two songs by different album artists are looked up as "X" under their own
// artist and may land in two albums.
void ZeltoMediaTagEditViewController::saveMultipleChangesForItem(const ns::Ref<ZeltoMediaItem>& item) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto& tags = *tags_;
    item->beginUpdate();
    auto album = item->album();
    auto singer = isMarker(tags, "singer") ? item->singer() : engine->findOrCreateSingerWithTitle(value(tags, "singer"));
    auto artist = isMarker(tags, "artist") ? (album ? album->artist() : nullptr)
                                           : engine->findOrCreateArtistWithTitle(value(tags, "artist"));
    // Covers a song without an album, or an album without an artist, so that the album lookup
    // below gets the artist found for no title.
    if (!artist) artist = engine->findOrCreateArtistWithTitle(std::nullopt);
    std::uint32_t year = isMarker(tags, "year") ? (album ? album->year() : 0)
                                                : (tags.count("year") ? unsignedValue(value(tags, "year")) : 0);
    std::string albumTitle = isMarker(tags, "album") ? (album ? album->standardTitle() : "") : value(tags, "album");
    if (singer && singer != item->singer()) item->setSinger(singer);
    // If album, year and artist are all marked, the lookup repeats the current album's own values,
    // so a song whose performer alone was edited is not meant to move.
    auto target = engine->findOrCreateAlbumWithTitle(albumTitle, year, artist);
    if (target && target != album) item->attachToAlbum(target);
    item->endUpdate();
}

void ZeltoMediaTagEditViewController::saveMultipleChangesForAlbum(const ns::Ref<ZeltoMediaAlbum>& album) {
    auto& tags = *tags_;
    std::optional<std::uint32_t> year;
    // Marked means no new year, while an emptied field gives 0, which is passed on as a real
    // value.
    if (!isMarker(tags, "year")) year = unsignedValue(value(tags, "year"));
    ZeltoMediaAlbumMerging::applyTitle(album, unlessMarker(tags, "album"), year, unlessMarker(tags, "artist"),
                                       std::nullopt);
    // A new picture wins over the removal flag. With neither, the artwork is left alone, because a
    // null cover in a multiple edit says nothing about the covers of the single albums.
    if (auto cover = getCover())
        album->setArtwork(ui::PNGRepresentation(cover));
    else if (removeCoverFromAlbums_)
        album->setArtwork(ns::Bytes());
}

void ZeltoMediaTagEditViewController::saveMultipleChangesForArtist(const ns::Ref<ZeltoMediaArtist>& artist) {
    auto& tags = *tags_;
    ZeltoMediaArtistMerging::applyTitle(artist, unlessMarker(tags, "artist"), unlessMarker(tags, "singer"),
                                        std::nullopt);
}

void ZeltoMediaTagEditViewController::saveMultipleChangesForSinger(const ns::Ref<ZeltoMediaSinger>& singer) {
    auto& tags = *tags_;
    // Without the marker test, the marker text itself would be written as the name of each
    // selected performer.
    if (tags.count("singer") && !isMarker(tags, "singer")) ZeltoMediaSingerMerging::applyTitle(singer, value(tags, "singer"));
}

// Handles the first object and reschedules itself with the rest, so the main loop runs between
// objects. Three objects take four calls: the last one gets an empty list and finishes the save.
void ZeltoMediaTagEditViewController::asyncSaveMultiChanges(std::vector<ns::Ref<ns::Object>> rest) {
    if (rest.empty()) {
        asyncChangesDone();
        return;
    }
    // Copied out before the erase, which would otherwise drop the list's reference to the object
    // being saved.
    auto first = rest.front();
    rest.erase(rest.begin());
    // An object removed meanwhile is skipped.
    if (auto item = as<ZeltoMediaItem>(first)) {
        if (!item->isRemoved() && !item->isDeleted()) saveMultipleChangesForItem(item);
    } else if (auto artist = as<ZeltoMediaArtist>(first)) {
        if (!artist->isRemoved() && !artist->isDeleted()) saveMultipleChangesForArtist(artist);
    } else if (auto album = as<ZeltoMediaAlbum>(first)) {
        if (!album->isRemoved() && !album->isDeleted()) saveMultipleChangesForAlbum(album);
    } else if (auto singer = as<ZeltoMediaSinger>(first)) {
        if (!singer->isRemoved() && !singer->isDeleted()) saveMultipleChangesForSinger(singer);
    }
    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    ns::performSelector(this, "asyncSaveMultiChanges:", 0, [weak, rest = std::move(rest)] {
        if (auto s = weak.lock()) s->asyncSaveMultiChanges(rest);
    });
}

// The closing steps of a multiple edit. Cleanup and notifications happen once here instead of
// after each object, so observers do not reload for every song.
void ZeltoMediaTagEditViewController::asyncChangesDone() {
    ZeltoMediaEngine::sharedEngine()->removeEmptyArtistsAndAlbums();
    postListNotifications();
    someThingWasModified_ = false;
    refreshPlayer();
    applyingChanges_ = false;
    // A background task must be ended exactly once. Resetting the identifier keeps a later save
    // from ending the same task again.
    if (backgndTaskIdentifier_ != ui::BackgroundTaskInvalid) {
        ui::Application::sharedApplication()->endBackgroundTask(backgndTaskIdentifier_);
        backgndTaskIdentifier_ = ui::BackgroundTaskInvalid;
    }
    runSaveBlock();
}
