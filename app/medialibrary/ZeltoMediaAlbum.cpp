#include "medialibrary/ZeltoMediaAlbum.h"

#include <algorithm>

#include "coredata/FetchRequest.h"
#include "coredata/ManagedObjectContext.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaItemInternal.h"
#include "medialibrary/ZeltoMediaSinger.h"

void ZeltoMediaAlbum::registerClass() { cd::ManagedObject::registerSubclass<ZeltoMediaAlbum>("ZeltoMediaAlbum"); }

std::string ZeltoMediaAlbum::unknownTitlePlaceholder() const {
    return ns::localized("Unknown album", "ZeltoMedia");
}

ns::Ref<ZeltoMediaArtist> ZeltoMediaAlbum::artist() const { return objectForKey<ZeltoMediaArtist>("artist"); }
void ZeltoMediaAlbum::setArtist(const ns::Ref<ZeltoMediaArtist>& artist) { setObjectForKey("artist", artist); }

std::vector<ns::Ref<ZeltoMediaItemInternal>> ZeltoMediaAlbum::internalItems() const {
    return objectsForKey<ZeltoMediaItemInternal>("internalItems_");
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaAlbum::items() const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (auto& i : internalItems())
        if (auto item = i->item()) out.push_back(item);
    std::stable_sort(out.begin(), out.end(), [](const ns::Ref<ZeltoMediaItem>& a, const ns::Ref<ZeltoMediaItem>& b) {
        if (a->track() != b->track()) return a->track() < b->track();
        return ns::strings::caseInsensitiveCompare(a->standardTitle(), b->standardTitle()) < 0;
    });
    return out;
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaAlbum::ipodItems() const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (auto& i : items())
        if (i->isIPOD()) out.push_back(i);
    return out;
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaAlbum::notIpodItems() const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (auto& i : items())
        if (!i->isIPOD()) out.push_back(i);
    return out;
}

bool ZeltoMediaAlbum::containsIPODItems() const {
    for (auto& i : items())
        if (i->isIPOD()) return true;
    return false;
}

bool ZeltoMediaAlbum::containsOnlyIPODItems() const {
    auto all = items();
    return !all.empty() && std::all_of(all.begin(), all.end(), [](auto& i) { return i->isIPOD(); });
}

bool ZeltoMediaAlbum::areTagsEditable() const {
    for (auto& i : items())
        if (i->areTagsEditable()) return true;
    return false;
}

void ZeltoMediaAlbum::setSingerForAllNotIpodItems(const ns::Ref<ZeltoMediaSinger>& singer) {
    for (auto& i : notIpodItems()) {
        if (i->singer() == singer) continue;
        i->beginUpdate();
        i->setSinger(singer);
        i->endUpdate();
    }
}

ns::Ref<ZeltoMediaItem> ZeltoMediaAlbum::itemWithName(const std::string& title) const {
    auto ctx = managedObjectContext();
    if (!ctx) return nullptr;
    auto request = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaItem");
    request->setPredicate(ns::Predicate::predicateWithFormat(
        "(%K == %@) AND (%K == %@)",
        {ZeltoMediaItem::albumPropertyName(), ns::Value(const_cast<ZeltoMediaAlbum*>(this)->self<ZeltoMediaAlbum>()),
         ZeltoMediaItem::titlePropertyName(), title}));
    ns::Error error;
    auto found = ctx->executeFetchRequest(request, &error);
    if (!found) {
        ns::log("{}", error.description());
        return nullptr;
    }
    return found->empty() ? nullptr : std::dynamic_pointer_cast<ZeltoMediaItem>(found->back());
}

ns::Bytes ZeltoMediaAlbum::artwork() const {
    for (auto& i : internalItems())
        if (!i->artwork().empty())
            if (auto item = i->item()) return item->artwork();
    return {};
}

ns::Bytes ZeltoMediaAlbum::artworkThumb() const {
    for (auto& i : internalItems())
        if (!i->artworkThumb().empty())
            if (auto item = i->item()) return item->artworkThumb();
    return {};
}

ns::Bytes ZeltoMediaAlbum::artworkForCoverArt() const {
    for (auto& i : internalItems()) {
        auto data = i->artworkForCoverArt();
        if (!data.empty()) return data;
    }
    return artwork();
}

void ZeltoMediaAlbum::setArtwork(const ns::Bytes& data) {
    for (auto& i : items()) i->setArtworkAndThumb(data);
}

void ZeltoMediaAlbum::notifyAboutChanges() {
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaAlbumDidUpdateNotification,
                                                 ns::Value(self<ZeltoMediaAlbum>()));
}

bool ZeltoMediaAlbum::remove(bool deleteFiles) {
    if (!canStartRemoval()) return true;
    auto keep = self<ZeltoMediaAlbum>();
    removed_ = beingDeleted_ = true;
    for (auto& item : items()) item->remove(deleteFiles);
    auto formerArtist = artist();
    if (auto ctx = managedObjectContext()) {
        ctx->deleteObject(keep);
        ctx->save();
    }
    if (formerArtist && formerArtist->albumsUnsorted().empty()) formerArtist->remove(deleteFiles);
    beingDeleted_ = false;
    postListUpdated(ZeltoMediaEngineAlbumsListUpdatedNotification);
    return true;
}

bool ZeltoMediaAlbum::removeOnlyNonIpodItems(bool deleteFiles) {
    if (isDeleted() || !managedObjectContext() || beingDeleted_) return true;
    auto keep = self<ZeltoMediaAlbum>();
    beingDeleted_ = true;
    auto all = items();
    auto own = notIpodItems();
    bool deleteAlbum = own.size() == all.size();
    for (auto& item : own) item->remove(deleteFiles);
    auto formerArtist = artist();
    auto ctx = managedObjectContext();
    if (deleteAlbum && ctx && !isDeleted()) {
        removed_ = true;
        ctx->deleteObject(keep);
    }
    if (ctx) ctx->save();
    if (deleteAlbum && formerArtist && formerArtist->albumsUnsorted().empty()) formerArtist->remove(deleteFiles);
    beingDeleted_ = false;
    if (deleteAlbum) postListUpdated(ZeltoMediaEngineAlbumsListUpdatedNotification);
    return true;
}

void ZeltoMediaAlbum::unloadFromMemory() {
    if (auto ctx = managedObjectContext()) ctx->refreshObject(self<ZeltoMediaAlbum>(), false);
}
