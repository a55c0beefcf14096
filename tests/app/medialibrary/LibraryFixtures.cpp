#include "LibraryFixtures.h"

#include "core/BPUtils.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaSinger.h"

namespace fixtures {

std::string docs() { return BPUtils::documentsFolder(); }

std::string doc(const std::string& relative) { return ns::strings::appendingPathComponent(docs(), relative); }

std::string writeFile(const std::string& path, std::size_t size) {
    auto& fm = ns::FileManager::defaultManager();
    fm.createDirectoryAtPath(ns::strings::deletingLastPathComponent(path), true);
    fm.createFileAtPath(path, ns::Bytes(size, 0x41));
    return path;
}

bool exists(const std::string& path) { return ns::FileManager::defaultManager().fileExistsAtPath(path); }

bool isDirectory(const std::string& path) {
    bool dir = false;
    return ns::FileManager::defaultManager().fileExistsAtPath(path, &dir) && dir;
}

namespace {
void group(ZeltoMediaItem& item, const std::optional<std::string>& album, const std::optional<std::string>& artist,
           const std::optional<std::string>& singer, std::uint32_t year) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto a = engine->findOrCreateArtistWithTitle(artist);
    item.setSinger(engine->findOrCreateSingerWithTitle(singer ? singer : artist));
    item.attachToAlbum(engine->findOrCreateAlbumWithTitle(album, year, a));
}
} // namespace

ns::Ref<ZeltoMediaItem> makeItem(const ItemFile& file) {
    std::string path = doc(file.path);
    if (!exists(path)) writeFile(path);
    auto engine = ZeltoMediaEngine::sharedEngine();
    return ZeltoMediaItem::createForPath(engine->managedObjectContext(), path, file.type, [&](ZeltoMediaItem& item) {
        item.setSafeTitle(file.title);
        item.setTrack(file.track);
        if (file.type == ZeltoMediaItem::kAudio) group(item, file.album, file.artist, file.singer, file.year);
    });
}

ns::Ref<ZeltoMediaItem> makeIpodSong(const std::string& title, const std::string& album, const std::string& artist) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto item = ZeltoMediaItem::insertNewItem(engine->managedObjectContext());
    item->beginUpdate();
    item->setType(ZeltoMediaItem::kAudio);
    item->setRelativePath("ipod-library://item/item.mp3?id=" + std::to_string(std::hash<std::string>()(title)));
    item->setSize(12345);
    item->setSafeTitle(title);
    group(*item, album, artist, std::nullopt, 0);
    item->endUpdate();
    item->setCompleted(true);
    engine->save();
    return item;
}

} // namespace fixtures
