// Reading an item's properties from its file or from its music-library song,
// and writing its tags back into the file.
#include <atomic>
#include <cmath>
#include <set>
#include <unordered_map>

#include "foundation/Assert.h"
#include "coredata/FetchRequest.h"
#include "foundation/Calendar.h"
#include "foundation/Predicate.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "foundation/URL.h"
#include "media/AssetImageGenerator.h"
#include "media/AudioFile.h"
#include "media/MediaItem.h"
#include "media/MediaItemArtwork.h"
#include "media/URLAsset.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaArtwork.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaGroupingObject+RunLookup.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaPlayerServices.h"
#include "medialibrary/ZeltoMediaReadAhead.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "medialibrary/ZeltoMediaTagReader.h"
#include "medialibrary/ZeltoMediaTagWriter.h"
#include "uikit/Image.h"

namespace {

double assetSeconds(const ns::Ref<av::Asset>& asset) {
    double s = asset ? asset->duration().seconds() : 0;
    return std::isfinite(s) && s > 0 ? s : 0;
}

std::string trimmed(const ns::Value& v) {
    if (!v.isString()) return "";
    return ns::strings::trimming(v.asString(), ZeltoMediaTagReader::tagTrimCharacterSet());
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& s) {
    if (s && !s->empty()) return s;
    return std::nullopt;
}

// The album's artwork: that of its first item with an artwork file, found by
// one query rather than by loading every item of a large album.
ns::Bytes albumArtwork(const ns::Ref<ZeltoMediaAlbum>& album) {
    auto ctx = album->managedObjectContext();
    if (!ctx) return {};
    auto request = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaItemInternal");
    request->setPredicate(ns::Predicate::predicateWithFormat("(album == %@) AND (artwork != nil) AND (artwork != %@)",
                                                             {ns::Value(album), std::string()}));
    request->setFetchLimit(1);
    auto found = ctx->executeFetchRequest(request);
    if (!found || found->empty()) return {};
    auto internal = std::dynamic_pointer_cast<ZeltoMediaItemInternal>(found->front());
    auto item = internal ? internal->item() : nullptr;
    return item ? item->artwork() : ns::Bytes{};
}

// Albums known to have no artwork during the current run of the queue (an
// update's or any other adding run). Nothing else changes artwork while a run
// holds the screen, so the answer stays true until an item of the album brings
// one; this keeps a large album from being searched once per added file.
struct NoArtworkMemo {
    std::string run;
    // By object, held: an album made during the run has no lasting ID until
    // the run's next save, and a held one's address is not taken by another.
    std::unordered_map<const ZeltoMediaAlbum*, ns::Ref<ZeltoMediaAlbum>> albums;

