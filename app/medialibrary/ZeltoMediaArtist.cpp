#include "medialibrary/ZeltoMediaArtist.h"

#include <algorithm>
#include <set>

#include "coredata/ManagedObjectContext.h"
#include "foundation/Localized.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger.h"

void ZeltoMediaArtist::registerClass() { cd::ManagedObject::registerSubclass<ZeltoMediaArtist>("ZeltoMediaArtist"); }

std::string ZeltoMediaArtist::unknownTitlePlaceholder() const {
    return ns::localized("Unknown artist", "ZeltoMedia");
}

std::vector<ns::Ref<ZeltoMediaAlbum>> ZeltoMediaArtist::albumsUnsorted() const {
    return objectsForKey<ZeltoMediaAlbum>("albums_");
}

std::vector<ns::Ref<ZeltoMediaAlbum>> ZeltoMediaArtist::albums() const {
    auto v = albumsUnsorted();
    std::stable_sort(v.begin(), v.end(), [](const ns::Ref<ZeltoMediaAlbum>& a, const ns::Ref<ZeltoMediaAlbum>& b) {
        int c = ZeltoMediaUtils::mediaUnknownCompare(a->title(), b->title());
        if (c != 0) return c < 0;
        return a->year() < b->year();
    });
    return v;
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaArtist::items() const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (auto& album : albumsUnsorted())
        for (auto& i : album->items()) out.push_back(i);
    sortByTitleUnknownLast(out);
    return out;
}

std::vector<ns::Ref<ZeltoMediaSinger>> ZeltoMediaArtist::singers() const {
    std::vector<ns::Ref<ZeltoMediaSinger>> out;
    std::set<ZeltoMediaSinger*> seen;
    for (auto& i : items())
        if (auto s = i->singer(); s && seen.insert(s.get()).second) out.push_back(s);
    std::stable_partition(out.begin(), out.end(),
                          [](const ns::Ref<ZeltoMediaSinger>& s) { return s->title() != ZeltoMediaUnknownTitleMarker; });
    return out;
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaArtist::ipodItems() const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (auto& i : items())
        if (i->isIPOD()) out.push_back(i);
    return out;
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaArtist::notIpodItems() const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (auto& i : items())
        if (!i->isIPOD()) out.push_back(i);
    return out;
}

bool ZeltoMediaArtist::containsIPODItems() const {
    for (auto& a : albumsUnsorted())
        if (a->containsIPODItems()) return true;
    return false;
}

bool ZeltoMediaArtist::containsOnlyIPODItems() const {
    auto all = albumsUnsorted();
    return !all.empty() && std::all_of(all.begin(), all.end(), [](auto& a) { return a->containsOnlyIPODItems(); });
}

bool ZeltoMediaArtist::areTagsEditable() const {
    for (auto& i : items())
        if (i->areTagsEditable()) return true;
    return false;
}

ns::Ref<ZeltoMediaAlbum> ZeltoMediaArtist::albumWithName(const std::optional<std::string>& name) const {
    if (!name) return nullptr;
    for (auto& a : albumsUnsorted())
        if (a->title() == *name) return a;
    return nullptr;
}

void ZeltoMediaArtist::setSingerForAllNotIpodItems(const ns::Ref<ZeltoMediaSinger>& singer) {
    for (auto& i : notIpodItems()) {
        if (i->singer() == singer) continue;
        i->beginUpdate();
        i->setSinger(singer);
        i->endUpdate();
    }
}

bool ZeltoMediaArtist::remove(bool deleteFiles) {
    return removeWith(
        [&] {
            for (auto& album : albumsUnsorted()) album->remove(deleteFiles);
        },
        ZeltoMediaEngineArtistsListUpdatedNotification);
}

bool ZeltoMediaArtist::removeOnlyNonIpodItems(bool deleteFiles) {
    if (isDeleted() || !managedObjectContext() || beingDeleted_) return true;
    auto keep = self<ZeltoMediaArtist>();
    beingDeleted_ = true;
    for (auto& album : albumsUnsorted()) album->removeOnlyNonIpodItems(deleteFiles);
    bool deleteArtist = albumsUnsorted().empty();
    auto ctx = managedObjectContext();
    if (deleteArtist && ctx && !isDeleted()) {
        removed_ = true;
        ctx->deleteObject(keep);
    }
    if (ctx) ctx->save();
    beingDeleted_ = false;
    if (deleteArtist) postListUpdated(ZeltoMediaEngineArtistsListUpdatedNotification);
    return true;
}

void ZeltoMediaArtist::unloadFromMemory() {
    if (auto ctx = managedObjectContext()) ctx->refreshObject(self<ZeltoMediaArtist>(), false);
}
