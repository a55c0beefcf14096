#include "files/viewers/BPBookmarkStorageProvider.h"

#include "coredata/CoreDataErrors.h"
#include "coredata/FetchRequest.h"
#include "coredata/StoreStack.h"
#include "foundation/Assert.h"
#include "foundation/Bundle.h"
#include "foundation/Container.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Predicate.h"
#include "foundation/Singletons.h"

namespace {
constexpr const char* kEntity = "BPBookmark";
} // namespace

BPBookmarkStorageProvider::~BPBookmarkStorageProvider() = default;

ns::Ref<BPBookmarkStorageProvider> BPBookmarkStorageProvider::sharedProvider() {
    return ns::Singleton<BPBookmarkStorageProvider>::get();
}

void BPBookmarkStorageProvider::destroyProvider() {
    auto old = ns::Singleton<BPBookmarkStorageProvider>::peek();
    ns::Singleton<BPBookmarkStorageProvider>::set(nullptr);
    if (old) old->saveContext();
}

ns::Ref<ns::URL> BPBookmarkStorageProvider::applicationLibraryDirectory() {
    return ns::URL::fileURLWithPath(ns::Container::libraryDirectory(), true);
}

ns::Ref<ns::URL> BPBookmarkStorageProvider::applicationDocumentsDirectory() {
    return ns::URL::fileURLWithPath(ns::Container::documentsDirectory(), true);
}

std::string BPBookmarkStorageProvider::storePath() {
    return ns::strings::appendingPathComponent(ns::Container::libraryDirectory(), "bookmarkStorage.sqlite");
}

ns::Ref<cd::ManagedObjectModel> BPBookmarkStorageProvider::managedObjectModel() {
    ns::assertMainThread();
    if (!managedObjectModel_) {
        BPBookmark::registerClass();
        std::string path = ns::Bundle::mainBundle()->pathForResource("bookmarkStorage", "momd");
        ns::Error error;
        managedObjectModel_ = cd::ManagedObjectModel::modelWithContentsOfFile(path, &error);
        if (!managedObjectModel_) ns::log("Unresolved error {}, {}", error.description(), error.userInfo().description());
    }
    return managedObjectModel_;
}

ns::Ref<cd::PersistentStoreCoordinator> BPBookmarkStorageProvider::persistentStoreCoordinator() {
    ns::assertMainThread();
    if (persistentStoreCoordinator_) return persistentStoreCoordinator_;
    auto model = managedObjectModel();
    if (!model) return nullptr;
    std::string store = storePath();
    auto coordinator = cd::PersistentStoreCoordinator::initWithManagedObjectModel(model);
    ns::Error error;
    // The file is left as it is: a later launch (or a repaired file) may still open it.
    if (!coordinator->addPersistentStoreWithType(cd::SQLiteStoreType, "", store, ns::Value(), &error)) {
        ns::log("Unresolved error {}, {}", error.description(), error.userInfo().description());
        return nullptr;
    }
    persistentStoreCoordinator_ = coordinator;
    return persistentStoreCoordinator_;
}

ns::Ref<cd::ManagedObjectContext> BPBookmarkStorageProvider::managedObjectContext() {
    ns::assertMainThread();
    return cd::contextOnFirstUse(managedObjectContext_, [this] { return persistentStoreCoordinator(); });
}

std::vector<ns::Ref<cd::ManagedObject>> BPBookmarkStorageProvider::fetchBookmarks(const std::string* key) {
    auto ctx = managedObjectContext();
    if (!ctx) return {};
    auto request = cd::FetchRequest::fetchRequestWithEntityName(kEntity);
    // Equality: a path holding * or ? must not match (and then overwrite) other files' entries.
    if (key) request->setPredicate(ns::Predicate::predicateWithFormat("key == %@", {ns::Value(*key)}));
    ns::Error error;
    auto found = ctx->executeFetchRequest(request, &error);
    if (!found) {
        ns::log("Unresolved error {}, {}", error.description(), error.userInfo().description());
        return {};
    }
    return *found;
}

ns::Ref<BPBookmark> BPBookmarkStorageProvider::bookmarkForKey(const std::string& key) {
    auto found = fetchBookmarks(&key);
    return found.empty() ? nullptr : ns::cast<BPBookmark>(found.front());
}

ns::Ref<BPBookmark> BPBookmarkStorageProvider::bookmarkWithUserInfo(const ns::Value& userInfo, const std::string& key) {
    auto model = managedObjectModel();
    auto entity = model ? model->entityNamed(kEntity) : nullptr;
    if (!entity) return nullptr;
    auto bookmark = ns::cast<BPBookmark>(cd::ManagedObject::initWithEntity(entity, nullptr));
    if (!bookmark) return nullptr;
    bookmark->setKey(key);
    bookmark->setUserInfo(userInfo);
    return bookmark;
}

std::optional<ns::Error> BPBookmarkStorageProvider::saveBookmarkWithUserInfo(const ns::Value& userInfo,
                                                                             const std::string& key) {
    auto ctx = managedObjectContext();
    if (!ctx) return std::nullopt;
    if (auto existing = bookmarkForKey(key)) {
        existing->setUserInfo(userInfo);
    } else {
        if (auto made = bookmarkWithUserInfo(userInfo, key)) ctx->insertObject(made);
    }
    ns::Error error;
    if (!ctx->save(&error)) {
        ns::log("BPBookmarkStorageProvider: the reading position cannot be saved: {}", error.description());
        return error;
    }
    return std::nullopt;
}

void BPBookmarkStorageProvider::removeBookmarkForKey(const std::string& key) {
    auto ctx = managedObjectContext();
    if (!ctx) return;
    if (auto found = bookmarkForKey(key)) {
        ctx->deleteObject(found);
        ns::Error error;
        if (!ctx->save(&error)) ns::log("BPBookmarkStorageProvider: cannot delete a reading position: {}", error.description());
    }
}

void BPBookmarkStorageProvider::deleteAllBookmarks() {
    auto all = fetchBookmarks(nullptr);
    auto ctx = managedObjectContext();
    if (!ctx) return;
    for (auto& b : all) ctx->deleteObject(b);
    ns::Error error;
    if (!ctx->save(&error)) ns::log("BPBookmarkStorageProvider: cannot delete the reading positions: {}", error.description());
}

std::optional<ns::Error> BPBookmarkStorageProvider::saveContext() {
    auto ctx = managedObjectContext_;
    if (!ctx || !ctx->hasChanges()) return std::nullopt;
    ns::Error error;
    if (!ctx->save(&error)) {
        ns::log("Unresolved error {}, {}", error.description(), error.userInfo().description());
        return error;
    }
    return std::nullopt;
}
