#include "medialibrary/ZeltoMediaGroupingObject+RunLookup.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "coredata/FetchRequest.h"
#include "coredata/ManagedObjectContext.h"
#include "coredata/ManagedObjectID.h"
#include "foundation/Log.h"
#include "medialibrary/ZeltoMediaFetch.h"
#include "foundation/Predicate.h"
#include "foundation/Strings.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaSinger.h"

namespace ZeltoMediaRunGroupings {
namespace {

using P = ns::Predicate;


// What one run has found or made, by kind and key. Held, not weak: nothing
// else holds an album artist between two files.
class RunTable {
public:
    static RunTable& shared() {
        static RunTable table;
        return table;
    }
    // The engine's context while a run of the queue goes on, else null (and
    // the table forgets the run before).
    ns::Ref<cd::ManagedObjectContext> current(ZeltoMediaEngine& engine) {
        std::string run =
            engine.isScanning() ? engine.runKey() : std::string();
        auto ctx = run.empty() ? nullptr : engine.managedObjectContext();
        if (run != run_ || ctx != ctx_.lock()) {
            singers_.clear();
            artists_.clear();
            albums_.clear();
            run_ = ctx ? run : std::string();
            ctx_ = ctx;
        }
        return ctx;
    }
    using Table = std::unordered_map<std::string, ns::Ref<cd::ManagedObject>>;
    Table singers_, artists_, albums_;

private:
    std::string run_;
    // Not held: the table must not keep a context the engine has let go.
    std::weak_ptr<cd::ManagedObjectContext> ctx_;
};

// A kept grouping still alive in ctx and still carrying what its key names.
template <class T>
ns::Ref<T> kept(RunTable::Table& table, const std::string& key, const ns::Ref<cd::ManagedObjectContext>& ctx,
                const std::function<bool(T&)>& still) {
    auto it = table.find(key);
    if (it == table.end()) return nullptr;
    auto o = std::dynamic_pointer_cast<T>(it->second);
    if (o && !o->isDeleted() && o->managedObjectContext() == ctx && still(*o)) return o;
    table.erase(it);
    return nullptr;
}

// Made as the engine makes it, without the commit: the run's next save writes
// it with the item that names it (a run's unsaved files are added again by the
// next update, and their groupings with them). No list notification inside a
// run, as with the engine's.
template <class T>
ns::Ref<T> insertUnsaved(const ns::Ref<cd::ManagedObjectContext>& ctx, const char* entity,
                         const std::function<void(T&)>& fill) {
    auto object = ctx->insertNewObject<T>(entity);
    if (!object) return nullptr;
    object->beginUpdate();
    fill(*object);
    object->endUpdate();
    return object;
}

// The stored objects of entity that match, still alive and in the context, in
// the store's order. The unsaved groupings of the run are in its table; the
// engine's finders save what they make. Leaving the pending changes out keeps
// the store from writing them under a savepoint for each lookup.
template <class T>
std::optional<std::vector<ns::Ref<T>>> storedMatching(const ns::Ref<cd::ManagedObjectContext>& ctx, const char* entity,
                                                      ns::Ref<P> predicate) {
    auto found = zeltoMediaFetch<T>(ctx, entity, std::move(predicate), {}, 0, false);
    if (!found) return std::nullopt;
    std::vector<ns::Ref<T>> out;
    for (auto& t : *found)
        if (!t->isDeleted() && t->managedObjectContext() == ctx) out.push_back(std::move(t));
    return out;
}

// The last grouping of entity with title t, as the engine's lookup answers,
// else a new one.
template <class T>
ns::Ref<T> titled(RunTable::Table& table, const ns::Ref<cd::ManagedObjectContext>& ctx, const char* entity,
                  const std::string& t) {
    if (auto known = kept<T>(table, t, ctx, [&](T& o) { return o.title() == t; })) return known;
    auto found = storedMatching<T>(ctx, entity, P::predicateWithFormat("title == %@", {t}));
    if (!found) return nullptr;
    std::erase_if(*found, [&](const ns::Ref<T>& o) { return o->title() != t; });
    ns::Ref<T> o = !found->empty() ? found->back() : insertUnsaved<T>(ctx, entity, [&](T& g) { g.setTitle(t); });
    if (o) table[t] = o;
    return o;
}

} // namespace

ns::Ref<ZeltoMediaSinger> singerWithTitle(const std::optional<std::string>& title) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto& table = RunTable::shared();
    auto ctx = table.current(*engine);
    if (!ctx || engine->mainThreadMustWaitForScanner()) return engine->findOrCreateSingerWithTitle(title);
    ZeltoMediaEngine::assertEngineThread();
    return titled<ZeltoMediaSinger>(table.singers_, ctx, "ZeltoMediaSinger", ZeltoMediaUtils::groupingTitle(title));
}

ns::Ref<ZeltoMediaArtist> artistWithTitle(const std::optional<std::string>& title) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto& table = RunTable::shared();
    auto ctx = table.current(*engine);
    if (!ctx || engine->mainThreadMustWaitForScanner()) return engine->findOrCreateArtistWithTitle(title);
    ZeltoMediaEngine::assertEngineThread();
    return titled<ZeltoMediaArtist>(table.artists_, ctx, "ZeltoMediaArtist", ZeltoMediaUtils::groupingTitle(title));
}

ns::Ref<ZeltoMediaAlbum> albumWithTitle(const std::optional<std::string>& title, std::uint32_t year,
                                        const ns::Ref<ZeltoMediaArtist>& artist, bool* made) {
    if (made) *made = false;
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto& table = RunTable::shared();
    auto ctx = table.current(*engine);
    if (!ctx || !artist || engine->mainThreadMustWaitForScanner())
        return engine->findOrCreateAlbumWithTitle(title, year, artist);
    ZeltoMediaEngine::assertEngineThread();
    std::string t = ZeltoMediaUtils::groupingTitle(title);
    std::string key = t + "\n" + std::to_string(year) + "\n" + std::to_string(reinterpret_cast<std::uintptr_t>(artist.get()));
    auto& albums = table.albums_;
    if (auto known = kept<ZeltoMediaAlbum>(albums, key, ctx, [&](ZeltoMediaAlbum& a) {
            return a.title() == t && a.year() == year && a.artist() == artist;
        }))
        return known;
    // The first of the artist's albums of that title and year, as the engine's
    // lookup answers; an artist not saved yet has none in the store.
    ns::Ref<ZeltoMediaAlbum> album;
    auto id = artist->objectID();
    if (id && !id->isTemporaryID()) {
        auto found = storedMatching<ZeltoMediaAlbum>(
            ctx, "ZeltoMediaAlbum", P::predicateWithFormat("(title == %@) AND (artist == %@)", {t, ns::Value(artist)}));
        if (!found) return nullptr;
        for (auto& a : *found)
            if (a->title() == t && a->year() == year && a->artist() == artist) {
                album = a;
                break;
            }
    }
    if (!album) {
        album = insertUnsaved<ZeltoMediaAlbum>(ctx, "ZeltoMediaAlbum", [&](ZeltoMediaAlbum& a) {
            a.setYear(year);
            a.setTitle(t);
            a.setArtist(artist);
        });
        if (made) *made = album != nullptr;
    }
    if (album) albums[key] = album;
    return album;
}

} // namespace ZeltoMediaRunGroupings
