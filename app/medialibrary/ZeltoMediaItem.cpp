/*
 * Implements a library item whose fields mostly live in a companion object: reads fall back to
 * zero values when the companion is absent, while writes create it on demand. Pictures are files
 * in the engine's cover folders, and the companion keeps just their names. Changes are bracketed
 * by beginUpdate and endUpdate, so nested edits end in at most one notification. File moves and
 * copies tell the engine before they start and again when they succeed or fail. Removal depends on
 * its order: links and cover names are read while the rows still exist, and emptied groupings go
 * last.
 */
#include "medialibrary/ZeltoMediaItem.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "coredata/ManagedObjectContext.h"
#include "foundation/Assert.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Perform.h"
#include "foundation/PathUtilities.h"
#include "foundation/Properties.h"
#include "foundation/Strings.h"
#include "medialibrary/NSFileManager+ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtwork.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaLyricsCachingURLProtocol.h"
#include "medialibrary/ZeltoMediaPlayerServices.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "uikit/Device.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"

namespace {

// Used for a rename whose file is missing; the other refusals here carry the domain
// "ZeltoMediaItem".
constexpr const char* kStatusDomain = "NSOSStatusErrorDomain";

// The companion stores a bare file name, so the folder is asked of the engine at each use.
std::string coverPath(const std::string& name) {
    return ns::strings::appendingPathComponent(ZeltoMediaEngine::sharedEngine()->coversFolder(), name);
}

// The reduced JPEG has the same name as the artwork it was made from, in a folder of its own. One
// stored name therefore finds both files, and whoever replaces the artwork must also drop the
// JPEG.
std::string jpgCoverPath(const std::string& name) {
    return ns::strings::appendingPathComponent(ZeltoMediaEngine::sharedEngine()->jpgCoversFolder(), name);
}

// A missing file is not an error here, and the outcome of the removal is not reported.
void removeIfExists(const std::string& path) {
    auto& fm = ns::FileManager::defaultManager();
    if (fm.fileExistsAtPath(path)) fm.removeItemAtPath(path);
}

// An empty name must stop here, as joined to the folder it would no longer name a cover file. A
// file that cannot be read gives empty bytes, which callers see as no picture.
ns::Bytes readCover(const std::string& name) {
    if (name.empty()) return {};
    return ns::FileManager::defaultManager().contentsAtPath(coverPath(name)).value_or(ns::Bytes{});
}

// Puts data in the cover file of that name (a new name when there is none yet), or
// removes the file for empty data. Gives the name the item keeps from now on ("" once
// removed), or null when nothing changes: no file to remove, or the write failed (error).
std::optional<std::string> replaceCover(std::string name, const ns::Bytes& data, ns::Error* error) {
    if (data.empty()) {
        if (name.empty()) return std::nullopt;
        removeIfExists(coverPath(name));
        return std::string();
    }
    // The name stays for every later change of this item's cover.
    if (name.empty()) name = ZeltoMediaUtils::uniqueString();
    // A failed write gives null rather than the new name, so the item is never pointed at a cover
    // that was not stored.
    if (!ns::DataIO::writeFile(coverPath(name), data, true, error)) return std::nullopt;
    return name;
}

// Moves a file and then, when there are segments, its HLS segment folder with
// moveSegments; the file goes back when its segments cannot follow, as the playlist
// is useless without them.
bool moveWithSegments(const std::string& from, const std::string& to, const ns::Ref<ZeltoMediaFolder>& segments,
                      const std::function<bool(ZeltoMediaFolder&, ns::Error*)>& moveSegments, ns::Error* error) {
    auto& fm = ns::FileManager::defaultManager();
    auto engine = ZeltoMediaEngine::sharedEngine();
    // The engine hears of the move before the disk changes, and one of didMoveItemAtPath or
    // didFailFileOperation must follow on each way out.
    engine->willMoveItemAtPath(from, to);
    ns::Error moveError;
    bool moved = fm.moveItemAtPath(from, to, &moveError);
    // The segments move after the playlist has moved. Their error lands in moveError, so the
    // caller learns why the whole operation failed although the first step had worked.
    if (moved && segments && !moveSegments(*segments, &moveError)) {
        ns::Error backError;
        // The way back has its own error, which is just logged; the caller still receives the
        // cause that made the return necessary.
        if (!fm.moveItemAtPath(to, from, &backError))
            ns::log("ZeltoMediaItem: cannot move {} back to {}: {}", to, from, backError.description());
        moved = false;
    }
    if (!moved) {
        engine->didFailFileOperation();
        if (error) *error = moveError;
        return false;
    }
    engine->didMoveItemAtPath(from, to);
    return true;
}

// Same contract with the engine as a move: the announcement comes first, then exactly one report
// of success or failure. On failure the error is the file manager's own.
bool copyFile(const std::string& from, const std::string& to, ns::Error* error) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->willCopyItemAtPath(from, to);
    if (!ns::FileManager::defaultManager().copyItemAtPath(from, to, error)) {
        engine->didFailFileOperation();
        return false;
    }
    engine->didCopyItemAtPath(from, to);
    return true;
}

