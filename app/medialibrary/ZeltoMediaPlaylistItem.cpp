#include "medialibrary/ZeltoMediaPlaylistItem.h"

#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"

void ZeltoMediaPlaylistItem::registerClass() {
    cd::ManagedObject::registerSubclass<ZeltoMediaPlaylistItem>("ZeltoMediaPlaylistItem");
}

ns::Ref<ZeltoMediaItem> ZeltoMediaPlaylistItem::item() const { return objectForKey<ZeltoMediaItem>("item"); }
void ZeltoMediaPlaylistItem::setItem(const ns::Ref<ZeltoMediaItem>& item) { setObjectForKey("item", item); }
ns::Ref<ZeltoMediaPlaylist> ZeltoMediaPlaylistItem::playlist() const {
    return objectForKey<ZeltoMediaPlaylist>("playlist");
}
void ZeltoMediaPlaylistItem::setPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist) {
    setObjectForKey("playlist", playlist);
}
