#pragma once
// A library item: one media file under Documents, or one song of the device's
// music library. Stored as two objects joined one to one: this light one (folder,
// playlist entries, completion flag) and its ZeltoMediaItemInternal, to which
// every field accessor forwards. Fetches and sorts address the companion's
// fields through the key paths given by the *PropertyName operations.
//
// Main thread only, in the engine's context.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "coredata/ManagedObject.h"
#include "foundation/Date.h"
#include "foundation/Error.h"
#include "foundation/URL.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaItemInternal.h"

namespace ui {
class Image;
}
namespace av {
class MediaItem;
}
class ZeltoMediaFolder;
class ZeltoMediaAlbum;
class ZeltoMediaSinger;
class ZeltoMediaArtist;

// Posted at once (object: the item) when the outermost update bracket of a changed item closes.
inline constexpr const char* ZeltoMediaItemDidUpdateNotification = "ZeltoMediaItemDidUpdateNotification";

class ZeltoMediaItem : public cd::ManagedObject {
public:
    static constexpr const char* kAudio = "audio";
    static constexpr const char* kVideo = "video";
    static constexpr const char* kImage = "image";
    static constexpr const char* kOther = "other";

    static void registerClass();

    // Writing tags back into files: one switch for the process, off until the
    // application turns it on at start-up.
    static void setEnableTagsSynchronizationWithFiles(bool on);
    static bool isTagsSynchronizationWithFilesEnabled();

    // A new item with its companion in the context, inside one update bracket:
    // rating 0, extension, size, container-relative paths, added date and type,
    // then read (when given); then completed, the folder, and a save (unless save
    // is false: a caller making many items saves them in one transaction). The
    // size of an HLS playlist is that of its segment folder.
    static ns::Ref<ZeltoMediaItem> createForPath(const ns::Ref<cd::ManagedObjectContext>& context,
                                                 const std::string& path, const std::string& type,
                                                 const std::function<void(ZeltoMediaItem&)>& read = nullptr,
                                                 bool save = true);
    // Links a new pair without setting anything (the music-library import fills it).
    static ns::Ref<ZeltoMediaItem> insertNewItem(const ns::Ref<cd::ManagedObjectContext>& context);

    // --- key paths ---
    static std::string titlePropertyName() { return "internal.title"; }
    static std::string trackPropertyName() { return "internal.track"; }
    static std::string typePropertyName() { return "internal.type"; }
    static std::string lowerCaseExtensionPropertyName() { return "internal.lowerCaseExtension"; }
    static std::string modificationDatePropertyName() { return "internal.modificationDate"; }
    static std::string playDatePropertyName() { return "internal.playDate"; }
    static std::string addedDatePropertyName() { return "internal.addedDate"; }
    static std::string artworkPropertyName() { return "internal.artwork"; }
    static std::string artworkThumbPropertyName() { return "internal.artworkThumb"; }
    static std::string sizePropertyName() { return "internal.size"; }
    static std::string durationPropertyName() { return "internal.duration"; }
    static std::string lyricsPropertyName() { return "internal.lyrics"; }
    static std::string legalLyricsPropertyName() { return "internal.legalLyrics"; }
    static std::string legalLyricsURLPropertyName() { return "internal.legalLyricsURL"; }
    static std::string legalLyricsWebArchivePropertyName() { return "internal.legalLyricsWebArchive"; }
    static std::string bitratePropertyName() { return "internal.bitrate"; }
    static std::string playsCountPropertyName() { return "internal.playsCount"; }
    static std::string ratingPropertyName() { return "internal.rating"; }
    static std::string relativePathPropertyName() { return "internal.relativePath"; }
    static std::string relativeFolderPropertyName() { return "internal.relativeFolder"; }
    static std::string albumPropertyName() { return "internal.album"; }
    static std::string singerPropertyName() { return "internal.singer"; }

