#pragma once
// An album artist: the artist to whom albums belong.
#include <string>
#include <vector>

#include "medialibrary/ZeltoMediaGroupingObject.h"

class ZeltoMediaAlbum;
class ZeltoMediaSinger;

// Posted at once (object: the album artist) when a changed bracket closes.
inline constexpr const char* ZeltoMediaArtistDidUpdateNotification = "ZeltoMediaArtistDidUpdateNotification";

class ZeltoMediaArtist : public ZeltoMediaGroupingObject {
public:
    static void registerClass();

    std::string wikipage() const { return stringForKey("wikipage"); }
    void setWikipage(const std::string& v) { setValueForKey("wikipage", v); }
    std::vector<ns::Ref<ZeltoMediaAlbum>> albumsUnsorted() const;

    // By title, unknown last; equal titles by year.
    std::vector<ns::Ref<ZeltoMediaAlbum>> albums() const;
    // The items of all albums, by title, unknown last.
    std::vector<ns::Ref<ZeltoMediaItem>> items() const;
    // Distinct performers of the items, the unknown one last.
    std::vector<ns::Ref<ZeltoMediaSinger>> singers() const;
    std::vector<ns::Ref<ZeltoMediaItem>> ipodItems() const;
    std::vector<ns::Ref<ZeltoMediaItem>> notIpodItems() const;
    bool containsIPODItems() const;
    bool containsOnlyIPODItems() const;
    bool areTagsEditable() const;
    ns::Ref<ZeltoMediaAlbum> albumWithName(const std::optional<std::string>& name) const;
    void setSingerForAllNotIpodItems(const ns::Ref<ZeltoMediaSinger>& singer);

    bool removeOnlyNonIpodItems(bool deleteFiles);
    bool remove(bool deleteFiles);
    bool remove() { return remove(false); }
    void unloadFromMemory();

    std::string unknownTitlePlaceholder() const override;

protected:
    std::vector<ns::Ref<ZeltoMediaItem>> itemsToNotify() const override { return items(); }
    const char* didUpdateNotificationName() const override { return ZeltoMediaArtistDidUpdateNotification; }
};
