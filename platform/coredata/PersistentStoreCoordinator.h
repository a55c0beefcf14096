#pragma once
// Joins a model to its store. One SQLite store per coordinator.
#include <string>
#include <unordered_map>
#include <vector>

#include "coredata/ManagedObjectID.h"
#include "coredata/ManagedObjectModel.h"
#include "coredata/PersistentStore.h"
#include "foundation/Error.h"

namespace cd {

class PersistentStoreCoordinator : public ns::Object {
public:
    explicit PersistentStoreCoordinator(ns::Ref<ManagedObjectModel> model);
    static ns::Ref<PersistentStoreCoordinator> initWithManagedObjectModel(ns::Ref<ManagedObjectModel> model) {
        return ns::make<PersistentStoreCoordinator>(std::move(model));
    }

    ns::Ref<ManagedObjectModel> managedObjectModel() const { return model_; }

    // type: SQLiteStoreType. location: a file path or a file URL. Options:
    // MigratePersistentStoresAutomaticallyOption with InferMappingModelAutomaticallyOption
    // migrate a store of an older model in place; ReadOnlyPersistentStoreOption.
    // A file that cannot be opened, is damaged, or belongs to an incompatible model
    // gives null and an error; the file is left exactly as it was.
    ns::Ref<PersistentStore> addPersistentStoreWithType(const std::string& type, const std::string& configuration,
                                                        const std::string& location, const ns::Value& options,
                                                        ns::Error* error = nullptr);
    bool removePersistentStore(const ns::Ref<PersistentStore>& store, ns::Error* error = nullptr);
    std::vector<ns::Ref<PersistentStore>> persistentStores() const;
    ns::Ref<PersistentStore> persistentStoreForURL(const std::string& location) const;

    ns::Value metadataForPersistentStore(const ns::Ref<PersistentStore>& store) const;
    void setMetadata(const ns::Value& metadata, const ns::Ref<PersistentStore>& store);
    // Reads a store file's metadata without opening it for use.
    static ns::Value metadataForPersistentStoreOfType(const std::string& type, const std::string& location,
                                                      ns::Error* error = nullptr);

    // The identity named by "x-coredata://<store>/<entity>/p<key>"; null when the
    // text is not one of this coordinator's identities.
    ns::Ref<ManagedObjectID> managedObjectIDForURIRepresentation(const std::string& uri) const;

    // One identity object per object of the store, shared by every context.
    ns::Ref<ManagedObjectID> objectIDFor(const EntityDescription* entity, std::int64_t pk);
    ns::Ref<PersistentStore> store() const { return store_; }

    // A file URL becomes its path; other text is taken as a path.
    static std::string pathForLocation(const std::string& location);

private:
    ns::Ref<ManagedObjectModel> model_;
    ns::Ref<PersistentStore> store_;
    std::unordered_map<std::uint64_t, ns::Weak<ManagedObjectID>> ids_;
    std::size_t sweepAt_ = 4096;
};

} // namespace cd