    // --- stored links ---
    ns::Ref<ZeltoMediaItemInternal> internal() const { return objectForKey<ZeltoMediaItemInternal>("internal"); }
    void setInternal(const ns::Ref<ZeltoMediaItemInternal>& i) { setObjectForKey("internal", i); }
    bool completed() const { return boolForKey("completed"); }
    void setCompleted(bool v) { setValueForKey("completed", v); }
    ns::Ref<ZeltoMediaFolder> folder() const;
    void setFolder(const ns::Ref<ZeltoMediaFolder>& folder);
    bool isSystem() const { return boolForKey("isSystem_"); }
    void setIsSystem(bool v) { setValueForKey("isSystem_", v); }

    // --- fields of the companion ---
    std::string title() const;
    void setTitle(const std::string& v);
    std::uint32_t track() const;
    void setTrack(std::uint32_t v);
    std::string type() const;
    void setType(const std::string& v);
    std::string lowerCaseExtension() const;
    void setLowerCaseExtension(const std::string& v);
    std::string relativePath() const;
    void setRelativePath(const std::string& v);
    std::string relativeFolder() const;
    void setRelativeFolder(const std::string& v);
    std::optional<ns::Date> modificationDate() const;
    void setModificationDate(const std::optional<ns::Date>& v);
    std::optional<ns::Date> addedDate() const;
    void setAddedDate(const std::optional<ns::Date>& v);
    std::optional<ns::Date> playDate() const;
    void setPlayDate(const std::optional<ns::Date>& v);
    // 0 for a music-library song, whatever is stored.
    std::uint64_t size() const;
    void setSize(std::uint64_t v);
    // The stored length, or the player's when it plays this item and none is stored.
    double duration();
    void setDuration(double v);
    std::uint32_t bitrate() const;
    void setBitrate(std::uint32_t v);
    std::uint32_t playsCount() const;
    void setPlaysCount(std::uint32_t v);
    float rating() const;
    void setRating(float v);
    std::string lyrics() const;
    void setLyrics(const std::string& v);
    std::string legalLyrics() const;
    void setLegalLyrics(const std::string& v);
    std::string legalLyricsURL() const;
    void setLegalLyricsURL(const std::string& v);
    std::string legalLyricsWebArchive() const;
    void setLegalLyricsWebArchive(const std::string& v);
    ns::Ref<ZeltoMediaAlbum> album() const;
    void setAlbum(const ns::Ref<ZeltoMediaAlbum>& album);
    ns::Ref<ZeltoMediaSinger> singer() const;
    void setSinger(const ns::Ref<ZeltoMediaSinger>& singer);
    std::optional<std::uint32_t> playsCountThisDay() const;
    void setPlaysCountThisDay(std::optional<std::uint32_t> v);

    // --- artwork: image data, kept as files in the engine's covers folder ---
    ns::Bytes artwork() const;
    void setArtwork(const ns::Bytes& data);
    ns::Bytes artworkThumb() const;
    void setArtworkThumb(const ns::Bytes& data);
    // Empty data deletes both files.
    void setArtworkAndThumb(const ns::Bytes& data);
    // The same with the thumbnail already made from the artwork's pixels
    // (ZeltoMediaArtwork::thumbnailPNG), so they are not decoded again.
    void setArtworkAndThumb(const ns::Bytes& data, const ns::Bytes& thumbPNG);
    ns::Bytes artworkForCoverArt() const;

    // --- derived values ---
    std::string path() const;
    ns::Ref<ns::URL> pathURL() const;
    std::string lastPathComponent() const;
    std::string lastPathComponentWithoutExtension() const;
    bool isAudio() const { return type() == kAudio; }
    bool isVideo() const { return type() == kVideo; }
    bool isImage() const { return type() == kImage; }
    bool isOther() const { return !isAudio() && !isVideo() && !isImage(); }
    bool isIPOD() const;
    bool isM3U8() const { return lowerCaseExtension() == "m3u8"; }
    bool areTagsEditable() const;
    bool isItemLocatedInSystemFolder() const;
    bool isItemCurrentlyPlayed() const;
    bool isRemoved() const { return removed_; }
    std::string durationAsText();

