#include "medialibrary/ZeltoMediaItemInternal.h"

#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger.h"

void ZeltoMediaItemInternal::registerClass() { cd::ManagedObject::registerSubclass<ZeltoMediaItemInternal>("ZeltoMediaItemInternal"); }

std::optional<std::uint32_t> ZeltoMediaItemInternal::playsCountThisDay() const {
    ns::Value v = valueForKey("playsCountThisDay_");
    if (v.isNull()) return std::nullopt;
    return static_cast<std::uint32_t>(v.asInt());
}

void ZeltoMediaItemInternal::setPlaysCountThisDay(std::optional<std::uint32_t> v) {
    setValueForKey("playsCountThisDay_", v ? ns::Value(static_cast<std::int64_t>(*v)) : ns::Value());
}

ns::Ref<ZeltoMediaAlbum> ZeltoMediaItemInternal::album() const { return objectForKey<ZeltoMediaAlbum>("album"); }
void ZeltoMediaItemInternal::setAlbum(const ns::Ref<ZeltoMediaAlbum>& album) { setObjectForKey("album", album); }
ns::Ref<ZeltoMediaSinger> ZeltoMediaItemInternal::singer() const { return objectForKey<ZeltoMediaSinger>("singer"); }
void ZeltoMediaItemInternal::setSinger(const ns::Ref<ZeltoMediaSinger>& singer) { setObjectForKey("singer", singer); }
ns::Ref<ZeltoMediaItem> ZeltoMediaItemInternal::item() const { return objectForKey<ZeltoMediaItem>("item"); }

ns::Bytes ZeltoMediaItemInternal::artworkForCoverArt() const {
    std::string name = artwork();
    if (name.empty()) return {};
    std::string path = ns::strings::appendingPathComponent(ZeltoMediaEngine::sharedEngine()->jpgCoversFolder(), name);
    return ns::FileManager::defaultManager().contentsAtPath(path).value_or(ns::Bytes{});
}