// Two cases give a placeholder: no album at all, handled here, and an album with an unknown title,
// handled by its normalizedTitle.
std::string albumDisplay(const ns::Ref<ZeltoMediaAlbum>& a) {
    return a ? a->normalizedTitle() : ns::localized("Unknown album", "ZeltoMedia");
}

// Takes the shared base class so that both a performer and an album artist can be passed.
std::string artistDisplay(const ns::Ref<ZeltoMediaGroupingObject>& a) {
    return a ? a->normalizedTitle() : ns::localized("Unknown artist", "ZeltoMedia");
}

std::uint64_t fileSize(const std::string& path) {
    // A file that is gone counts as empty.
    return static_cast<std::uint64_t>(
        ns::FileManager::defaultManager().attributesOfItemAtPath(path)[ns::FileSize].asInt());
}


// Makes getters reachable by string key. The keys are plain text, so renaming a method leaves its
// key as it was, and a key changed here must be changed wherever it is looked up.
void registerKeys() {
    using I = ZeltoMediaItem;
    // The member pointer is captured by value because the registered reader outlives this
    // function.
    auto text = [](const char* key, std::string (I::*get)() const) {
        ns::Properties::add<I>(key, [get](const I& i) { return ns::Value((i.*get)()); });
    };
    text("title", &I::title);
    text("type", &I::type);
    text("relativePath", &I::relativePath);
    text("relativeFolder", &I::relativeFolder);
    text("lowerCaseExtension", &I::lowerCaseExtension);
    text("standardTitle", &I::standardTitle);
    text("normalizedTitle", &I::normalizedTitle);
    text("path", &I::path);
    text("lastPathComponent", &I::lastPathComponent);
    // Counts are widened to signed 64 bits before being wrapped; a 32-bit track number fits
    // without loss.
    ns::Properties::add<I>("track", [](const I& i) { return ns::Value(static_cast<std::int64_t>(i.track())); });
    ns::Properties::add<I>("size", [](const I& i) { return ns::Value(static_cast<std::int64_t>(i.size())); });
    ns::Properties::add<I>("rating", [](const I& i) { return ns::Value(static_cast<double>(i.rating())); });
    ns::Properties::add<I>("playsCount",
                           [](const I& i) { return ns::Value(static_cast<std::int64_t>(i.playsCount())); });
    ns::Properties::add<I>("isIPOD", [](const I& i) { return ns::Value(i.isIPOD()); });
    ns::Properties::add<I>("isTitleUnknown", [](const I& i) { return ns::Value(i.isTitleUnknown()); });
}

} // namespace

// Ties the entity name to this class; insertNewItem passes the same string, so the two must stay
// equal.
void ZeltoMediaItem::registerClass() {
    cd::ManagedObject::registerSubclass<ZeltoMediaItem>("ZeltoMediaItem");
    registerKeys();
}

// An item is two rows, itself and its companion, linked before the item is handed out. Null means
// there was no context or one of the rows could not be made.
ns::Ref<ZeltoMediaItem> ZeltoMediaItem::insertNewItem(const ns::Ref<cd::ManagedObjectContext>& context) {
    if (!context) return nullptr;
    auto item = context->insertNewObject<ZeltoMediaItem>("ZeltoMediaItem");
    auto internal = context->insertNewObject<ZeltoMediaItemInternal>("ZeltoMediaItemInternal");
    if (!item || !internal) return nullptr;
    item->setInternal(internal);
    return item;
}

// Fills a new item in a fixed order: path fields first, then what is computed from them, then
// whatever the callback reads from the file. The folder is linked after the update bracket has
// closed. Gives null when no item could be inserted.
ns::Ref<ZeltoMediaItem> ZeltoMediaItem::createForPath(const ns::Ref<cd::ManagedObjectContext>& context,
                                                      const std::string& path, const std::string& type,
                                                      const std::function<void(ZeltoMediaItem&)>& read, bool save) {
    auto item = insertNewItem(context);
    if (!item) return nullptr;
    std::string parent = ns::strings::deletingLastPathComponent(path);
    item->beginUpdate();
    item->setRating(0);
    // Lowercased once here, so later checks such as the one for "mp3" can compare directly:
    // "Song.MP3" is stored as "mp3".
    item->setLowerCaseExtension(ns::strings::lowercase(ns::strings::pathExtension(path)));
    item->setRelativePath(ZeltoMediaUtils::pathRelativeToApplication(path));
    item->setRelativeFolder(ZeltoMediaUtils::pathRelativeToApplication(parent));
    item->setAddedDate(ns::Date::now());
    item->setType(type);
    // Needs the type, extension and relative path set above, since the segment folder is derived
    // from path(). An HLS playlist counts its segments rather than its own few lines of text.
    item->setSize(item->isM3U8() ? ZeltoMediaUtils::folderTotal(item->m3u8SegmentFolderPath()) : fileSize(path));
    // The marker goes in before the callback runs, so a read that finds no title leaves the item
    // properly unknown, and one that falls back to the file name can tell that no title was set.
    item->setSafeTitle(std::nullopt);
    // The callback returns nothing, so an item whose file could not be read is still kept and
    // returned.
    if (read) read(*item);
    item->endUpdate();
    item->setCompleted(true);
    item->setFolder(ZeltoMediaFolder::folderForPath(parent, true));
    // A caller that adds many items can pass false and save them together.
    if (save) context->save();
    return item;
}

