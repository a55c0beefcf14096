#include "medialibrary/ZeltoMediaFolder.h"

#include <algorithm>

#include "coredata/FetchRequest.h"
#include "coredata/ManagedObjectContext.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/Properties.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlayerServices.h"

namespace {

constexpr const char* kDeletedName = "???????????????????????????";
constexpr const char* kDeletedPath = "??????????????????";

// The cached root; a singleton so that a test's reset forgets it.
struct RootCache : ns::Object {
    ns::Ref<ZeltoMediaFolder> root;
};
ns::Ref<RootCache> rootCache() {
    return ns::Singleton<RootCache>::get([] { return ns::make<RootCache>(); });
}

ns::Error folderError() { return ns::Error("ZeltoMediaFolder", 1); }

// One path component that names an entry of its folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string documentsFolder() {
    auto docs = ns::SearchPathForDirectoriesInDomains(ns::DocumentDirectory, ns::UserDomainMask, true);
    return docs.empty() ? std::string() : docs.front();
}

template <class T, class Key> void sortCaseInsensitive(std::vector<ns::Ref<T>>& v, Key key) {
    std::stable_sort(v.begin(), v.end(), [&](const ns::Ref<T>& a, const ns::Ref<T>& b) {
        return ns::strings::caseInsensitiveCompare(key(a), key(b)) < 0;
    });
}

} // namespace

void ZeltoMediaFolder::registerClass() {
    cd::ManagedObject::registerSubclass<ZeltoMediaFolder>("ZeltoMediaFolder");
    ns::Properties::add<ZeltoMediaFolder>("name", [](const ZeltoMediaFolder& f) { return ns::Value(f.name()); });
    ns::Properties::add<ZeltoMediaFolder>("fullPath",
                                          [](const ZeltoMediaFolder& f) { return ns::Value(f.fullPath()); });
    ns::Properties::add<ZeltoMediaFolder>("isSystem", [](const ZeltoMediaFolder& f) { return ns::Value(f.isSystem()); });
}

// --- finding ---

ns::Ref<ZeltoMediaFolder> ZeltoMediaFolder::rootFolder() {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto ctx = engine->managedObjectContext();
    auto cache = rootCache();
    if (cache->root && !cache->root->isGone() && cache->root->managedObjectContext() == ctx) return cache->root;
    if (!ctx) return nullptr;
    auto request = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaFolder");
    request->setPredicate(ns::Predicate::predicateWithFormat("parent_ == nil"));
    ns::Ref<ZeltoMediaFolder> root;
    if (auto found = ctx->executeFetchRequest(request); found && !found->empty())
        root = std::dynamic_pointer_cast<ZeltoMediaFolder>(found->back());
    if (!root) {
        root = ctx->insertNewObject<ZeltoMediaFolder>("ZeltoMediaFolder");
        if (!root) return nullptr;
        root->beginUpdate();
        root->setValueForKey("name_", std::string());
        root->endUpdate();
        ctx->save();
    }
    root->isRoot_ = true;
    cache->root = root;
    return root;
}

ns::Ref<ZeltoMediaFolder> ZeltoMediaFolder::folderForPath(const std::string& path, bool forceCreation) {
    std::string rel = ZeltoMediaUtils::pathRelativeToApplication(path);
    while (rel.size() > 1 && rel.back() == '/') rel.pop_back();
    if (rel == "/Documents") return rootFolder();
    if (!ns::strings::hasPrefix(rel, "/Documents/")) return nullptr;
    auto parts = ns::strings::pathComponents(rel);
    if (parts.size() <= 2) return rootFolder();
    auto current = rootFolder();
    // Many files of one folder come one after another (an update, a batch of
    // downloads): the folder found last is checked name by name up to the root
    // instead of searching each level's children again.
    static ns::Weak<ZeltoMediaFolder> lastFolder;
    static std::string lastPath;
    if (auto last = lastFolder.lock(); last && current && lastPath == rel && !last->isGone() &&
                                       last->managedObjectContext() == current->managedObjectContext()) {
        auto f = last;
        std::size_t i = parts.size();
        while (f && i > 2 && !f->isRoot() && ZeltoMediaUtils::normalized(f->rawName()) == ZeltoMediaUtils::normalized(parts[i - 1])) {
            f = f->parent();
            --i;
        }
        if (i == 2 && f == current) return last;
    }
    for (std::size_t i = 2; current && i < parts.size(); ++i) {
        auto child = current->folderWithName(parts[i]);
        if (!child) {
            if (!forceCreation) return nullptr;
            child = current->createWithName(parts[i]);
            if (!child) return nullptr;
        }
        current = child;
    }
    lastFolder = current;
    lastPath = rel;
    return current;
}

