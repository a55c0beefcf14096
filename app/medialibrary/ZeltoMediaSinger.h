#pragma once
// A performer: the artist of single tracks.
#include <string>
#include <vector>

#include "medialibrary/ZeltoMediaGroupingObject.h"

class ZeltoMediaAlbum;
class ZeltoMediaItemInternal;

class ZeltoMediaSinger : public ZeltoMediaGroupingObject {
public:
    static void registerClass();

    std::vector<ns::Ref<ZeltoMediaItemInternal>> internalItems() const;
    bool hasInternalItems() const { return isLinkedFromItemData("singer"); }
    // By title, unknown last.
    std::vector<ns::Ref<ZeltoMediaItem>> songs() const;
    // Distinct albums of the songs; sorted by title, unknown last, unless unsorted.
    std::vector<ns::Ref<ZeltoMediaAlbum>> albums(bool unsorted) const;
    bool containsIPODItems() const;

    bool remove(bool deleteFiles);
    bool remove() { return remove(false); }

    std::string unknownTitlePlaceholder() const override;

protected:
    std::vector<ns::Ref<ZeltoMediaItem>> itemsToNotify() const override { return songs(); }
};