// --- links and forwarded fields ---

ns::Ref<ZeltoMediaFolder> ZeltoMediaItem::folder() const { return objectForKey<ZeltoMediaFolder>("folder_"); }
// The folder link is stored on the item itself, unlike the fields below, which go to the
// companion.
void ZeltoMediaItem::setFolder(const ns::Ref<ZeltoMediaFolder>& folder) { setObjectForKey("folder_", folder); }

// Used by the setters. It is const but may insert a row and relink it, hence the cast. A fresh
// companion does not bring back the values of the lost one. Without a context it gives null, and
// the setters then do nothing.
ns::Ref<ZeltoMediaItemInternal> ZeltoMediaItem::ensureInternal() const {
    auto i = internal();
    if (i) return i;
    // An item always has its companion; one that lost it gets a fresh one.
    auto ctx = managedObjectContext();
    if (!ctx) return nullptr;
    i = ctx->insertNewObject<ZeltoMediaItemInternal>("ZeltoMediaItemInternal");
    const_cast<ZeltoMediaItem*>(this)->setInternal(i);
    return i;
}

// Writes a getter and setter pair. The getter asks internal() and not ensureInternal(), so reading
// a field never inserts a row; without a companion it returns the given zero.
#define ZM_FORWARD(Type, name, Setter, zero)                                                                           \
    Type ZeltoMediaItem::name() const {                                                                               \
        auto i = internal();                                                                                           \
        return i ? i->name() : zero;                                                                                   \
    }                                                                                                                  \
    void ZeltoMediaItem::Setter(const Type& v) {                                                                       \
        if (auto i = ensureInternal()) i->Setter(v);                                                                   \
    }
// The same pair with a setter that takes its argument by value, for numbers and the optional day
// count.
#define ZM_FORWARD_V(Type, name, Setter, zero)                                                                         \
    Type ZeltoMediaItem::name() const {                                                                               \
        auto i = internal();                                                                                           \
        return i ? i->name() : zero;                                                                                   \
    }                                                                                                                  \
    void ZeltoMediaItem::Setter(Type v) {                                                                              \
        if (auto i = ensureInternal()) i->Setter(v);                                                                   \
    }
// The last argument is what callers see without a companion, so it has to mean "not set" to them.
// An empty modificationDate, for example, makes syncFromFile read the file instead of taking it as
// unchanged.
ZM_FORWARD(std::string, title, setTitle, std::string())
ZM_FORWARD(std::string, type, setType, std::string())
ZM_FORWARD(std::string, lowerCaseExtension, setLowerCaseExtension, std::string())
ZM_FORWARD(std::string, relativePath, setRelativePath, std::string())
ZM_FORWARD(std::string, relativeFolder, setRelativeFolder, std::string())
ZM_FORWARD(std::optional<ns::Date>, modificationDate, setModificationDate, std::nullopt)
ZM_FORWARD(std::optional<ns::Date>, addedDate, setAddedDate, std::nullopt)
ZM_FORWARD(std::optional<ns::Date>, playDate, setPlayDate, std::nullopt)
ZM_FORWARD(std::string, lyrics, setLyrics, std::string())
ZM_FORWARD(std::string, legalLyrics, setLegalLyrics, std::string())
ZM_FORWARD(std::string, legalLyricsURL, setLegalLyricsURL, std::string())
ZM_FORWARD(std::string, legalLyricsWebArchive, setLegalLyricsWebArchive, std::string())
ZM_FORWARD(ns::Ref<ZeltoMediaAlbum>, album, setAlbum, nullptr)
ZM_FORWARD(ns::Ref<ZeltoMediaSinger>, singer, setSinger, nullptr)
ZM_FORWARD_V(std::uint32_t, track, setTrack, 0u)
ZM_FORWARD_V(std::uint32_t, bitrate, setBitrate, 0u)
ZM_FORWARD_V(std::uint32_t, playsCount, setPlaysCount, 0u)
ZM_FORWARD_V(float, rating, setRating, 0.0f)
ZM_FORWARD_V(std::optional<std::uint32_t>, playsCountThisDay, setPlaysCountThisDay, std::nullopt)
#undef ZM_FORWARD
#undef ZM_FORWARD_V

std::uint64_t ZeltoMediaItem::size() const {
    // A music-library song has no file of its own in the app's folders, so it reports 0 whatever
    // the companion holds.
    if (isIPOD()) return 0;
    auto i = internal();
    return i ? i->size() : 0;
}

void ZeltoMediaItem::setSize(std::uint64_t v) {
    if (auto i = ensureInternal()) i->setSize(v);
}

// Not const, because reading may correct the stored value. A stored length above 0.001 s is
// returned as it is; a shorter one counts as unknown and may be filled in from the player. With 0
// stored and the player reporting 215.4 for this item, 215.4 is stored and returned.
double ZeltoMediaItem::duration() {
    auto i = internal();
    if (!i) return 0;
    double d = i->duration();
    if (d > 0.001) return d;
    // A negative length is repaired in the store as well, so -3 is found once and reads as 0
    // afterwards.
    if (d < 0) {
        d = 0;
        i->setDuration(0);
    }
    if (isItemCurrentlyPlayed()) {
        double played = ZeltoMediaPlayerServices::installed()->currentItemDuration();
        // A player that does not know the length yet must not overwrite the stored value with 0.
        if (played > 0) {
            i->setDuration(played);
            return played;
        }
    }
    return d;
}

