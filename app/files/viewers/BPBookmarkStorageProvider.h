#pragma once
// The reading-position store: "bookmarkStorage.sqlite" in Library, one BPBookmark
// per key. Its stack is built on first use; a store that cannot be opened leaves
// the provider without a context (lookups find nothing, saves do nothing) until
// the next use tries again. Main thread only.
#include <optional>
#include <string>

#include "coredata/ManagedObjectContext.h"
#include "coredata/ManagedObjectModel.h"
#include "coredata/PersistentStoreCoordinator.h"
#include "files/viewers/BPBookmark.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/URL.h"
#include "foundation/Value.h"

class BPBookmarkStorageProvider : public ns::Object {
public:
    BPBookmarkStorageProvider() = default;
    ~BPBookmarkStorageProvider() override;

    static ns::Ref<BPBookmarkStorageProvider> sharedProvider();
    // Saves and drops the shared provider; the next sharedProvider makes a new one.
    static void destroyProvider();

    // The entry whose key equals key; null when none (or the fetch failed).
    ns::Ref<BPBookmark> bookmarkForKey(const std::string& key);
    // Replaces the user info of the entry found for key, or inserts a new one; then saves.
    std::optional<ns::Error> saveBookmarkWithUserInfo(const ns::Value& userInfo, const std::string& key);
    // A new entry in no context yet; null when the model cannot be loaded.
    ns::Ref<BPBookmark> bookmarkWithUserInfo(const ns::Value& userInfo, const std::string& key);
    void removeBookmarkForKey(const std::string& key);
    void deleteAllBookmarks();
    // Saves only when there are changes.
    std::optional<ns::Error> saveContext();

    ns::Ref<cd::ManagedObjectModel> managedObjectModel();
    ns::Ref<cd::PersistentStoreCoordinator> persistentStoreCoordinator();
    ns::Ref<cd::ManagedObjectContext> managedObjectContext();

    static ns::Ref<ns::URL> applicationLibraryDirectory();
    static ns::Ref<ns::URL> applicationDocumentsDirectory();
    // Where the store lives: Library/bookmarkStorage.sqlite.
    static std::string storePath();

private:
    std::vector<ns::Ref<cd::ManagedObject>> fetchBookmarks(const std::string* key);

    ns::Ref<cd::ManagedObjectModel> managedObjectModel_;
    ns::Ref<cd::PersistentStoreCoordinator> persistentStoreCoordinator_;
    ns::Ref<cd::ManagedObjectContext> managedObjectContext_;
};