ns::Ref<ZeltoMediaFolder> ZeltoMediaFolder::create(const std::string& path) {
    auto& fm = ns::FileManager::defaultManager();
    bool isDir = false;
    if (fm.fileExistsAtPath(path, &isDir)) {
        if (!isDir) return nullptr;
    } else if (!fm.createDirectoryAtPath(path, true)) {
        return nullptr;
    }
    return folderForPath(path, true);
}

std::vector<ns::Ref<ZeltoMediaFolder>> ZeltoMediaFolder::allFolders() {
    std::vector<ns::Ref<ZeltoMediaFolder>> out;
    for (auto& o : ZeltoMediaEngine::sharedEngine()->folders())
        if (auto f = std::dynamic_pointer_cast<ZeltoMediaFolder>(o)) out.push_back(f);
    return out;
}

ns::Ref<ZeltoMediaFolder> ZeltoMediaFolder::segmentFolderForM3U8Path(const std::string& playlistPath) {
    auto folder = folderForPath(ns::strings::deletingPathExtension(playlistPath));
    // A plain folder that merely shares the name is the user's, not the copy's.
    return folder && !folder->isRoot() && folder->isSystem() ? folder : nullptr;
}

// --- properties ---

std::string ZeltoMediaFolder::name() const { return isGone() ? kDeletedName : rawName(); }

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaFolder::items() const { return objectsForKey<ZeltoMediaItem>("items_"); }

bool ZeltoMediaFolder::isRoot() const { return isRoot_ || (!isGone() && !parent()); }

std::string ZeltoMediaFolder::fullPath() const {
    if (isGone()) return kDeletedPath;
    if (isRoot()) {
        std::string docs = documentsFolder();
        NS_ASSERT(!docs.empty());
        return docs;
    }
    std::string rel = rawName();
    for (auto p = parent(); p; p = p->parent()) {
        std::string n = p->rawName();
        if (!n.empty()) rel = n + "/" + rel;
    }
    return ZeltoMediaUtils::absolutePathFromRelativeToApplication("/Documents/" + rel);
}

bool ZeltoMediaFolder::isSystem() const { return !isGone() && boolForKey("isSystem_"); }

void ZeltoMediaFolder::endUpdate() {
    NS_ASSERT(updateCounter_ > 0);
    --updateCounter_;
}

void ZeltoMediaFolder::save() {
    if (auto ctx = managedObjectContext()) {
        ns::Error error;
        if (!ctx->save(&error)) ns::log("ZeltoMediaFolder: save failed: {}", error.localizedDescription());
    }
}

std::vector<ns::Ref<ZeltoMediaFolder>> ZeltoMediaFolder::folders() const {
    std::vector<ns::Ref<ZeltoMediaFolder>> out;
    if (isGone()) return out;
    for (auto& c : children())
        if (!c->boolForKey("isSystem_")) out.push_back(c);
    sortCaseInsensitive(out, [](const ns::Ref<ZeltoMediaFolder>& f) { return f->rawName(); });
    return out;
}