void ZeltoMediaItem::setDuration(double v) {
    if (auto i = ensureInternal()) i->setDuration(v);
}

// --- artwork ---

ns::Bytes ZeltoMediaItem::artwork() const {
    // Reads the file on each call, so a caller that needs the bytes twice should keep them.
    auto i = internal();
    return i ? readCover(i->artwork()) : ns::Bytes{};
}

// Replaces or, for empty data, removes the artwork file, and drops the reduced JPEG made from the
// former picture. The thumbnail is left alone; setArtworkAndThumb changes both together.
void ZeltoMediaItem::setArtwork(const ns::Bytes& data) {
    auto i = ensureInternal();
    if (!i) return;
    // Kept because a removal returns an empty name, while the JPEG to delete still has the former
    // one: with "a1" stored and empty data, name becomes "" and the JPEG "a1" is removed.
    std::string old = i->artwork();
    ns::Error error;
    auto name = replaceCover(old, data, &error);
    if (!name) {
        if (!data.empty())
            ns::log("ZeltoMediaItem: cannot store the artwork of {}: {}", relativePath(), error.localizedDescription());
        // Nothing was replaced, so the stored name and the reduced JPEG stay as they are.
        return;
    }
    // Rebuilt from the new artwork when next asked for.
    removeIfExists(jpgCoverPath(name->empty() ? old : *name));
    // Stored last, once the file work is done; for a removal this is the empty name.
    i->setArtwork(*name);
}

ns::Bytes ZeltoMediaItem::artworkThumb() const {
    auto i = internal();
    return i ? readCover(i->artworkThumb()) : ns::Bytes{};
}

// The thumbnail has its own name and file, independent of the artwork's, and no reduced JPEG hangs
// on it.
void ZeltoMediaItem::setArtworkThumb(const ns::Bytes& data) {
    auto i = ensureInternal();
    if (!i) return;
    auto name = replaceCover(i->artworkThumb(), data, nullptr);
    if (!name) {
        if (!data.empty()) ns::log("ZeltoMediaItem: cannot store the thumbnail of {}", relativePath());
        return;
    }
    i->setArtworkThumb(*name);
}

// Derives the thumbnail from the artwork. Data that does not decode as an image is still stored as
// artwork, but the thumbnail is then removed, so that none is left over from an earlier picture.
void ZeltoMediaItem::setArtworkAndThumb(const ns::Bytes& data) {
    setArtwork(data);
    ns::Bytes thumb;
    if (!data.empty())
        if (auto image = ui::Image::imageWithData(data)) thumb = ZeltoMediaArtwork::thumbnailPNG(image);
    setArtworkThumb(thumb);
}

// For callers that already have a thumbnail, such as the video read. Empty artwork overrides the
// given thumbnail, so a thumbnail does not outlive its picture.
void ZeltoMediaItem::setArtworkAndThumb(const ns::Bytes& data, const ns::Bytes& thumbPNG) {
    setArtwork(data);
    setArtworkThumb(data.empty() ? ns::Bytes{} : thumbPNG);
}

// Gives the square JPEG for cover display, built on first demand and stored under the artwork's
// name. syncFromFile_Audio calls it just for that side effect. Empty bytes mean there is no
// artwork or it cannot be decoded or squared.
ns::Bytes ZeltoMediaItem::artworkForCoverArt() const {
    auto i = internal();
    // Without an artwork name there would be no name to store the JPEG under.
    if (!i || i->artwork().empty()) return {};
    auto copy = i->artworkForCoverArt();
    if (!copy.empty()) return copy;
    auto image = ui::Image::imageWithData(artwork());
    if (!image) return {};
    double scale = ui::Screen::mainScreen()->scale();
    // The side is 226 points in screen pixels: 452 at scale 2, 678 at scale 3. A scale of 0 or
    // less counts as 1.
    int side = static_cast<int>(226 * (scale > 0 ? scale : 1));
    auto square = ZeltoMediaArtwork::squareImage(image, side);
    if (!square) return {};
    copy = ui::JPEGRepresentation(square, 0.8);
    // A failed write is not reported: the caller still gets the picture, and a later call can
    // build it again.
    if (!copy.empty()) ns::DataIO::writeFile(jpgCoverPath(i->artwork()), copy, true);
    return copy;
}

// --- derived values ---

bool ZeltoMediaItem::isIPOD() const { return lowerCaseExtension().empty() && relativeFolder().empty(); }

// For a music-library song the stored text is not relative to anything and is returned untouched;
// for a file it is resolved against the application's folder at each call, so no absolute path
// needs storing.
std::string ZeltoMediaItem::path() const {
    std::string rel = relativePath();
    if (isIPOD()) return rel;
    return ZeltoMediaUtils::absolutePathFromRelativeToApplication(rel);
}

// The two kinds need different parsing: a song's stored text is already a URL, a file's is a path.
ns::Ref<ns::URL> ZeltoMediaItem::pathURL() const {
    return isIPOD() ? ns::URL::URLWithString(path()) : ns::URL::fileURLWithPath(path());
}

