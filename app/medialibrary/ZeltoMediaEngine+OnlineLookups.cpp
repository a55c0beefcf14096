// The engine's side of the online lookups: lyrics queries through its own
// loader, cover queries through the shared artwork loader, and the storing of
// what comes back in the item that asked.
#include "foundation/Assert.h"
#include "foundation/CharacterSet.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtworkLoader.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaLyricsLoader.h"
#include "uikit/Image.h"

namespace {

// Lets a text of nothing but spaces and line breaks count as empty in the tests below.
std::string trimmed(const std::string& s) {
    return ns::strings::trimming(s, ns::CharacterSet::whitespaceAndNewlineCharacterSet());
}

// Observers run before this returns, so the callers that store something post only after
// endUpdate.
void postDirect(const char* name, const ns::Ref<ZeltoMediaEngine>& engine, ns::Value userInfo) {
    ns::NotificationCenter::defaultCenter().post(name, ns::Value(engine), std::move(userInfo));
}

} // namespace

void ZeltoMediaEngine::startOnlineLookups() {
    auto covers = ZeltoMediaArtworkLoader::sharedLoader();
    // These settings land on the shared loader and so hold for its other users too, while the
    // lyrics loader is the engine's own and is made anew on each call.
    covers->setMode(ZeltoMediaArtworkLoaderMixedMode);
    covers->setSingleRequestMode(true);
    lyricsLoader_ = ns::make<ZeltoMediaLyricsLoader>();
    lyricsLoader_->setPirateMode(true);
}

void ZeltoMediaEngine::stopOnlineLookups() {
    // The loader itself stays, so a later queryLyrics can still use it. Cover requests are not
    // cancelled here.
    if (lyricsLoader_) lyricsLoader_->cancelAll();
}

// --- lyrics ---

namespace {
// The item that asked, while it is still in the library.
bool isLive(const ns::Ref<ZeltoMediaItem>& item) {
    // A null item is the normal case when the weak reference of a query has run out. Items that
    // aren't audio fail as well, so they get neither lyrics nor covers.
    return item && !item->isDeleted() && !item->isRemoved() && item->managedObjectContext() && item->isAudio();
}
} // namespace

void ZeltoMediaEngine::queryLyrics(const std::vector<std::string>& query, const ns::Ref<ZeltoMediaItem>& item) {
    NS_ASSERT(ns::isMainThread());
    if (!isLyricsLoadingEnabled() || !lyricsLoader_) return;
    // The query is read by position, title and then artist, and either may be missing. For a query
    // of one entry the loader gets no artist at all, while the notification below carries an empty
    // one.
    std::optional<std::string> title, artist;
    if (query.size() > 0) title = query[0];
    if (query.size() > 1) artist = query[1];
    // Both references are weak, so a slow lookup keeps neither the engine nor the item alive. If
    // the engine is gone the answer is dropped; if only the item is gone, updateLyrics gets null
    // and still reports the end of the query.
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    ns::Weak<ZeltoMediaItem> asker = item;
    lyricsLoader_->loadLyricsAsyncForSongTitle(title, artist, self<ZeltoMediaEngine>(), [weak, asker](const ns::Value& r) {
        if (auto e = weak.lock()) e->updateLyrics(r, asker.lock());
    });
    // Posted once the loader has been asked, to tell observers that the status for this title and
    // artist may have changed.
    postDirect(ZeltoMediaEngineDidChangeFetchLyricsStatusForTitleAndArtistNotification, self<ZeltoMediaEngine>(),
               ns::Value::dict({{"title", title.value_or("")}, {"artist", artist.value_or("")}}));
}

bool ZeltoMediaEngine::isLoadingLyricsForTitle(const std::string& title, const std::string& artist) const {
    NS_ASSERT(ns::isMainThread());
    return lyricsLoader_ && lyricsLoader_->isLoadingLyricsForTitle(title, artist);
}

void ZeltoMediaEngine::updateLyrics(const ns::Value& result, const ns::Ref<ZeltoMediaItem>& item) {
    NS_ASSERT(ns::isMainThread());
    // While a scanner exists the answer is dropped here, before any item is touched.
    if (scannerExists_) return;
    std::string lyrics = trimmed(result[ZeltoMediaLyricsLoaderLyricsKey].asString());
    std::string legal = trimmed(result[ZeltoMediaLyricsLoaderLegalLyricsKey].asString());
    std::string url = trimmed(result[ZeltoMediaLyricsLoaderLyricsPageURLKey].asString());
    std::string archive = result[ZeltoMediaLyricsLoaderWebPageArchivePathKey].asString();
    std::string title = result[ZeltoMediaLyricsLoaderTitleKey].asString();
    std::string artist = result[ZeltoMediaLyricsLoaderArtistKey].asString();
    // Legal lyrics count only together with the address of their page, whereas plain lyrics are
    // enough alone. A legal text without an address therefore ends in the status notification
    // below.
    if (!lyrics.empty() || (!legal.empty() && !url.empty())) {
        updateLyrics(lyrics, legal, url, title, artist, archive, item);
        return;
    }
    postDirect(ZeltoMediaEngineDidChangeFetchLyricsStatusForTitleAndArtistNotification, self<ZeltoMediaEngine>(),
               ns::Value::dict({{"title", title}, {"artist", artist}}));
}

