// The engine's list queries and the finders of albums, album artists and performers.
#include <algorithm>
#include <functional>
#include <unordered_map>

#include "coredata/FetchRequest.h"
#include "foundation/Assert.h"
#include "foundation/CharacterSet.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger.h"

namespace {

using Items = std::vector<ns::Ref<ZeltoMediaItem>>;
using P = ns::Predicate;

// Runs one query and hands back typed objects. An empty optional means there was no context or the
// fetch failed, while an empty vector means the query ran and matched nothing, so callers can tell
// the two apart. A failure is written to the log only if logErrors is set.
template <class T>
std::optional<std::vector<ns::Ref<T>>> fetch(const ns::Ref<cd::ManagedObjectContext>& ctx, const std::string& entity,
                                             ns::Ref<P> predicate, std::vector<ns::SortDescriptor> sorts = {},
                                             bool logErrors = false) {
    if (!ctx) return std::nullopt;
    auto request = cd::FetchRequest::fetchRequestWithEntityName(entity);
    request->setPredicate(std::move(predicate));
    request->setSortDescriptors(std::move(sorts));
    ns::Error error;
    auto found = ctx->executeFetchRequest(request, &error);
    if (!found) {
        if (logErrors) ns::log("{}", error.description());
        return std::nullopt;
    }
    std::vector<ns::Ref<T>> out;
    out.reserve(found->size());
    // A row that is not a T is dropped here without a message, so the result can be shorter than
    // what the store returned.
    for (auto& o : *found)
        if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
    return out;
}

// The stored forms a path may have on disk: as given, composed and decomposed.
ns::Value pathForms(const std::string& rel) {
    std::vector<std::string> forms = {rel, ns::strings::precomposedStringWithCanonicalMapping(rel),
                                      ns::strings::decomposedStringWithCanonicalMapping(rel)};
    // Sorting brings equal forms side by side so that unique can drop them. A plain ASCII path has
    // three equal forms and ends as one entry; a name with "é" has a composed and a decomposed
    // spelling and ends as two.
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    ns::Value::Array a;
    for (auto& f : forms) a.push_back(ns::Value(f));
    return ns::Value(a);
}

// Trailing slashes go because folderPredicate compares the whole text and adds its own "/" for the
// folders below. A relative path "Music//" becomes "Music"; a lone "/" stays, since the loop stops
// at one character.
std::string folderRelative(const std::string& path) {
    std::string rel = ZeltoMediaUtils::pathRelativeToApplication(path);
    while (rel.size() > 1 && rel.back() == '/') rel.pop_back();
    return rel;
}

// Items of the folder (and with recursive, below it), the SQL doing the rough
// cut and the NFC comparison the exact one.
ns::Ref<P> folderPredicate(const std::string& rel, bool recursive) {
    auto forms = pathForms(rel);
    auto exact = P::predicateWithFormat("%K IN %@", {ZeltoMediaItem::relativeFolderPropertyName(), forms});
    if (!recursive) return exact;
    std::vector<ns::Ref<P>> any{exact};
    // Each spelling gets its own prefix test, so a folder with two stored forms gives three
    // alternatives: the exact match and two prefixes. The added "/" keeps "Music" from also taking
    // in "Music2" or "Music2/Live".
    for (auto& f : forms.asArray())
        any.push_back(P::predicateWithFormat("%K BEGINSWITH %@", {ZeltoMediaItem::relativeFolderPropertyName(),
                                                                   ns::Value(f.asString() + "/")}));
    return P::orPredicateWithSubpredicates(std::move(any));
}

// The second half of the folder query: whatever the predicate let through is tested again with the
// path helpers, using the same rel and the same recursive flag that built the predicate. Passing
// different values for the two would silently lose items.
Items keepInFolder(Items items, const std::string& rel, bool recursive) {
    std::erase_if(items, [&](const ns::Ref<ZeltoMediaItem>& i) {
        return recursive ? !ZeltoMediaUtils::isPathInFolder(i->relativeFolder(), rel)
                         : !ZeltoMediaUtils::isSamePath(i->relativeFolder(), rel);
    });
    return items;
}

// Sorts case-insensitively by a text read and folded once per item; with
// unknownLast, the unknown-title marker sorts after every other text.
template <class Key> void sortByFoldedKey(Items& items, Key key, bool unknownLast) {
    struct Keyed {
        bool unknown;
        std::u16string folded;
        ns::Ref<ZeltoMediaItem> item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    // Each item is moved out of the vector while its key is built, so items holds only emptied
    // references until the last loop puts them back in sorted order. The text is read before the
    // move.
    for (auto& i : items) {
        std::string text = key(*i);
        bool unknown = unknownLast && text == ZeltoMediaUnknownTitleMarker;
        keyed.push_back({unknown, ns::strings::caseInsensitiveSortKey(text), std::move(i)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // When just one of the two is unknown, a goes first exactly if b is the unknown one. With
        // both known or both unknown, the folded text decides.
        if (a.unknown != b.unknown) return b.unknown;
        return a.folded < b.folded;
    });
    // The sizes are equal, as one entry was made for each item, so every emptied slot is filled
    // again.
    for (std::size_t i = 0; i < keyed.size(); ++i) items[i] = std::move(keyed[i].item);
}

// Uses the normalized title and gives the unknown marker no special place, unlike the order
// fetchAudioItems asks for.
void sortByDisplayTitle(Items& items) {
    sortByFoldedKey(items, [](const ZeltoMediaItem& i) { return i.normalizedTitle(); }, false);
}

// Only the last path component counts, so files from different folders are mixed. Names that
// differ only in case compare as equal and keep the order they came in.
void sortByFileName(Items& items) {
    std::stable_sort(items.begin(), items.end(), [](const ns::Ref<ZeltoMediaItem>& a, const ns::Ref<ZeltoMediaItem>& b) {
        return ns::strings::caseInsensitiveCompare(ns::strings::lastPathComponent(a->relativePath()),
                                                   ns::strings::lastPathComponent(b->relativePath())) < 0;
    });
}

// Moves the objects titled with the unknown marker to the end and leaves both groups in their
// former order. It does no sorting of its own, so the caller must have the list in title order
// already.
template <class T> void unknownLastOnly(std::vector<ns::Ref<T>>& v) {
    std::stable_partition(v.begin(), v.end(),
                          [](const ns::Ref<T>& o) { return o->title() != ZeltoMediaUnknownTitleMarker; });
}

Items visibleOnly(Items items) {
    ZeltoMediaEngine::eraseItemsOfSystemFolders(items);
    return items;
}

// An empty search text matches nothing rather than everything, so clearing a search gives an empty
// list.
bool fileNameMatches(const ZeltoMediaItem& item, const std::string& text) {
    if (text.empty()) return false;
    std::string name = ns::strings::lastPathComponent(item.relativePath());
    return !name.empty() && ns::strings::contains(name, text, ns::CaseInsensitiveSearch);
}

// Common end of the file name searches: filter by name, drop what lies in system folders, then
// sort by file name. The name test comes first so that folders are walked only for the items that
// matched, and the sort comes last so that it handles the shortest list.
Items byFileNameMatch(Items items, const std::string& text, bool audioOrVideoOnly = false) {
    std::erase_if(items, [&](const ns::Ref<ZeltoMediaItem>& i) {
        if (audioOrVideoOnly && !i->isAudio() && !i->isVideo()) return true;
        return !fileNameMatches(*i, text);
    });
    items = visibleOnly(std::move(items));
    sortByFileName(items);
    return items;
}

// Titles are not assumed to be unique: if several rows carry the same one, the last that the fetch
// returned is taken. No sort is asked for, so the order among such duplicates is whatever the
// store gives. A failed fetch and an empty result both give null.
template <class T> ns::Ref<T> lastWithTitle(const ns::Ref<cd::ManagedObjectContext>& ctx, const char* entity,
                                            const std::string& title) {
    auto found = fetch<T>(ctx, entity, P::predicateWithFormat("title == %@", {title}), {}, true);
    return found && !found->empty() ? found->back() : nullptr;
}

// A new grouping filled inside one update bracket, saved and, outside a scan,
// announced with listUpdated; null without a store.
template <class T>
ns::Ref<T> insertGrouping(ZeltoMediaEngine& engine, const ns::Ref<cd::ManagedObjectContext>& ctx, const char* entity,
                          const std::function<void(T&)>& fill, const char* listUpdated) {
    if (!ctx) return nullptr;
    auto object = ctx->insertNewObject<T>(entity);
    if (!object) return nullptr;
    object->beginUpdate();
    fill(*object);
    object->endUpdate();
    // The save comes before the announcement, so a listener that queries the list in answer to it
    // asks after the save was attempted. The result of the save is not checked, and the object is
    // returned either way.
    ctx->save();
    if (!engine.isScanning())
        ZeltoMediaEngine::postSingleNotificationWithName(listUpdated, ns::Value(engine.self<ZeltoMediaEngine>()));
    return object;
}

// Groupings found or made by title during the current run of the queue. A run
// adds files one after another, most naming the performer, album artist and
// album of the one before; nothing else renames or makes groupings while a run
// holds the screen. An entry must still be alive in the engine's context and
// carry what its key names.
class GroupingMemo {
public:
    static GroupingMemo& shared() {
        static GroupingMemo memo;
        return memo;
    }
    // Returns a remembered grouping only after checking it again; still is the caller's test that
    // the object carries the values its key was built from. An entry that fails any check is
    // removed, and the null sends the caller on to the store.
    template <class T>
    ns::Ref<T> find(ZeltoMediaEngine& engine, const std::string& key, const std::function<bool(T&)>& still) {
        if (!valid(engine)) return nullptr;
        auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        auto o = std::dynamic_pointer_cast<T>(it->second);
        // The context must be the one the engine works with now. An object belonging to another
        // context must not be linked to rows of this one.
        if (o && !o->isDeleted() && o->managedObjectContext() && o->managedObjectContext() == engine.managedObjectContext() &&
            still(*o))
            return o;
        entries_.erase(it);
        return nullptr;
    }
    void note(ZeltoMediaEngine& engine, const std::string& key, const ns::Ref<cd::ManagedObject>& o) {
        if (!o || !valid(engine)) return;
        // When the limit is reached the whole memo is emptied instead of choosing one entry to
        // drop. With 512 entries held, the next note clears them and leaves just the new one; a
        // cleared grouping costs one more fetch when it is next asked for.
        if (entries_.size() >= kHeld) entries_.clear();
        entries_[key] = o;
    }

private:
    // Does more than answer: a change of run also clears the entries here. Outside a scan the run
    // is the empty string, so the memo is emptied, find returns null and note stores nothing. Both
    // must call this before they touch entries_.
    bool valid(ZeltoMediaEngine& engine) {
        std::string run =
            engine.isScanning() ? engine.runKey() : std::string();
        if (run != run_) {
            entries_.clear();
            run_ = run;
        }
        return !run_.empty();
    }
    // Held, not weak: nothing else holds an album artist between two files, so a
    // weak entry would be gone by the next file. A few hundred groupings at most.
    static constexpr std::size_t kHeld = 512;
    std::string run_;
    std::unordered_map<std::string, ns::Ref<cd::ManagedObject>> entries_;
};

// The last songs or videos list made for a context, while the context reports no
// change: the songs screen and the search it hands keystrokes to ask for the same
// list one after the other. Held weakly: the screens hold the items.
class ListMemo {
public:
    // Gives the remembered list if the context is the same, its change count has not moved and all
    // the items are still alive; otherwise it calls make and remembers the result. Without a
    // context, make runs on every call and nothing is kept.
    template <class Make> Items get(const ns::Ref<cd::ManagedObjectContext>& ctx, Make make) {
        if (ctx && context_.lock() == ctx && changeCount_ == ctx->changeCount()) {
            Items out;
            out.reserve(items_.size());
            for (auto& w : items_) {
                auto i = w.lock();
                // One item gone makes the list unusable. If the 57th of 200 has been released, out
                // stops at 56, the size test below fails and the list is made anew. A remembered
                // empty list passes that test, 0 against 0, and is returned as it is.
                if (!i) break;
                out.push_back(std::move(i));
            }
            if (out.size() == items_.size()) return out;
        }
        Items made = make();
        items_.assign(made.begin(), made.end());
        context_ = ctx;
        // Reading the list faults nothing into a change, but the count is taken last all the same.
        changeCount_ = ctx ? ctx->changeCount() : 0;
        if (!ctx) items_.clear();
        return made;
    }

private:
    // Weak, so that the memo does not keep a closed context alive. Once the context is gone, lock
    // gives null, which cannot equal the non-null context of the query.
    std::weak_ptr<cd::ManagedObjectContext> context_;
    std::uint64_t changeCount_ = 0;
    std::vector<ns::Weak<ZeltoMediaItem>> items_;
};

// Songs and videos need a memo each, because a ListMemo checks only the context and its change
// count, not which list was asked for. With a shared one, a video query could be answered with
// songs.
ListMemo& audioMemo() {
    static ListMemo memo;
    return memo;
}

ListMemo& videoMemo() {
    static ListMemo memo;
    return memo;
}

} // namespace

// --- items ---

Items ZeltoMediaEngine::itemsForFolderPath(const std::string& path, bool recursively, const std::string& contentType) {
    // The empty list also stands for "not now" while a scan is running, so a caller must not take
    // it as proof that the folder is empty. The other queries here start with the same test.
    if (mainThreadMustWaitForScanner()) return {};
    std::string rel = folderRelative(path);
    auto predicate = P::andPredicateWithSubpredicates(
        {folderPredicate(rel, recursively),
         P::predicateWithFormat("%K == %@", {ZeltoMediaItem::typePropertyName(), contentType})});
    auto found = fetch<ZeltoMediaItem>(managedObjectContext(), "ZeltoMediaItem", predicate);
    if (!found) return {};
    auto items = keepInFolder(std::move(*found), rel, recursively);
    sortByDisplayTitle(items);
    return items;
}

Items ZeltoMediaEngine::itemsForFolderPath(const std::string& path, bool recursively) {
    if (mainThreadMustWaitForScanner()) return {};
    std::string rel = folderRelative(path);
    auto found = fetch<ZeltoMediaItem>(managedObjectContext(), "ZeltoMediaItem", folderPredicate(rel, recursively));
    if (!found) return {};
    auto items = keepInFolder(std::move(*found), rel, recursively);
    sortByDisplayTitle(items);
    return items;
}

// For callers that don't need an order: the same two-step folder selection without the cost of
// reading and folding the titles.
Items ZeltoMediaEngine::unsortedItemsForFolderPath(const std::string& path, bool recursively) {
    if (mainThreadMustWaitForScanner()) return {};
    std::string rel = folderRelative(path);
    auto found = fetch<ZeltoMediaItem>(managedObjectContext(), "ZeltoMediaItem", folderPredicate(rel, recursively));
    if (!found) return {};
    return keepInFolder(std::move(*found), rel, recursively);
}

Items ZeltoMediaEngine::audioItemsForFolderPath(const std::string& path) {
    return itemsForFolderPath(path, false, ZeltoMediaItem::kAudio);
}

Items ZeltoMediaEngine::videoItemsForFolderPath(const std::string& path) {
    return itemsForFolderPath(path, false, ZeltoMediaItem::kVideo);
}

// The predicate accepts every stored spelling of the path and isSamePath then decides. The path is
// not stripped of trailing slashes as folder paths are. If several rows name the same file, the
// search from the end returns the last one fetched.
ns::Ref<ZeltoMediaItem> ZeltoMediaEngine::itemForPath(const std::string& path) {
    if (mainThreadMustWaitForScanner()) return {};
    std::string rel = ZeltoMediaUtils::pathRelativeToApplication(path);
    auto found = fetch<ZeltoMediaItem>(managedObjectContext(), "ZeltoMediaItem",
                                       P::predicateWithFormat("%K IN %@", {ZeltoMediaItem::relativePathPropertyName(),
                                                                           pathForms(rel)}));
    if (!found) return nullptr;
    for (auto it = found->rbegin(); it != found->rend(); ++it)
        if (ZeltoMediaUtils::isSamePath((*it)->relativePath(), rel)) return *it;
    return nullptr;
}

// The wait test stands before the memo on purpose: during a scan neither a remembered list is
// handed out nor the empty answer stored as the list.
Items ZeltoMediaEngine::audioItems() {
    if (mainThreadMustWaitForScanner()) return {};
    return audioMemo().get(managedObjectContext(), [&] { return fetchAudioItems(); });
}

// Asks the store for no order, because the sort needs the folded title and the place of the
// unknown marker, and both are worked out in memory afterwards. Hidden items are removed first so
// that no keys are made for them.
Items ZeltoMediaEngine::fetchAudioItems() {
    auto found = fetch<ZeltoMediaItem>(managedObjectContext(), "ZeltoMediaItem",
                                       P::predicateWithFormat("%K == %@", {ZeltoMediaItem::typePropertyName(),
                                                                           ZeltoMediaItem::kAudio}),
                                       {}, true);
    if (!found) return {};
    auto items = visibleOnly(std::move(*found));
    // As mediaUnknownCompare orders the titles.
    sortByFoldedKey(items, [](const ZeltoMediaItem& i) { return i.title(); }, true);
    return items;
}

Items ZeltoMediaEngine::videoItems() {
    if (mainThreadMustWaitForScanner()) return {};
    return videoMemo().get(managedObjectContext(), [&] { return fetchVideoItems(); });
}

// Here the store sorts by title and only the unknown titles are moved afterwards. The steps in
// between must keep the order: erasing items does, and so does the stable partition.
Items ZeltoMediaEngine::fetchVideoItems() {
    auto found = fetch<ZeltoMediaItem>(
        managedObjectContext(), "ZeltoMediaItem",
        P::predicateWithFormat("%K == %@", {ZeltoMediaItem::typePropertyName(), ZeltoMediaItem::kVideo}),
        {ns::SortDescriptor(ZeltoMediaItem::titlePropertyName(), true)}, true);
    if (!found) return {};
    auto items = visibleOnly(std::move(*found));
    unknownLastOnly(items);
    return items;
}

void ZeltoMediaEngine::sortItemsByDisplayTitle(Items& items) { sortByDisplayTitle(items); }

void ZeltoMediaEngine::eraseItemsOfSystemFolders(Items& items) {
    // Many items share a folder: each folder's answer (its own flag or an
    // ancestor's) is worked out once. The folders are held while the answers are.
    std::unordered_map<const ZeltoMediaFolder*, bool> known;
    // The map is keyed by bare addresses. If a folder object were released during the walk,
    // another could appear at the same address and be given the first one's answer.
    std::vector<ns::Ref<ZeltoMediaFolder>> held;
    // Walks from the item's folder upwards until it meets a folder with a known answer, a system
    // folder or the top. An item without a folder walks nowhere, counts as not in a system folder
    // and is kept.
    auto inSystem = [&](const ns::Ref<ZeltoMediaFolder>& folder) {
        std::vector<ns::Ref<ZeltoMediaFolder>> path;
        bool system = false;
        for (auto f = folder; f; f = f->parent()) {
            if (auto it = known.find(f.get()); it != known.end()) {
                system = it->second;
                break;
            }
            if (f->isSystem()) {
                system = true;
                path.push_back(std::move(f));
                break;
            }
            path.push_back(f);
        }
        // Every folder walked lies below the answer found.
        for (auto& f : path) {
            // Take A inside B inside system folder C: the first item in A walks all three and
            // marks each as system. A later item in B is answered at once, and one in a new folder
            // D below B needs two steps, D and then the known B.
            known.emplace(f.get(), system);
            held.push_back(std::move(f));
        }
        return system;
    };
    std::erase_if(items, [&](const ns::Ref<ZeltoMediaItem>& i) { return inSystem(i->folder()); });
}

// Items in system folders are still in this list; the file name searches built on it remove them
// in byFileNameMatch.
Items ZeltoMediaEngine::items(const ns::Ref<cd::ManagedObjectContext>& context) {
    if (mainThreadMustWaitForScanner()) return {};
    auto found = fetch<ZeltoMediaItem>(context, "ZeltoMediaItem", P::predicateWithValue(true), {}, true);
    if (!found) return {};
    sortByDisplayTitle(*found);
    return *found;
}

Items ZeltoMediaEngine::audioItemsWithFilenameSubString(const std::string& text) {
    return byFileNameMatch(audioItems(), text);
}

Items ZeltoMediaEngine::videoItemsWithFilenameSubString(const std::string& text) {
    return byFileNameMatch(videoItems(), text);
}

Items ZeltoMediaEngine::itemsWithFilenameSubString(const std::string& text) { return byFileNameMatch(items(), text); }

// Starts from the matches over all items and keeps those that are audio or video, so items of
// other types that matched by name drop out here.
Items ZeltoMediaEngine::audioOrVideoItemsWithFilenameSubString(const std::string& text) {
    return byFileNameMatch(itemsWithFilenameSubString(text), text, true);
}

ns::Ref<cd::FetchRequest> ZeltoMediaEngine::allAudioItemsRequest() {
    // The sort descriptor below names its comparison by a string, so the comparators are
    // registered before a request that depends on that name is handed out.
    ZeltoMediaUtils::registerComparators();
    auto request = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaItem");
    request->setPredicate(
        P::predicateWithFormat("%K == %@", {ZeltoMediaItem::typePropertyName(), ZeltoMediaItem::kAudio}));
    request->setReturnsObjectsAsFaults(true);
    // The request is only built here; whoever runs it gets the rows loaded in groups of 20 as they
    // are reached. Unlike audioItems, it does not filter out items in system folders.
    request->setFetchBatchSize(20);
    request->setSortDescriptors({ns::SortDescriptor(ZeltoMediaItem::titlePropertyName(), true, "mediaUnknownCompare:")});
    return request;
}

// --- groupings ---

std::vector<ns::Ref<ZeltoMediaAlbum>> ZeltoMediaEngine::albums(const ns::Ref<cd::ManagedObjectContext>& context) {
    if (mainThreadMustWaitForScanner()) return {};
    auto found = fetch<ZeltoMediaAlbum>(context, "ZeltoMediaAlbum", P::predicateWithValue(true),
                                        {ns::SortDescriptor("title", true)}, true);
    if (!found) return {};
    auto v = std::move(*found);
    // Orders by unknown album title last, then unknown artist last, then artist name ignoring
    // case, then year. The sort is stable, so albums equal in all of these keep the title order of
    // the fetch. For one artist, a 1975 album comes before a 1976 one whatever their titles are.
    std::stable_sort(v.begin(), v.end(), [](const ns::Ref<ZeltoMediaAlbum>& a, const ns::Ref<ZeltoMediaAlbum>& b) {
        bool ua = a->title() == ZeltoMediaUnknownTitleMarker, ub = b->title() == ZeltoMediaUnknownTitleMarker;
        if (ua != ub) return ub;
        auto aa = a->artist(), ab = b->artist();
        // An album without an artist is compared with an empty name, which is not the unknown
        // marker, so it sorts ahead of the named artists instead of at the end.
        std::string ta = aa ? aa->title() : std::string(), tb = ab ? ab->title() : std::string();
        bool uaa = ta == ZeltoMediaUnknownTitleMarker, uab = tb == ZeltoMediaUnknownTitleMarker;
        if (uaa != uab) return uab;
        int c = ns::strings::caseInsensitiveCompare(ta, tb);
        if (c != 0) return c < 0;
        return a->year() < b->year();
    });
    return v;
}

std::vector<ns::Ref<ZeltoMediaArtist>> ZeltoMediaEngine::artists(const ns::Ref<cd::ManagedObjectContext>& context) {
    if (mainThreadMustWaitForScanner()) return {};
    auto found = fetch<ZeltoMediaArtist>(context, "ZeltoMediaArtist", P::predicateWithValue(true),
                                         {ns::SortDescriptor("title", true)}, true);
    if (!found) return {};
    unknownLastOnly(*found);
    return *found;
}

std::vector<ns::Ref<ZeltoMediaSinger>> ZeltoMediaEngine::singers(const ns::Ref<cd::ManagedObjectContext>& context) {
    if (mainThreadMustWaitForScanner()) return {};
    auto found = fetch<ZeltoMediaSinger>(context, "ZeltoMediaSinger", P::predicateWithValue(true),
                                         {ns::SortDescriptor("title", true)}, true);
    if (!found) return {};
    unknownLastOnly(*found);
    return *found;
}

// Looks for the name exactly as given. findArtistWithTitle passes its title through groupingTitle
// first, so the two can differ for the same input.
ns::Ref<ZeltoMediaArtist> ZeltoMediaEngine::artistWithName(const std::string& name) {
    if (mainThreadMustWaitForScanner()) return {};
    return lastWithTitle<ZeltoMediaArtist>(managedObjectContext(), "ZeltoMediaArtist", name);
}

// Looks in the memo, then in the store, and inserts only if both have nothing. All three steps use
// the same t from groupingTitle, so a singer created here is found again under the same title. The
// result is null if the library must wait or the insertion fails.
ns::Ref<ZeltoMediaSinger> ZeltoMediaEngine::findOrCreateSingerWithTitle(const std::optional<std::string>& title) {
    assertEngineThread();
    if (mainThreadMustWaitForScanner()) return nullptr;
    std::string t = ZeltoMediaUtils::groupingTitle(title);
    auto& memo = GroupingMemo::shared();
    std::string key = "singer\n" + t;
    if (auto known = memo.find<ZeltoMediaSinger>(*this, key, [&](ZeltoMediaSinger& s) { return s.title() == t; }))
        return known;
    auto ctx = managedObjectContext();
    auto found = lastWithTitle<ZeltoMediaSinger>(ctx, "ZeltoMediaSinger", t);
    if (!found)
        found = insertGrouping<ZeltoMediaSinger>(
            *this, ctx, "ZeltoMediaSinger", [&](ZeltoMediaSinger& singer) { singer.setTitle(t); },
            ZeltoMediaEngineArtistsListUpdatedNotification);
    // Noted whether it was found or just made, so the next file of the run with the same title
    // needs no fetch. A null result is ignored by note.
    memo.note(*this, key, found);
    return found;
}

ns::Ref<ZeltoMediaArtist> ZeltoMediaEngine::findArtistWithTitle(const std::optional<std::string>& title) {
    if (mainThreadMustWaitForScanner()) return {};
    return lastWithTitle<ZeltoMediaArtist>(managedObjectContext(), "ZeltoMediaArtist", ZeltoMediaUtils::groupingTitle(title));
}

// Same course as for singers. The "artist" prefix in the key keeps the two kinds apart, since a
// performer and an album artist often share a title and all groupings live in one memo.
ns::Ref<ZeltoMediaArtist> ZeltoMediaEngine::findOrCreateArtistWithTitle(const std::optional<std::string>& title) {
    assertEngineThread();
    if (mainThreadMustWaitForScanner()) return nullptr;
    std::string t = ZeltoMediaUtils::groupingTitle(title);
    auto& memo = GroupingMemo::shared();
    std::string key = "artist\n" + t;
    if (auto known = memo.find<ZeltoMediaArtist>(*this, key, [&](ZeltoMediaArtist& a) { return a.title() == t; }))
        return known;
    auto ctx = managedObjectContext();
    auto found = lastWithTitle<ZeltoMediaArtist>(ctx, "ZeltoMediaArtist", t);
    if (!found)
        found = insertGrouping<ZeltoMediaArtist>(
            *this, ctx, "ZeltoMediaArtist", [&](ZeltoMediaArtist& artist) { artist.setTitle(t); },
            ZeltoMediaEngineArtistsListUpdatedNotification);
    memo.note(*this, key, found);
    return found;
}

// An album is identified by title, artist and year together. The store narrows by the first two
// and the loop picks the year, so equal titles by one artist from 1999 and 2005 stay two albums. A
// missing year counts as 0 and matches only albums stored with year 0.
ns::Ref<ZeltoMediaAlbum> ZeltoMediaEngine::findAlbumWithTitle(const std::optional<std::string>& title,
                                                              std::optional<std::uint32_t> year,
                                                              const ns::Ref<ZeltoMediaArtist>& artist) {
    if (mainThreadMustWaitForScanner()) return {};
    NS_ASSERT(artist && "_artist");
    std::string t = ZeltoMediaUtils::groupingTitle(title);
    std::uint32_t y = year.value_or(0);
    auto found = fetch<ZeltoMediaAlbum>(managedObjectContext(), "ZeltoMediaAlbum",
                                        P::predicateWithFormat("(title == %@) AND (artist == %@)", {t, ns::Value(artist)}),
                                        {}, true);
    if (!found) return nullptr;
    for (auto& a : *found)
        if (a->year() == y) return a;
    return nullptr;
}

ns::Ref<ZeltoMediaAlbum> ZeltoMediaEngine::findOrCreateAlbumWithTitle(const std::optional<std::string>& title,
                                                                      std::optional<std::uint32_t> year,
                                                                      const ns::Ref<ZeltoMediaArtist>& artist) {
    assertEngineThread();
    if (mainThreadMustWaitForScanner()) return nullptr;
    std::string t = ZeltoMediaUtils::groupingTitle(title);
    std::uint32_t y = year.value_or(0);
    auto& memo = GroupingMemo::shared();
    // The artist goes into the key as an address, which tells apart two artists with equal titles.
    // An address alone could be used again by a later object, so the test passed to find also
    // compares the artist itself.
    std::string key = "album\n" + t + "\n" + std::to_string(y) + "\n" +
                      std::to_string(reinterpret_cast<std::uintptr_t>(artist.get()));
    if (auto known = memo.find<ZeltoMediaAlbum>(*this, key, [&](ZeltoMediaAlbum& a) {
            return a.title() == t && a.year() == y && a.artist() == artist;
        }))
        return known;
    // Gets the raw title and year and turns them into t and y by the same rules as above. If those
    // rules changed in only one of the two methods, the search would miss existing albums and
    // duplicates would be created.
    auto found = findAlbumWithTitle(title, year, artist);
    if (!found) {
        // Sets exactly the three values that findAlbumWithTitle searches by and that the memo test
        // compares, so the new album can be found again by either way.
        auto fill = [&](ZeltoMediaAlbum& album) {
            album.setYear(y);
            album.setTitle(t);
            album.setArtist(artist);
        };
        found = insertGrouping<ZeltoMediaAlbum>(*this, managedObjectContext(), "ZeltoMediaAlbum", fill,
                                                ZeltoMediaEngineAlbumsListUpdatedNotification);
    }
    memo.note(*this, key, found);
    return found;
}