std::string ZeltoMediaItem::lastPathComponent() const { return ns::strings::lastPathComponent(path()); }

std::string ZeltoMediaItem::lastPathComponentWithoutExtension() const {
    return ns::strings::deletingPathExtension(lastPathComponent());
}

// The segments lie beside the playlist in a folder of the same name without extension:
// "Clips/Show.m3u8" has "Clips/Show".
std::string ZeltoMediaItem::m3u8SegmentFolderPath() const { return ns::strings::deletingPathExtension(path()); }

// Wider than supportsTagsWriting, which also demands "mp3". For other audio formats an edit can
// change the library, but syncToFile does not write it to the file.
bool ZeltoMediaItem::areTagsEditable() const {
    if (ui::Device::currentDevice()->systemVersionNumber() < 5.0) return false;
    return !isIPOD() && isAudio() && !isM3U8();
}

bool ZeltoMediaItem::isItemLocatedInSystemFolder() const {
    // Starts at the item's own folder and climbs, so one system folder at any level above is
    // enough. An item without a folder gives false.
    for (auto f = folder(); f; f = f->parent())
        if (f->isSystem()) return true;
    return false;
}

// Compares object identity, not paths, so the player must hold this very object. Without an
// installed player the answer is false.
bool ZeltoMediaItem::isItemCurrentlyPlayed() const {
    auto player = ZeltoMediaPlayerServices::installed();
    return player && player->isPlaying() && player->currentItem().get() == this;
}