    static NoArtworkMemo& shared() {
        static NoArtworkMemo memo;
        return memo;
    }
    bool valid(const std::string& currentRun) {
        auto engine = ZeltoMediaEngine::existingEngine();
        if (!engine || !engine->isScanning() || currentRun.empty()) {
            albums.clear();
            run.clear();
            return false;
        }
        if (run != currentRun) {
            albums.clear();
            run = currentRun;
        }
        return true;
    }
    bool knownEmpty(const ns::Ref<ZeltoMediaAlbum>& album) { return albums.count(album.get()) > 0; }
};

ns::Bytes albumArtworkDuringRun(const ns::Ref<ZeltoMediaAlbum>& album) {
    auto engine = ZeltoMediaEngine::existingEngine();
    auto& memo = NoArtworkMemo::shared();
    bool useMemo = memo.valid(engine ? engine->runKey() : std::string());
    if (useMemo && memo.knownEmpty(album)) return {};
    ns::Bytes art = albumArtwork(album);
    if (useMemo) {
        if (art.empty()) memo.albums.emplace(album.get(), album);
        else memo.albums.erase(album.get());
    }
    return art;
}

std::atomic<bool> gTagsSynchronization{false};

ns::Bytes noteAlbumWithoutArtwork(const ns::Ref<ZeltoMediaAlbum>& album) {
    auto engine = ZeltoMediaEngine::existingEngine();
    auto& memo = NoArtworkMemo::shared();
    if (memo.valid(engine ? engine->runKey() : std::string()))
        memo.albums.emplace(album.get(), album);
    return {};
}

void noteAlbumArtwork(const ns::Ref<ZeltoMediaAlbum>& album) {
    NoArtworkMemo::shared().albums.erase(album.get());
}

// The first read of an item: its performer, album artist and album, found or made.
bool attachGroupings(ZeltoMediaItem& item, const std::optional<std::string>& singerTitle,
                     const std::optional<std::string>& artistTitle, const std::optional<std::string>& albumTitle,
                     std::uint32_t year, ns::Bytes& artwork, bool songArtworkWins) {
    auto singer = ZeltoMediaRunGroupings::singerWithTitle(nonEmpty(singerTitle));
    if (!singer) return false;
    item.setSinger(singer);
    auto artist = ZeltoMediaRunGroupings::artistWithTitle(nonEmpty(artistTitle));
    if (!artist) return false;
    bool made = false;
    auto album = ZeltoMediaRunGroupings::albumWithTitle(nonEmpty(albumTitle), year, artist, &made);
    if (!album) return false;
    item.setAlbum(album);
    // Brackets only around real changes: closing one on a changed grouping
    // touches every item of it, which a large album cannot afford per file.
    std::string wantedArtist = nonEmpty(artistTitle).value_or(ZeltoMediaUnknownTitleMarker);
    if (artist->title() != wantedArtist) {
        artist->beginUpdate();
        artist->setTitle(wantedArtist);
        artist->endUpdate();
    }
    std::string wantedAlbum = nonEmpty(albumTitle).value_or(ZeltoMediaUnknownTitleMarker);
    // An album made just now has no items to search for artwork.
    ns::Bytes albumArt = made ? noteAlbumWithoutArtwork(album) : albumArtworkDuringRun(album);
    bool newArt = songArtworkWins && !artwork.empty() && albumArt != artwork;
    bool newTitle = album->title() != wantedAlbum, newYear = year != 0 && album->year() == 0;
    if (!songArtworkWins && !albumArt.empty()) artwork = albumArt;
    if (newArt || newTitle || newYear) {
        album->beginUpdate();
        if (newArt) {
            album->setArtwork(artwork);
            noteAlbumArtwork(album);
        }
        if (newTitle) album->setTitle(wantedAlbum);
        if (newYear) album->setYear(year);
        album->endUpdate();
    }
    return true;
}

// A reader that cannot read the file: an untitled item still shows its file's
// name, as an untagged one does, rather than the placeholder. The answer is NO.
bool titledByFileNameOnly(ZeltoMediaItem& item) {
    if (item.isTitleUnknown()) {
        std::string name = item.lastPathComponentWithoutExtension();
        if (!name.empty()) item.setTitle(name);
    }
    return false;
}
} // namespace

bool ZeltoMediaItem::syncFromFile() {
    ns::Date fileDate;
    std::uint64_t fileSize = 0;
    // An HLS copy's stored size is its segment folder's, which its read sets.
    if (!ZeltoMediaUtils::itemFileFacts(path(), isM3U8(), &fileDate, &fileSize)) return false;
    auto stored = modificationDate();
    if (stored && !(*stored < fileDate) && size() == fileSize) return true;
    bool ok = false;
    if (isAudio()) ok = syncFromFile_Audio();
    else if (isVideo()) ok = syncFromFile_Video();
    else if (isImage()) ok = syncFromFile_Image();
    else if (type() == kOther) ok = syncFromFile_Other();
    if (ok && (!stored || *stored != fileDate)) setModificationDate(fileDate);
    // A rewritten file keeps its new size, or every later update takes it for changed.
    if (ok && !isM3U8() && size() != fileSize) setSize(fileSize);
    return ok;
}

