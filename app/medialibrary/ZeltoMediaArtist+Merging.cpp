#include "medialibrary/ZeltoMediaArtist+Merging.h"

#include "foundation/Assert.h"
#include "foundation/Log.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger.h"

namespace {

void trace(const std::string& message) { ns::log("{}: {}", "ZeltoMediaArtist applyTitle:singer:cover:", message); }

void moveItem(const ns::Ref<ZeltoMediaItem>& item, const ns::Ref<ZeltoMediaAlbum>& destination,
              const ns::Ref<ZeltoMediaSinger>& singer) {
    item->beginUpdate();
    if (singer) item->setSinger(singer);
    item->attachToAlbum(destination);
    item->endUpdate();
}

} // namespace

void ZeltoMediaArtistMerging::attachNotIpodAlbumsFromArtist(const ns::Ref<ZeltoMediaArtist>& target,
                                                           const ns::Ref<ZeltoMediaArtist>& source) {
    ZeltoMediaEngine::assertEngineThread();
    if (!target || !source || target == source) return;
    auto engine = ZeltoMediaEngine::sharedEngine();
    for (auto& album : source->albumsUnsorted()) {
        if (album->containsOnlyIPODItems()) continue;
        if (album->containsIPODItems()) {
            ns::Ref<ZeltoMediaAlbum> destination;
            for (auto& item : album->notIpodItems()) {
                if (!destination) destination = engine->findOrCreateAlbumWithTitle(album->title(), album->year(), target);
                if (!destination) break;
                moveItem(item, destination, nullptr);
            }
            continue;
        }
        if (auto existing = engine->findAlbumWithTitle(album->title(), album->year(), target)) {
            if (existing == album) continue;
            for (auto& item : album->items()) moveItem(item, existing, nullptr);
        } else {
            album->attachToArtist(target);
        }
    }
}

void ZeltoMediaArtistMerging::applyTitle(const ns::Ref<ZeltoMediaArtist>& artist,
                                         const std::optional<std::string>& newTitle,
                                         const std::optional<std::string>& singerName,
                                         const std::optional<ns::Bytes>& cover) {
    ZeltoMediaEngine::assertEngineThread();
    if (!artist || artist->isDeleted() || artist->isRemoved() || !artist->managedObjectContext()) return;
    auto engine = ZeltoMediaEngine::sharedEngine();
    std::string title = newTitle ? *newTitle : artist->title();
    trace("apply title: " + title);
    auto keep = artist;
    bool setSinger = false;

    artist->beginUpdate();
    if (!artist->containsIPODItems()) {
        trace("artist does not contain ipod items");
        if (title == artist->title()) {
            trace("no changes in title");
            setSinger = true;
        } else {
            auto found = engine->findArtistWithTitle(title);
            if (found && found != artist) {
                trace("artist already exists");
                if (singerName) artist->setSingerForAllNotIpodItems(engine->findOrCreateSingerWithTitle(*singerName));
                attachNotIpodAlbumsFromArtist(found, artist);
            } else if (found) {
                trace("the same artist");
                setSinger = true;
            } else {
                trace("new artist");
                // Stored trimmed, as the finders compare, so that the next
                // lookup of this name finds this artist.
                artist->setSafeTitle(ns::strings::trimmingWhitespaceAndNewlines(title));
                setSinger = true;
            }
        }
    } else if (auto target = engine->findOrCreateArtistWithTitle(title); target && target != artist) {
        ns::Ref<ZeltoMediaSinger> singer;
        for (auto& album : artist->albumsUnsorted()) {
            if (!album->containsIPODItems()) {
                if (cover) album->setArtwork(*cover);
                album->attachToArtist(target);
                continue;
            }
            auto own = album->notIpodItems();
            if (own.empty()) continue;
            auto destination = engine->findOrCreateAlbumWithTitle(album->title(), album->year(), target);
            if (!destination) continue;
            if (singerName && !singer) singer = engine->findOrCreateSingerWithTitle(*singerName);
            for (auto& item : own) {
                if (singer) moveItem(item, destination, singer);
                else item->attachToAlbum(destination);
            }
            if (cover) destination->setArtwork(*cover);
            destination->notifyAboutChanges();
        }
    }
    if (setSinger && singerName) artist->setSingerForAllNotIpodItems(engine->findOrCreateSingerWithTitle(*singerName));
    artist->endUpdate();
    if (artist->items().empty()) artist->remove(true);
}