    // --- titles and display texts ---
    std::string standardTitle() const;
    std::string normalizedTitle() const;
    bool isTitleUnknown() const;
    // Empty or missing gives the unknown-title marker.
    void setSafeTitle(const std::optional<std::string>& title);
    std::string shortInfo() const { return normalizedTitle(); }
    std::string visualArtistTitle() const;
    std::string albumAndSinger() const;
    std::string albumAndArtist() const;
    std::string albumNameAndSinger() const;
    std::string titleAndAlbumAndArtist() const;
    // nil for video items.
    std::optional<std::string> defaultInfo() const;
    ns::Ref<ui::Image> thumb() const;
    // thumb() re-wrapped with the display scale min(width, height) / its larger side.
    ns::Ref<ui::Image> thumbWithSize(double width, double height) const;
    int localizedTitleCompare(const ZeltoMediaItem& other) const;
    int compareUsingTitle(const ZeltoMediaItem& other) const;
    bool checkWithFilterString(const std::string& filter) const;
    std::string description() const override;

    // --- changes ---
    void beginUpdate();
    void endUpdate();
    void attachToAlbum(const ns::Ref<ZeltoMediaAlbum>& album);
    void unloadFromMemory();
    bool isUsedInPlayer() const { return isUsedInPlayer_; }
    void setIsUsedInPlayer(bool v) { isUsedInPlayer_ = v; }
    // HLS playlists: the total of the segment folder.
    void updateM3U8Size();

    // --- reading and writing (ZeltoMediaItem+Sync.cpp) ---
    // Refreshes the item from its file when the file changed; NO for a missing or unreadable file.
    bool syncFromFile();
    bool syncFromFile_Audio();
    bool syncFromFile_Video();
    bool syncFromFile_Image();
    bool syncFromFile_Other();
    // Fills the item from a song of the device's music library.
    bool syncFromMediaItem(const ns::Ref<av::MediaItem>& song);
    // Writes the item's tags into its file (main thread, switch on). YES also when
    // nothing had to be written: a song of the music library, an item never read
    // from a file, anything but an MP3. The player is stopped around the write and
    // started again, and the new file date is kept so the next update skips it.
    bool syncToFile();
    bool syncToFile_Audio();
    bool syncToFile_Video();
    bool syncToFile_Image();
    bool syncToFile_Other();
    // Audio items with the extension "mp3".
    bool supportsTagsWriting() const;
    // Stops the player when it plays this item. Always YES.
    bool prepareFileForModification();

    // --- online lookups, asked of the engine on the next main-queue turn ---
    void queryCoverArtIfNeeded();
    void queryLyricsIfNeeded();

    // --- file operations ---
    bool remove(bool deleteFile);
    bool remove() { return remove(false); }
    // A new file name in the same folder.
    bool renameTo(const std::string& name, ns::Error* error = nullptr);
    bool moveToFolder(const ns::Ref<ZeltoMediaFolder>& folder, ns::Error* error = nullptr);
    // The file under its own name; an HLS playlist's segments are not copied.
    bool copyToFolder(const ns::Ref<ZeltoMediaFolder>& folder, ns::Error* error = nullptr);
    // An HLS playlist's segment folder goes along under its own name, which the playlist refers to.
    bool copyToFolder(const ns::Ref<ZeltoMediaFolder>& folder, const std::string& copyName, ns::Error* error = nullptr);

    // The folder holding an HLS playlist's segments: the path without extension.
    std::string m3u8SegmentFolderPath() const;

private:
    ns::Ref<ZeltoMediaItemInternal> ensureInternal() const;
    bool refuseIpod(const char* message, ns::Error* error) const;
    // refuseIpod, and a missing target folder ("Not Found").
    bool refuseTransfer(const char* message, const ns::Ref<ZeltoMediaFolder>& target, ns::Error* error) const;
    // The recorded segment folder of an HLS audio or video playlist; null for other items.
    ns::Ref<ZeltoMediaFolder> segmentFolder() const;

    std::uint32_t updateCounter_ = 0;
    bool removed_ = false;
    bool beingDeleted_ = false;
    bool isUsedInPlayer_ = false;
};
