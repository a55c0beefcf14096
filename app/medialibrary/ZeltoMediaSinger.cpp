#include "medialibrary/ZeltoMediaSinger.h"

#include <set>

#include "coredata/ManagedObjectContext.h"
#include "foundation/Localized.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaItemInternal.h"

void ZeltoMediaSinger::registerClass() { cd::ManagedObject::registerSubclass<ZeltoMediaSinger>("ZeltoMediaSinger"); }

std::string ZeltoMediaSinger::unknownTitlePlaceholder() const {
    return ns::localized("Unknown artist", "ZeltoMedia");
}

std::vector<ns::Ref<ZeltoMediaItemInternal>> ZeltoMediaSinger::internalItems() const {
    return objectsForKey<ZeltoMediaItemInternal>("items");
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaSinger::songs() const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (auto& i : internalItems())
        if (auto item = i->item()) out.push_back(item);
    sortByTitleUnknownLast(out);
    return out;
}

std::vector<ns::Ref<ZeltoMediaAlbum>> ZeltoMediaSinger::albums(bool unsorted) const {
    std::vector<ns::Ref<ZeltoMediaAlbum>> out;
    std::set<ZeltoMediaAlbum*> seen;
    for (auto& i : internalItems())
        if (auto a = i->album(); a && seen.insert(a.get()).second) out.push_back(a);
    if (!unsorted) sortByTitleUnknownLast(out);
    return out;
}

bool ZeltoMediaSinger::containsIPODItems() const {
    for (auto& i : songs())
        if (i->isIPOD()) return true;
    return false;
}

bool ZeltoMediaSinger::remove(bool deleteFiles) {
    return removeWith(
        [&] {
            for (auto& i : internalItems())
                if (auto item = i->item()) item->remove(deleteFiles);
        },
        ZeltoMediaEngineArtistsListUpdatedNotification);
}