// Fractions are cut off and minutes are not folded into hours: 3725.9 s gives "62:05". Since it
// calls duration(), it can also store a length learned from the player.
std::string ZeltoMediaItem::durationAsText() {
    auto seconds = static_cast<long long>(duration());
    return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

// --- titles ---

bool ZeltoMediaItem::isTitleUnknown() const { return ZeltoMediaUtils::isUnknownTitle(title()); }

// Gives an empty text in place of the marker. syncToFile_Audio relies on this to keep the marker
// out of the file's tags.
std::string ZeltoMediaItem::standardTitle() const { return isTitleUnknown() ? std::string() : title(); }

// For display: the placeholder is localized at each call and never stored, so it follows the
// current language.
std::string ZeltoMediaItem::normalizedTitle() const {
    return isTitleUnknown() ? ns::localized("Unknown title", "ZeltoMedia") : title();
}

// Just null and empty text become the marker; a title of blanks is stored as given.
void ZeltoMediaItem::setSafeTitle(const std::optional<std::string>& t) {
    setTitle(!t || t->empty() ? std::string(ZeltoMediaUnknownTitleMarker) : *t);
}

std::string ZeltoMediaItem::visualArtistTitle() const { return artistDisplay(singer()); }

// Both halves are present in each result, with placeholders standing in for a missing album or
// performer.
std::string ZeltoMediaItem::albumAndSinger() const {
    return fmt::format("{} - {}", albumDisplay(album()), artistDisplay(singer()));
}

// Like albumAndSinger, but with the album's artist in place of the item's own performer; without
// an album both halves are placeholders.
std::string ZeltoMediaItem::albumAndArtist() const {
    auto a = album();
    return fmt::format("{} - {}", albumDisplay(a), artistDisplay(a ? a->artist() : nullptr));
}

// Here a missing link is dropped instead of replaced: performer "Trio" without an album gives
// "Trio", and with neither the text is empty. A linked album whose title is unknown still shows
// its placeholder.
std::string ZeltoMediaItem::albumNameAndSinger() const {
    std::string a = album() ? album()->normalizedTitle() : "";
    std::string s = singer() ? singer()->normalizedTitle() : "";
    if (!a.empty() && !s.empty()) return fmt::format("{} - {}", a, s);
    return a.empty() ? s : a;
}

// The order is title, album artist, album. The performer is not part of it, and a missing album
// leaves the title alone.
std::string ZeltoMediaItem::titleAndAlbumAndArtist() const {
    std::string out = normalizedTitle();
    auto a = album();
    auto artist = a ? a->artist() : nullptr;
    if (artist && !artist->title().empty()) out += ", " + artist->normalizedTitle();
    if (a && !a->title().empty()) out += ", " + a->normalizedTitle();
    return out;
}

// Videos have no such line. A year of 0 means unknown and is left out: "Trio, Blue, 1999" becomes
// "Trio, Blue".
std::optional<std::string> ZeltoMediaItem::defaultInfo() const {
    if (isVideo()) return std::nullopt;
    auto a = album();
    std::uint32_t year = a ? a->year() : 0;
    if (year == 0) return fmt::format("{}, {}", artistDisplay(singer()), albumDisplay(a));
    return fmt::format("{}, {}, {}", artistDisplay(singer()), albumDisplay(a), year);
}

// The album's cover is preferred, so that its tracks look alike; the item's own picture serves
// when the album has none. The bytes are read and decoded anew on each call.
ns::Ref<ui::Image> ZeltoMediaItem::thumb() const {
    ns::Bytes data;
    if (auto a = album()) data = a->artwork();
    if (data.empty()) data = artwork();
    return data.empty() ? nullptr : ui::Image::imageWithData(data);
}

ns::Ref<ui::Image> ZeltoMediaItem::thumbWithSize(double width, double height) const {
    auto image = thumb();
    if (!image) return nullptr;
    auto size = image->size();
    double larger = std::max<double>(size.width, size.height);
    double scale = larger > 0 ? std::min(width, height) / larger : 0;
    // A size that shows nothing gives the picture as it is.
    if (!(scale > 0) || !std::isfinite(scale)) return image;
    return ui::Image::imageWithCGImage(image->CGImage(), ui::Float(scale), image->imageOrientation());
}

// Compares the titles as shown, so items with an unknown title sort where the localized
// placeholder falls.
int ZeltoMediaItem::localizedTitleCompare(const ZeltoMediaItem& other) const {
    return ns::strings::localizedCaseInsensitiveCompare(normalizedTitle(), other.normalizedTitle());
}

int ZeltoMediaItem::compareUsingTitle(const ZeltoMediaItem& other) const {
    std::string a = title(), b = other.title();
    if (a.empty() || b.empty()) return ns::OrderedSame;
    return ns::strings::compare(a, b);
}

// An item without a title passes every filter. Otherwise the text is sought, ignoring case, in the
// item's title, the album artist's and the album's, in that order. The stored titles are searched,
// so a localized placeholder is not matched.
bool ZeltoMediaItem::checkWithFilterString(const std::string& filter) const {
    std::string t = title();
    if (t.empty()) return true;
    if (ns::strings::contains(t, filter, ns::CaseInsensitiveSearch)) return true;
    auto a = album();
    if (!a || a->title().empty()) return false;
    if (auto artist = a->artist(); artist && ns::strings::contains(artist->title(), filter, ns::CaseInsensitiveSearch))
        return true;
    return ns::strings::contains(a->title(), filter, ns::CaseInsensitiveSearch);
}

std::string ZeltoMediaItem::description() const {
    auto i = internal();
    // Goes through internal(), so printing an item for a log does not insert a companion.
    return cd::ManagedObject::description() + " internal->[ " + (i ? i->description() : std::string("(null)")) + " ]";
}

// --- changes ---

void ZeltoMediaItem::beginUpdate() {
    // Brackets nest by counting, and the assertion catches a counter that wraps round to 0. The
    // engine is told at each level, so each beginUpdate needs its endUpdate on all paths.
    ++updateCounter_;
    NS_ASSERT(updateCounter_ != 0);
    ZeltoMediaEngine::sharedEngine()->beginUpdateItem();
}

// Closes one level. When the outermost closes, a single notification goes out, and just if
// something has changed.
void ZeltoMediaItem::endUpdate() {
    NS_ASSERT(updateCounter_ != 0);
    --updateCounter_;
    if (updateCounter_ == 0) {
        auto i = internal();
        auto a = album();
        auto artist = a ? a->artist() : nullptr;
        // Changes of the companion, the album and its artist count too, because an item's shown
        // text is built from them.
        if (hasChanges() || (i && i->hasChanges()) || (a && a->hasChanges()) || (artist && artist->hasChanges()))
            ns::NotificationCenter::defaultCenter().post(ZeltoMediaItemDidUpdateNotification,
                                                         ns::Value(self<ZeltoMediaItem>()));
    }
    // Called at inner levels as well and after the notification, to balance the call that
    // beginUpdate makes each time.
    ZeltoMediaEngine::sharedEngine()->endUpdateItem();
}

// Moves the item between albums, or merely out of its album for a null target. It takes over the
// target's cover when there is one and keeps its own otherwise.
void ZeltoMediaItem::attachToAlbum(const ns::Ref<ZeltoMediaAlbum>& target) {
    if (album() == target) return;
    // The item leaves its former album before its picture changes and joins the target only
    // afterwards, so the picture is replaced while it belongs to neither.
    setAlbum(nullptr);
    if (target) {
        auto art = target->artwork();
        if (!art.empty()) setArtworkAndThumb(art);
    }
    setAlbum(target);
}

void ZeltoMediaItem::unloadFromMemory() {
    auto ctx = managedObjectContext();
    if (!ctx) return;
    // The companion goes first: reaching it through an item already refreshed would load the item
    // again. As in Core Data, false discards unsaved changes, so save before calling this.
    if (auto i = internal()) ctx->refreshObject(i, false);
    ctx->refreshObject(self<ZeltoMediaItem>(), false);
}

// Sums the segment folder again, for example after a video read. Other items are left alone, as
// their size is that of the file itself.
void ZeltoMediaItem::updateM3U8Size() {
    if ((!isAudio() && !isVideo()) || !isM3U8()) return;
    setSize(ZeltoMediaUtils::folderTotal(m3u8SegmentFolderPath()));
}

// --- file operations ---

bool ZeltoMediaItem::refuseIpod(const char* message, ns::Error* error) const {
    // True means refused, with the error filled in when the caller gave one; the message is the
    // text to localize.
    if (!isIPOD()) return false;
    if (error) *error = ns::Error("ZeltoMediaItem", -1, ns::localized(message, "ZeltoMedia"));
    return true;
}

bool ZeltoMediaItem::refuseTransfer(const char* message, const ns::Ref<ZeltoMediaFolder>& target,
                                    ns::Error* error) const {
    // The library check comes first, so a song with a null target is refused with the library's
    // message and not with "Not Found".
    if (refuseIpod(message, error)) return true;
    if (target) return false;
    if (error) *error = ns::Error("ZeltoMediaItem", -1, ns::localized("Not Found", "ZeltoMedia"));
    return true;
}

// Null for an item that is not an HLS playlist, which moveWithSegments and remove both take as
// nothing further to do.
ns::Ref<ZeltoMediaFolder> ZeltoMediaItem::segmentFolder() const {
    return (isAudio() || isVideo()) && isM3U8() ? ZeltoMediaFolder::segmentFolderForM3U8Path(path()) : nullptr;
}

// Takes the item out of the player, the covers folders, optionally the disk, and the store, then
// removes an album or performer left empty. A repeated call returns true without doing anything.
bool ZeltoMediaItem::remove(bool deleteFile) {
    if (removed_ || isDeleted() || !managedObjectContext() || beingDeleted_) return true;
    // Holds the item alive to the end of the method, as the player's list and the context may give
    // up their references on the way.
    auto keep = self<ZeltoMediaItem>();
    // Set before anything else is called, so that a call coming back here through the player, the
    // album or the performer returns at once.
    removed_ = beingDeleted_ = true;
    // The page copy kept for offline reading goes with the item.
    std::string lyricsPage = legalLyricsURL();
    // Captures the address by value, since off the main thread the block may run after the item is
    // gone.
    auto dropLyricsPage = [lyricsPage] {
        ZeltoMediaLyricsCachingURLProtocol::removeCacheForURL(ns::URL::URLWithString(lyricsPage));
    };
    // The player is touched on the main thread only. From another thread the page removal is
    // posted there without waiting for it.
    if (ns::isMainThread()) {
        if (auto player = ZeltoMediaPlayerServices::installed()) {
            player->itemIsBeingDeleted(keep);
            player->removeItemFromList(keep);
        }
        if (!lyricsPage.empty()) dropLyricsPage();
    } else if (!lyricsPage.empty()) {
        ns::performOnMainThread(dropLyricsPage, false);
    }
    // The cover files are found through names in the companion, so they must go before that row is
    // deleted.
    setArtworkAndThumb({});
    auto engine = ZeltoMediaEngine::sharedEngine();
    if (deleteFile && !isIPOD()) {
        mediaEngine_removeItemAtPath(path());
        // Only the segment folder that the filing recorded for this copy goes with it.
        if (auto segments = segmentFolder()) segments->remove();
        // Brings the stored digest in line with the folders as they are without the file. It is
        // skipped while a file operation is in progress.
        if (!engine->someFileOperationIsInProgress()) engine->setMd5OfDocs(engine->md5OfMediaFolders());
    }
    // Read now, because after the deletion the item can no longer be asked for its links.
    auto formerAlbum = album();
    auto formerSinger = singer();
    if (auto ctx = managedObjectContext()) {
        if (auto i = internal()) ctx->deleteObject(i);
        ctx->deleteObject(keep);
        ctx->save();
    }
    // Asked after the delete and save, when this item no longer counts as a member. The same
    // deleteFile choice is passed on to the groupings.
    if (formerAlbum && !formerAlbum->isDeleted() && !formerAlbum->hasInternalItems()) formerAlbum->remove(deleteFile);
    if (formerSinger && !formerSinger->isDeleted() && !formerSinger->hasInternalItems())
        formerSinger->remove(deleteFile);
    // Only this flag is cleared; removed_ stays set, so the item cannot be removed twice.
    beingDeleted_ = false;
    // During a scan no list notification is posted from here, which spares listeners one per
    // removed item.
    if (!engine->isScanning())
        ZeltoMediaEngine::postSingleNotificationWithName(ZeltoMediaEngineItemsListUpdatedNotification,
                                                         ns::Value(engine));
    return true;
}

// Renames the file within its folder; name includes the extension. The item's stored path is not
// written here: the engine is told of both paths through didMoveItemAtPath.
bool ZeltoMediaItem::renameTo(const std::string& name, ns::Error* error) {
    if (refuseIpod("Cannot move item from iPod library", error)) return false;
    auto& fm = ns::FileManager::defaultManager();
    std::string oldPath = path();
    std::string newPath = ns::strings::appendingPathComponent(ns::strings::deletingLastPathComponent(oldPath), name);
    if (!fm.fileExistsAtPath(oldPath)) {
        if (error) *error = ns::Error(kStatusDomain, -1, ns::localized("Not Found", "ZeltoMedia"));
        return false;
    }
    // Looked up before the move: afterwards the playlist's new name might find another folder.
    auto segments = segmentFolder();
    // The segment folder has to follow the playlist's new name, or it would not be found again:
    // "Show2.m3u8" needs a folder "Show2".
    std::string segmentsName = ns::strings::deletingPathExtension(name);
    auto rename = [&](ZeltoMediaFolder& f, ns::Error* e) { return f.setName(segmentsName, e); };
    if (!moveWithSegments(oldPath, newPath, segments, rename, error)) return false;
    if (auto player = ZeltoMediaPlayerServices::installed()) player->updateTitleInfo();
    return true;
}

bool ZeltoMediaItem::moveToFolder(const ns::Ref<ZeltoMediaFolder>& target, ns::Error* error) {
    if (refuseTransfer("Cannot move item from iPod library", target, error)) return false;
    // Already there counts as success, without telling the engine of any operation.
    if (target == folder()) return true;
    std::string oldPath = path();
    std::string newPath = ns::strings::appendingPathComponent(target->fullPath(), lastPathComponent());
    auto move = [&](ZeltoMediaFolder& f, ns::Error* e) { return f.moveTo(target, e); };
    // The segment folder is looked up as an argument, thus before the playlist moves, while path()
    // still leads to it.
    return moveWithSegments(oldPath, newPath, segmentFolder(), move, error);
}

// Copies the one file under its present name; the overload with a copy name also takes HLS
// segments along. No new item is made here.
bool ZeltoMediaItem::copyToFolder(const ns::Ref<ZeltoMediaFolder>& target, ns::Error* error) {
    if (refuseTransfer("Cannot copy item from iPod library", target, error)) return false;
    if (target == folder()) return true;
    return copyFile(path(), ns::strings::appendingPathComponent(target->fullPath(), lastPathComponent()), error);
}

// The file copy decides the result. Segments are copied afterwards, and their failure is told to
// the engine but not to the caller.
bool ZeltoMediaItem::copyToFolder(const ns::Ref<ZeltoMediaFolder>& target, const std::string& copyName,
                                  ns::Error* error) {
    if (refuseTransfer("Cannot copy item from iPod library", target, error)) return false;
    if (target == folder()) return true;
    if (!copyFile(path(), ns::strings::appendingPathComponent(target->fullPath(), copyName), error)) return false;
    if (auto segments = segmentFolder()) {
        auto engine = ZeltoMediaEngine::sharedEngine();
        std::string from = segments->fullPath();
        std::string to = ns::strings::appendingPathComponent(target->fullPath(), lastPathComponentWithoutExtension());
        // The folder copy is an operation of its own for the engine, announced and closed
        // separately from the playlist's.
        engine->willCopyItemsAtFolderPath(from, to);
        // The playlist copy stands without its segments when this fails; the copy itself succeeded.
        if (ns::FileManager::defaultManager().copyItemAtPath(from, to)) {
            engine->didCopyItemsAtFolderPath(from, to);
            // The copied folder gets its own record, marked as a system folder.
            if (auto row = ZeltoMediaFolder::create(to)) row->setIsSystem(true);
        } else {
            engine->didFailFileOperation();
        }
    }
    return true;
}

// --- online lookups ---

void ZeltoMediaItem::queryCoverArtIfNeeded() {
    auto engine = ZeltoMediaEngine::sharedEngine();
    // A search by the unknown-title marker would find nothing useful, so such items are left out.
    if (!isAudio() || !engine->isCoverArtOnlineLoadingEnabled() || title() == ZeltoMediaUnknownTitleMarker) return;
    auto a = album();
    // Asks only for an album that still lacks a cover; an item without an album has nowhere to
    // look and is skipped.
    if (!a || !a->artwork().empty()) return;
    std::string artistTitle;
    auto albumArtist = a->artist();
    // The album's artist is preferred, as the cover belongs to the album; the performer stands in
    // when that artist is missing or unknown. With neither known there is no query.
    if (albumArtist && !albumArtist->isTitleUnknown()) {
        artistTitle = albumArtist->normalizedTitle();
    } else {
        auto s = singer();
        if (!s || s->isTitleUnknown()) return;
        artistTitle = s->normalizedTitle();
    }
    // The order carries the meaning: title, artist, then the album only when its title is known,
    // so the list has two or three entries.
    std::vector<std::string> query{normalizedTitle(), artistTitle};
    if (!a->isTitleUnknown()) query.push_back(a->normalizedTitle());
    // Held weakly, so a waiting query does not keep a removed item alive; queryCover is then given
    // null.
    ns::Weak<ZeltoMediaItem> asker = self<ZeltoMediaItem>();
    ns::performOnMainThread([engine, query, asker] { engine->queryCover(query, asker.lock()); }, false);
}

void ZeltoMediaItem::queryLyricsIfNeeded() {
    auto engine = ZeltoMediaEngine::sharedEngine();
    if (!isAudio() || !engine->isLyricsLoadingEnabled() || title() == ZeltoMediaUnknownTitleMarker) return;
    auto a = album();
    auto albumArtist = a ? a->artist() : nullptr;
    // An album artist marked unknown ends the lookup, even when the performer is known.
    if (albumArtist && albumArtist->title() == ZeltoMediaUnknownTitleMarker) return;
    // Skipped only when all three texts are present: plain lyrics without the legal text or its
    // address still lead to a query.
    if (!lyrics().empty() && !legalLyrics().empty() && !legalLyricsURL().empty()) return;
    auto s = singer();
    // The reverse of the cover lookup: lyrics belong to the song, so the performer comes first and
    // the album's artist is the fallback.
    std::string artistTitle = s && !s->isTitleUnknown() ? s->normalizedTitle() : artistDisplay(albumArtist);
    std::vector<std::string> query{normalizedTitle(), artistTitle};
    ns::Weak<ZeltoMediaItem> asker = self<ZeltoMediaItem>();
    ns::performOnMainThread([engine, query, asker] { engine->queryLyrics(query, asker.lock()); }, false);
}
