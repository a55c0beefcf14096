#pragma once
// An album: a title and year under one album artist, holding the heavy records
// of its items. Its artwork is not stored in it but read from and written to its items.
#include <cstdint>
#include <string>
#include <vector>

#include "medialibrary/ZeltoMediaGroupingObject.h"

class ZeltoMediaArtist;
class ZeltoMediaItemInternal;
class ZeltoMediaSinger;

// Posted at once (object: the album) when a changed bracket closes, and by notifyAboutChanges.
inline constexpr const char* ZeltoMediaAlbumDidUpdateNotification = "ZeltoMediaAlbumDidUpdateNotification";

class ZeltoMediaAlbum : public ZeltoMediaGroupingObject {
public:
    static void registerClass();

    std::uint32_t year() const { return static_cast<std::uint32_t>(integerForKey("year")); }
    void setYear(std::uint32_t y) { setValueForKey("year", static_cast<std::int64_t>(y)); }
    ns::Ref<ZeltoMediaArtist> artist() const;
    void setArtist(const ns::Ref<ZeltoMediaArtist>& artist);
    void attachToArtist(const ns::Ref<ZeltoMediaArtist>& artist) { setArtist(artist); }
    std::vector<ns::Ref<ZeltoMediaItemInternal>> internalItems() const;
    bool hasInternalItems() const { return isLinkedFromItemData("album"); }

    // By track number, then case-insensitively by standard title.
    std::vector<ns::Ref<ZeltoMediaItem>> items() const;
    std::vector<ns::Ref<ZeltoMediaItem>> ipodItems() const;
    std::vector<ns::Ref<ZeltoMediaItem>> notIpodItems() const;
    bool containsIPODItems() const;
    bool containsOnlyIPODItems() const;
    bool areTagsEditable() const;
    void setSingerForAllNotIpodItems(const ns::Ref<ZeltoMediaSinger>& singer);
    // The item of this album with exactly that title; the last one found.
    ns::Ref<ZeltoMediaItem> itemWithName(const std::string& title) const;

    // The artwork of the first item that has an artwork file; empty when none does.
    ns::Bytes artwork() const;
    ns::Bytes artworkThumb() const;
    ns::Bytes artworkForCoverArt() const;
    // Every item takes the data (empty data removes their artwork).
    void setArtwork(const ns::Bytes& data);

    void notifyAboutChanges();
    bool removeOnlyNonIpodItems(bool deleteFiles);
    bool remove(bool deleteFiles);
    bool remove() { return remove(false); }
    void unloadFromMemory();

    std::string unknownTitlePlaceholder() const override;

protected:
    std::vector<ns::Ref<ZeltoMediaItem>> itemsToNotify() const override { return items(); }
    const char* didUpdateNotificationName() const override { return ZeltoMediaAlbumDidUpdateNotification; }
};