bool ZeltoMediaItem::syncFromFile_Audio() {
    NS_ASSERT(isAudio() && "[self isAudio]");
    std::string p = path();
    // An MP3 file whose first frames settle its duration and bit rate is opened
    // once, by the tag reader; any other file through its asset.
    ns::Ref<av::Asset> asset;
    if (lowerCaseExtension() != "mp3") {
        asset = av::URLAsset::assetWithPath(p);
        if (!asset) return titledByFileNameOnly(*this);
    }
    std::optional<av::MP3StreamFacts> facts;
    ZeltoMediaTags tags = ZeltoMediaTagReader::readTagsFromFile(p, asset, asset ? nullptr : &facts);
    if (!facts && !asset) {
        asset = av::URLAsset::assetWithPath(p);
        if (!asset) return titledByFileNameOnly(*this);
    }
    double duration = facts ? facts->duration.seconds() : assetSeconds(asset);
    ns::Bytes artwork = tags.artwork ? ZeltoMediaArtwork::normalizeArtwork(*tags.artwork) : ns::Bytes{};
    std::uint32_t year = tags.year.value_or(0);
    if (year >= 10000) year = 0;
    std::string singer = tags.singer.value_or(""), artist = tags.artist.value_or("");
    if (!singer.empty() && artist.empty()) artist = singer;
    if (singer.empty()) singer = artist;
    std::string title = tags.title.value_or("");
    if (title.empty()) title = lastPathComponentWithoutExtension();

    if (!album()) {
        if (!attachGroupings(*this, singer, artist, tags.album, year, artwork, false)) return false;
    }
    if (this->title() != title) setTitle(title);
    if (std::fabs(internal() ? internal()->duration() - duration : duration) > 0) setDuration(duration);
    setArtworkAndThumb(artwork);
    if (!artwork.empty())
        if (auto a = album()) noteAlbumArtwork(a);
    artworkForCoverArt();
    setLyrics(tags.lyrics.value_or(""));
    setTrack(tags.track.value_or(0));
    if (tags.rating) {
        setRating(*tags.rating);
        setPlaysCount(tags.counter.value_or(0));
    }
    // The asset has read the stream's rate already; the file is opened again only
    // when the stream names none (the container's rate then stands in).
    std::uint32_t bitrate = facts ? facts->bitRate : 0;
    if (asset) {
        for (auto& track : asset->tracksWithMediaType(av::MediaTypeAudio)) {
            double rate = track->estimatedDataRate();
            if (rate > 0 && rate < 4294967295.0) bitrate = std::uint32_t(rate);
            break;
        }
        if (bitrate == 0) {
            auto file = av::AudioFile::openURL(ns::URL::fileURLWithPath(p));
            bitrate = file ? file->bitRate() : 0;
        }
    }
    if (this->bitrate() != bitrate) setBitrate(bitrate);
    return true;
}

bool ZeltoMediaItem::syncFromFile_Video() {
    NS_ASSERT(isVideo() && "[self isVideo]");
    std::string p = path();
    // Read ahead on a worker while earlier files were applied, or read here:
    // the same reading either way.
    std::optional<ZeltoMediaVideoFacts> facts;
    ns::Date fileDate;
    std::uint64_t fileSize = 0;
    if (ZeltoMediaUtils::fileFacts(p, &fileDate, &fileSize))
        facts = ZeltoMediaReadAhead::shared().takeVideo(p, fileDate, fileSize);
    if (!facts) facts = ZeltoMediaReadAhead::readVideoFacts(p);
    if (!facts->readable) return titledByFileNameOnly(*this);
    double duration = facts->duration;
    std::string title = lastPathComponentWithoutExtension();
    if (this->title() != title) setTitle(title);
    if (!internal() || internal()->duration() != duration) setDuration(duration);
    setArtworkAndThumb(facts->artwork, facts->thumb);
    if (isM3U8()) updateM3U8Size();
    return true;
}

