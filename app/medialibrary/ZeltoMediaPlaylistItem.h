#pragma once
// One entry of a standard playlist: a library item at a position. One item may
// stand in several entries of one playlist; deleting the item deletes them.
#include <cstdint>

#include "coredata/ManagedObject.h"

class ZeltoMediaItem;
class ZeltoMediaPlaylist;

class ZeltoMediaPlaylistItem : public cd::ManagedObject {
public:
    static void registerClass();

    std::uint32_t order() const { return static_cast<std::uint32_t>(integerForKey("order")); }
    void setOrder(std::uint32_t v) { setValueForKey("order", static_cast<std::int64_t>(v)); }
    ns::Ref<ZeltoMediaItem> item() const;
    void setItem(const ns::Ref<ZeltoMediaItem>& item);
    ns::Ref<ZeltoMediaPlaylist> playlist() const;
    void setPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist);
};