std::vector<ns::Ref<ZeltoMediaFolder>> ZeltoMediaFolder::systemFolders() const {
    std::vector<ns::Ref<ZeltoMediaFolder>> out;
    if (isGone()) return out;
    for (auto& c : children())
        if (c->boolForKey("isSystem_")) out.push_back(c);
    sortCaseInsensitive(out, [](const ns::Ref<ZeltoMediaFolder>& f) { return f->rawName(); });
    return out;
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaFolder::mediaItems() const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    if (isGone()) return out;
    for (auto& i : items())
        if (!i->isSystem()) out.push_back(i);
    sortCaseInsensitive(out, [](const ns::Ref<ZeltoMediaItem>& i) {
        return ns::strings::lastPathComponent(i->relativePath());
    });
    return out;
}

ns::Ref<ZeltoMediaFolder> ZeltoMediaFolder::folderWithName(const std::string& name) const {
    if (isGone()) return nullptr;
    std::string wanted = ZeltoMediaUtils::normalized(name);
    for (auto& c : children())
        if (ZeltoMediaUtils::normalized(c->rawName()) == wanted) return c;
    return nullptr;
}

// --- changes ---

ns::Ref<ZeltoMediaFolder> ZeltoMediaFolder::createWithName(const std::string& name, ns::Error* error) {
    auto fail = [&]() -> ns::Ref<ZeltoMediaFolder> {
        if (error) *error = folderError();
        return nullptr;
    };
    if (isGone()) return fail();
    // The name comes from users and peers: it must stay inside this folder.
    if (!isPlainName(name)) return fail();
    auto& fm = ns::FileManager::defaultManager();
    std::string childPath = ns::strings::appendingPathComponent(fullPath(), name);
    bool isDir = false;
    if (fm.fileExistsAtPath(childPath, &isDir) && !isDir) return fail();
    if (error) *error = ns::Error();
    if (folderWithName(name)) return fail();
    auto ctx = managedObjectContext();
    auto child = ctx->insertNewObject<ZeltoMediaFolder>("ZeltoMediaFolder");
    if (!child) return nullptr;
    child->setValueForKey("name_", name);
    child->setParent(self<ZeltoMediaFolder>());
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->willMakeSomeFileOperation();
    ns::Error folderError;
    if (!fm.createDirectoryAtPath(child->fullPath(), true, &folderError))
        ns::log("ZeltoMediaFolder: cannot create {}: {}", child->fullPath(), folderError.description());
    engine->didMakeSomeFileOperation();
    save();
    return child;
}

bool ZeltoMediaFolder::setName(const std::string& name, ns::Error* error) {
    if (name.empty() || isGone() || isRoot()) return false;
    if (!isPlainName(name)) {
        if (error) *error = folderError();
        return false;
    }
    if (auto p = parent()) {
        for (auto& sibling : p->children())
            if (ZeltoMediaUtils::normalized(sibling->rawName()) == ZeltoMediaUtils::normalized(name)) return false;
    }
    std::string oldName = rawName();
    std::string oldPath = fullPath();
    setValueForKey("name_", name);
    if (updateCounter_ != 0) return true;
    std::string newPath = ns::strings::appendingPathComponent(ns::strings::deletingLastPathComponent(oldPath), name);
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->willMoveItemsAtFolderPath(oldPath, newPath);
    ns::Error moveError;
    if (!ns::FileManager::defaultManager().moveItemAtPath(oldPath, newPath, &moveError)) {
        setValueForKey("name_", oldName);
        engine->didFailFileOperation();
        ns::log("ZeltoMediaFolder: cannot rename {} to {}: {}", oldPath, name, moveError.localizedDescription());
        if (error) *error = moveError;
        return false;
    }
    engine->didMoveItemsAtFolderPath(oldPath, newPath);
    return true;
}