bool ZeltoMediaItem::syncFromFile_Image() {
    NS_ASSERT(isImage() && "[self isImage]");
    std::string title = lastPathComponentWithoutExtension();
    if (this->title() != title) setTitle(title);
    auto data = ns::FileManager::defaultManager().contentsAtPath(path());
    if (!data) return false;
    // Pictures are capped like those read from tags.
    if (data->size() >= ZeltoMediaTagReader::MaxPictureSize) {
        setArtworkAndThumb(ZeltoMediaArtwork::normalizeArtwork(*data));
        return true;
    }
    setArtworkAndThumb(*data);
    return true;
}

bool ZeltoMediaItem::syncFromFile_Other() { return true; }

bool ZeltoMediaItem::syncFromMediaItem(const ns::Ref<av::MediaItem>& song) {
    if (!song) return false;
    auto url = song->valueForProperty(av::MediaItemPropertyAssetURL).as<ns::URL>();
    auto asset = url ? av::URLAsset::URLAssetWithURL(url) : nullptr;
    double seconds = asset ? asset->duration().seconds() : NAN;
    if (!std::isfinite(seconds)) return false;
    std::string title = trimmed(song->valueForProperty(av::MediaItemPropertyTitle));
    std::string artist = trimmed(song->valueForProperty(av::MediaItemPropertyAlbumArtist));
    std::string singer = trimmed(song->valueForProperty(av::MediaItemPropertyArtist));
    std::string albumTitle = trimmed(song->valueForProperty(av::MediaItemPropertyAlbumTitle));
    std::optional<float> rating;
    ns::Value r = song->valueForProperty(av::MediaItemPropertyRating);
    if (r.isNumber()) rating = std::min(1.0f, float(r.asDouble()) / 5.0f);
    std::uint32_t year = 0;
    ns::Value y = song->valueForProperty(av::MediaItemPropertyYear);
    ns::Value release = song->valueForProperty(av::MediaItemPropertyReleaseDate);
    if (y.isNumber()) year = std::uint32_t(std::max<std::int64_t>(0, y.asInt()));
    else if (release.isDate()) {
        auto yr = ns::Calendar::currentCalendar().components(ns::CalendarUnitYear, release.asDate()).year();
        year = yr > 9999 || yr < 0 ? 0 : std::uint32_t(yr);
    }
    auto track = std::uint32_t(std::max<std::int64_t>(0, song->valueForProperty(av::MediaItemPropertyAlbumTrackNumber).asInt()));
    std::string lyrics = song->valueForProperty(av::MediaItemPropertyLyrics).asString();
    ns::Bytes artwork;
    if (auto art = song->valueForProperty(av::MediaItemPropertyArtwork).as<av::MediaItemArtwork>()) {
        auto b = art->bounds();
        if (b.size.width > 0 && b.size.height > 0 && b.size.width < 1000 && b.size.height < 1000) {
            if (auto img = art->imageWithSize(b.size))
                artwork = ZeltoMediaArtwork::normalizeArtwork(ui::PNGRepresentation(img));
        }
    }
    if (title.empty()) title = ZeltoMediaUnknownTitleMarker;
    if (!album()) {
        if (!attachGroupings(*this, singer, artist, albumTitle, year, artwork, true)) return false;
    }
    if (this->title() != title) setTitle(title);
    if (this->lyrics() != lyrics) setLyrics(lyrics);
    if (!internal() || internal()->duration() != seconds) setDuration(seconds);
    if (this->artwork() != artwork) setArtworkAndThumb(artwork);
    if (!artwork.empty())
        if (auto a = album()) noteAlbumArtwork(a);
    if (this->track() != track) setTrack(track);
    float wantRating = rating.value_or(0.0f);
    if (this->rating() != wantRating) setRating(wantRating);
    return true;
}

