#include "medialibrary/ZeltoMediaAlbum+Merging.h"

#include "foundation/Assert.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger.h"

namespace {

void moveItem(const ns::Ref<ZeltoMediaItem>& item, const ns::Ref<ZeltoMediaAlbum>& destination,
              const ns::Ref<ZeltoMediaSinger>& singer) {
    item->beginUpdate();
    item->attachToAlbum(destination);
    if (singer) item->setSinger(singer);
    item->endUpdate();
}

} // namespace

void ZeltoMediaAlbumMerging::applyTitle(const ns::Ref<ZeltoMediaAlbum>& album, const std::optional<std::string>& newTitle,
                                        std::optional<std::uint32_t> newYear,
                                        const std::optional<std::string>& artistName,
                                        const std::optional<std::string>& singerName,
                                        const std::optional<ns::Bytes>& cover) {
    ZeltoMediaEngine::assertEngineThread();
    if (!album || album->isDeleted() || album->isRemoved() || !album->managedObjectContext()) return;
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto keep = album;
    std::string title = newTitle ? *newTitle : album->title();
    std::uint32_t year = newYear ? *newYear : album->year();
    auto ownArtist = album->artist();
    std::optional<std::string> artistTitle = artistName;
    if (!artistTitle && ownArtist) artistTitle = ownArtist->title();
    auto singerFor = [&]() -> ns::Ref<ZeltoMediaSinger> {
        return singerName ? engine->findOrCreateSingerWithTitle(*singerName) : nullptr;
    };

    album->beginUpdate();
    auto target = engine->findOrCreateArtistWithTitle(artistTitle);
    if (!target) {
        album->endUpdate();
        return;
    }
    if (album->containsIPODItems()) {
        auto own = album->notIpodItems();
        bool proceed = target == ownArtist || !own.empty();
        auto destination = proceed ? engine->findOrCreateAlbumWithTitle(title, year, target) : nullptr;
        if (destination && destination != album) {
            auto singer = own.empty() ? nullptr : singerFor();
            for (auto& item : own) {
                if (singer) moveItem(item, destination, singer);
                else item->attachToAlbum(destination);
            }
            // An album's artwork lives in its items, so the cover goes on once
            // they are there; a new, empty destination would drop it.
            if (cover) destination->setArtwork(*cover);
            destination->notifyAboutChanges();
        }
    } else {
        auto existing = engine->findAlbumWithTitle(title, year, target);
        if (existing && existing != album) {
            existing->beginUpdate();
            bool hadArtwork = !existing->artwork().empty();
            auto singer = singerFor();
            for (auto& item : album->items()) moveItem(item, existing, singer);
            if (cover && !hadArtwork) existing->setArtwork(*cover);
            // Removal with files: only ever of an album left empty.
            if (album->items().empty()) album->remove(true);
            existing->endUpdate();
        } else {
            // The previous album artist, when left without albums, goes with the library cleanup.
            if (target != ownArtist) album->attachToArtist(target);
            // Stored trimmed, as the finders compare.
            album->setSafeTitle(ns::strings::trimmingWhitespaceAndNewlines(title));
            album->setYear(year);
            if (cover) album->setArtwork(*cover);
            if (singerName) album->setSingerForAllNotIpodItems(singerFor());
        }
    }
    album->endUpdate();
    album->notifyAboutChanges();
}