void ZeltoMediaEngine::updateLyrics(const std::string& lyrics, const std::string& legalLyrics,
                                    const std::string& lyricsURL, const std::string& title, const std::string& artist,
                                    const std::string& webArchive, const ns::Ref<ZeltoMediaItem>& item) {
    NS_ASSERT(ns::isMainThread());
    auto engine = self<ZeltoMediaEngine>();
    // One field that the item lacks and the answer brings is enough. The test is for the answer as
    // a whole: an item with a legal text but no page address gets both written anew when the
    // answer has both.
    bool due = isLive(item) && ((trimmed(item->lyrics()).empty() && !lyrics.empty()) ||
                                (trimmed(item->legalLyrics()).empty() && !legalLyrics.empty()) ||
                                (trimmed(item->legalLyricsURL()).empty() && !lyricsURL.empty()) ||
                                (item->legalLyricsWebArchive().empty() && !webArchive.empty()));
    if (!due) {
        // Nothing to store (the item went or has it all): the query has ended all the same.
        postDirect(ZeltoMediaEngineDidChangeFetchLyricsStatusForTitleAndArtistNotification, engine,
                   ns::Value::dict({{"title", title}, {"artist", artist}}));
        return;
    }
    // The cut-out text itself is never kept: the page is shown instead.
    item->beginUpdate();
    // An empty part of the answer leaves the item's own value as it was.
    if (!legalLyrics.empty()) item->setLegalLyrics(legalLyrics);
    if (!lyricsURL.empty()) item->setLegalLyricsURL(lyricsURL);
    item->setLegalLyricsWebArchive("");
    item->endUpdate();
    postDirect(ZeltoMediaEngineDidFetchLyricsForItemNotification, engine,
               ns::Value::dict({{ZeltoMediaEngineItemNotificationKey, ns::Value(item)}}));
}

// --- covers ---

void ZeltoMediaEngine::queryCover(const std::vector<std::string>& query, const ns::Ref<ZeltoMediaItem>& item) {
    NS_ASSERT(ns::isMainThread());
    // The first two entries are required and the third, the album, is optional: with two entries
    // the request goes out without an album, with one there is no request.
    if (!isCoverArtOnlineLoadingEnabled() || query.size() < 2) return;
    std::optional<std::string> album;
    if (query.size() >= 3) album = query[2];
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    ns::Weak<ZeltoMediaItem> asker = item;
    ZeltoMediaArtworkLoader::sharedLoader()->requestCoverForTitle(
        query[0], query[1], album,
        [weak, asker](const std::string&, const std::string&, const ns::Ref<ui::Image>& image, const ns::Error&) {
            if (auto e = weak.lock()) e->coverFound(image, asker.lock());
        });
}

void ZeltoMediaEngine::coverFound(const ns::Ref<ns::Object>& found, const ns::Ref<ZeltoMediaItem>& item) {
    auto image = ns::cast<ui::Image>(found);
    // The lookup may end long after it was asked, so the state is tested again: no scan running, a
    // real image, and an item still in the library.
    if (isScanning() || !image || !isLive(item)) return;
    auto album = item->album();
    // The first cover wins. Several tracks of one album may each have asked, and once the album
    // has artwork the later answers stop here.
    if (!album || !album->artwork().empty()) return;
    ns::Bytes png = ui::PNGRepresentation(image);
    if (!png.empty()) {
        item->beginUpdate();
        item->setArtworkAndThumb(png);
        item->endUpdate();
        // The other tracks of the album get the same bytes, which spares each of them its own
        // lookup; the asking item already has them.
        for (auto& mate : album->items()) {
            if (mate == item) continue;
            mate->beginUpdate();
            mate->setArtworkAndThumb(png);
            mate->endUpdate();
        }
    }
    postDirect(ZeltoMediaEngineDidFetchCoverArtForItemNotification, self<ZeltoMediaEngine>(),
               ns::Value::dict({{ZeltoMediaEngineItemNotificationKey, ns::Value(item)}}));
}
