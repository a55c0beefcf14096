#include "medialibrary/ZeltoMediaModelClasses.h"

#include <mutex>

#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaItemInternal.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "medialibrary/ZeltoMediaPlaylistItem.h"
#include "medialibrary/ZeltoMediaSinger.h"

void ZeltoMediaRegisterModelClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ZeltoMediaItem::registerClass();
        ZeltoMediaItemInternal::registerClass();
        ZeltoMediaFolder::registerClass();
        ZeltoMediaAlbum::registerClass();
        ZeltoMediaArtist::registerClass();
        ZeltoMediaSinger::registerClass();
        ZeltoMediaPlaylist::registerClass();
        ZeltoMediaPlaylistItem::registerClass();
        ZeltoMediaUtils::registerComparators();
    });
}