// --- writing ---

void ZeltoMediaItem::setEnableTagsSynchronizationWithFiles(bool on) { gTagsSynchronization = on; }

bool ZeltoMediaItem::isTagsSynchronizationWithFilesEnabled() { return gTagsSynchronization; }

bool ZeltoMediaItem::supportsTagsWriting() const { return isAudio() && lowerCaseExtension() == "mp3"; }

bool ZeltoMediaItem::prepareFileForModification() {
    if (isItemCurrentlyPlayed()) ZeltoMediaPlayerServices::installed()->stop();
    return true;
}

bool ZeltoMediaItem::syncToFile() {
    if (!ns::isMainThread()) return false;
    if (!modificationDate() || lowerCaseExtension().empty() || relativeFolder().empty()) return true;
    if (!isTagsSynchronizationWithFilesEnabled()) return false;
    if (!supportsTagsWriting()) return true;

    auto player = ZeltoMediaPlayerServices::installed();
    bool wasPlaying = isItemCurrentlyPlayed();
    bool wasPaused = wasPlaying && player->isPaused();
    prepareFileForModification();
    bool ok = false;
    if (isAudio()) ok = syncToFile_Audio();
    else if (isVideo()) ok = syncToFile_Video();
    else if (isImage()) ok = syncToFile_Image();
    else if (type() == kOther) ok = syncToFile_Other();
    if (ok) {
        ns::Value attrs = ns::FileManager::defaultManager().attributesOfItemAtPath(path());
        ns::Value date = attrs.isDict() ? attrs[ns::FileModificationDate] : ns::Value();
        setModificationDate(date.isDate() ? date.asDate() : ns::Date::now());
    }
    // The same player object, if it is still there, picks the item up again.
    if (wasPlaying && player) {
        player->play();
        if (wasPaused) player->pause();
    }
    return ok;
}

bool ZeltoMediaItem::syncToFile_Audio() {
    NS_ASSERT(isAudio() && "[self isAudio]");
    if (lowerCaseExtension() != "mp3") return false;
    ZeltoMediaTags tags;
    tags.artwork = artwork();
    tags.title = standardTitle();
    auto s = singer();
    tags.singer = s ? s->standardTitle() : std::string();
    auto a = album();
    auto albumArtist = a ? a->artist() : nullptr;
    tags.artist = albumArtist ? albumArtist->standardTitle() : std::string();
    tags.counter = playsCount();
    tags.rating = rating();
    tags.album = a ? a->standardTitle() : std::string();
    tags.year = a ? a->year() : 0;
    tags.track = track();
    // Lyrics that were never set leave no frame; an empty text still writes one.
    if (auto i = internal(); i && i->valueForKey("lyrics").isString()) tags.lyrics = lyrics();
    ns::Error error;
    std::string p = path();
    if (!ZeltoMediaTagWriter::writeTagsToFile(p, tags, ZeltoMediaTagWriter::AllFields, &error)) {
        ns::log("syncToFile: {}: {}", p, error.localizedDescription());
        return false;
    }
    ns::Value attrs = ns::FileManager::defaultManager().attributesOfItemAtPath(p);
    if (attrs.isDict() && attrs[ns::FileModificationDate].isDate() && attrs[ns::FileSize].asInt() > 0) {
        setModificationDate(attrs[ns::FileModificationDate].asDate());
        setSize(static_cast<std::uint64_t>(attrs[ns::FileSize].asInt()));
    }
    return true;
}

bool ZeltoMediaItem::syncToFile_Video() {
    NS_ASSERT(isVideo() && "[self isVideo]");
    return true;
}

bool ZeltoMediaItem::syncToFile_Image() {
    NS_ASSERT(isImage() && "[self isImage]");
    return true;
}

bool ZeltoMediaItem::syncToFile_Other() {
    NS_ASSERT(isOther() && "[self isOther]");
    return true;
}