bool ZeltoMediaFolder::moveTo(const ns::Ref<ZeltoMediaFolder>& target, ns::Error* error) {
    auto refuse = [&]() {
        if (error) *error = folderError();
        return false;
    };
    if (!target || isGone() || target->isGone() || isRoot()) return refuse();
    if (target->folderWithName(rawName())) return refuse();
    // The tree must stay a tree: never under itself or its own subtree.
    for (auto f = target; f; f = f->parent())
        if (f.get() == this) return refuse();
    std::string oldPath = fullPath();
    std::string newPath = ns::strings::appendingPathComponent(target->fullPath(), rawName());
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->willMoveItemsAtFolderPath(oldPath, newPath);
    ns::Error moveError;
    if (!ns::FileManager::defaultManager().moveItemAtPath(oldPath, newPath, &moveError)) {
        engine->didFailFileOperation();
        ns::log("ZeltoMediaFolder: cannot move {} to {}: {}", oldPath, newPath, moveError.localizedDescription());
        if (error) *error = moveError;
        return false;
    }
    // The row moves before the items are re-pointed, so that they find it at its new place.
    setParent(target);
    engine->didMoveItemsAtFolderPath(oldPath, newPath);
    save();
    return true;
}

bool ZeltoMediaFolder::remove() {
    if (isBeingDeleted_ || isGone()) return true;
    NS_ASSERT(!isRoot());
    auto keep = self<ZeltoMediaFolder>();
    auto& nc = ns::NotificationCenter::defaultCenter();
    nc.post(ZeltoMediaFolderWillRemoveNotification, ns::Value(keep));
    isBeingDeleted_ = true;
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->willMakeSomeFileOperation();
    for (auto& child : children()) child->remove();
    for (auto& item : items()) item->remove(true);
    std::string path = fullPath();
    auto& fm = ns::FileManager::defaultManager();
    if (!path.empty() && fm.fileExistsAtPath(path)) fm.removeItemAtPath(path);
    engine->didMakeSomeFileOperation();
    if (parent()) {
        if (auto ctx = managedObjectContext()) {
            ctx->deleteObject(keep);
            save();
        }
    }
    isBeingDeleted_ = false;
    nc.post(ZeltoMediaFolderDidRemoveNotification, ns::Value(keep));
    return true;
}

void ZeltoMediaFolder::_internalRemoveWithItemsButNotFiles() {
    if (isBeingDeleted_ || isGone()) return;
    auto keep = self<ZeltoMediaFolder>();
    isBeingDeleted_ = true;
    for (auto& child : children()) child->_internalRemoveWithItemsButNotFiles();
    for (auto& item : items()) item->remove(false);
    if (parent()) {
        if (auto ctx = managedObjectContext()) {
            ctx->deleteObject(keep);
            ctx->save();
        }
    }
    isBeingDeleted_ = false;
}

void ZeltoMediaFolder::_internalRemoveBecauseVirtual() {
    if (isBeingDeleted_ || isGone()) return;
    auto keep = self<ZeltoMediaFolder>();
    isBeingDeleted_ = true;
    for (auto& child : children()) child->_internalRemoveBecauseVirtual();
    if (parent()) {
        if (auto ctx = managedObjectContext()) {
            ctx->deleteObject(keep);
            ctx->save();
        }
    }
    isBeingDeleted_ = false;
}

bool ZeltoMediaFolder::isFolderContainsItemCurrentlyPlayed() const {
    auto player = ZeltoMediaPlayerServices::installed();
    if (!player || !player->isPlaying()) return false;
    auto item = player->currentItem();
    if (!item) return false;
    for (auto f = item->folder(); f; f = f->parent())
        if (f.get() == this) return true;
    return false;
}

void ZeltoMediaFolder::setIsSystem(bool flag) {
    if (isGone() || !parent()) return;
    setValueForKey("isSystem_", flag);
    for (auto& item : items()) item->setIsSystem(flag);
    for (auto& child : children()) child->setValueForKey("isSystem_", flag);
}
