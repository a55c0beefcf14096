#pragma once
// The scratch pad of managed objects over a coordinator's store: inserts, changes and
// deletes (with the delete rules) stay in memory until save writes them in one
// transaction. Fetches see the unsaved changes. One context per store, used on the
// thread that made it (pending changes are processed on that thread's run loop);
// there is no undo manager.
//
// Notifications (object: the context; userInfo arrays of objects under
// InsertedObjectsKey, UpdatedObjectsKey, DeletedObjectsKey, RefreshedObjectsKey,
// InvalidatedObjectsKey): did-change after processPendingChanges (run at the end of
// the run-loop turn in which objects changed, and before every save), will-save and
// did-save around a successful save.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "coredata/FetchRequest.h"
#include "coredata/ManagedObject.h"
#include "coredata/PersistentStore.h"
#include "foundation/Error.h"
#include "foundation/Notification.h"
#include "foundation/Object.h"

namespace cd {

class PersistentStoreCoordinator;

inline constexpr const char* ManagedObjectContextObjectsDidChangeNotification =
    "NSManagedObjectContextObjectsDidChangeNotification";
inline constexpr const char* ManagedObjectContextWillSaveNotification = "NSManagedObjectContextWillSaveNotification";
inline constexpr const char* ManagedObjectContextDidSaveNotification = "NSManagedObjectContextDidSaveNotification";
inline constexpr const char* InsertedObjectsKey = "inserted";
inline constexpr const char* UpdatedObjectsKey = "updated";
inline constexpr const char* DeletedObjectsKey = "deleted";
inline constexpr const char* RefreshedObjectsKey = "refreshed";
inline constexpr const char* InvalidatedObjectsKey = "invalidated";
inline constexpr const char* InvalidatedAllObjectsKey = "invalidatedAll";

class ManagedObjectContext : public ns::Object {
public:
    ManagedObjectContext();
    ~ManagedObjectContext() override;

    ns::Ref<PersistentStoreCoordinator> persistentStoreCoordinator() const { return coordinator_; }
    void setPersistentStoreCoordinator(const ns::Ref<PersistentStoreCoordinator>& coordinator);

    // A new object of the entity; null (with a log line) for an unknown entity or
    // without a store.
    ns::Ref<ManagedObject> insertNewObject(const std::string& entityName);
    template <class T> ns::Ref<T> insertNewObject(const std::string& entityName) {
        return std::dynamic_pointer_cast<T>(insertNewObject(entityName));
    }
    void insertObject(const ns::Ref<ManagedObject>& object);
    // Marks the object deleted and applies the delete rules at once: nullify clears
    // the inverse links, cascade deletes the destinations; deny is checked by save.
    void deleteObject(const ns::Ref<ManagedObject>& object);

    // Null (and error) when the request cannot be run.
    std::optional<std::vector<ns::Ref<ManagedObject>>> executeFetchRequest(const ns::Ref<FetchRequest>& request,
                                                                          ns::Error* error = nullptr);
    // ns::NotFound on error.
    std::size_t countForFetchRequest(const ns::Ref<FetchRequest>& request, ns::Error* error = nullptr);

    bool hasChanges() const { return changedCount_ > 0; }
    // Validates (deny rules, required values) and writes every change in one
    // transaction. On failure nothing is written and the changes stay pending.
    bool save(ns::Error* error = nullptr);
    // Grows with every insert, change, delete, refresh, rollback and reset: a copy
    // of it tells a cache of values read from the objects whether it still holds.
    std::uint64_t changeCount() const { return changeCount_; }
    // Drops every unsaved change.
    void rollback();
    // Forgets every object (they become detached) and every change.
    void reset();
    // Posts did-change for what changed since the last call.
    void processPendingChanges();

    // The object of the identity, as a fault when not registered yet; null for an
    // identity of another store or model.
    ns::Ref<ManagedObject> objectWithID(const ns::Ref<ManagedObjectID>& objectID);
    // The object, loaded; null and error when it does not exist in the store.
    ns::Ref<ManagedObject> existingObjectWithID(const ns::Ref<ManagedObjectID>& objectID, ns::Error* error = nullptr);
    ns::Ref<ManagedObject> objectRegisteredForID(const ns::Ref<ManagedObjectID>& objectID) const;
    // mergeChanges false: unsaved changes are dropped and the object becomes a fault.
    // true: the stored values are read again under the unsaved changes.
    void refreshObject(const ns::Ref<ManagedObject>& object, bool mergeChanges);
    // Identities are permanent from insertion on; kept for callers of the platform's API.
    bool obtainPermanentIDsForObjects(const std::vector<ns::Ref<ManagedObject>>&, ns::Error* = nullptr) {
        return true;
    }

    // The identities (URI forms, under the same keys) of what a did-save
    // notification reports, taken on the saving context's own thread so that
    // another thread can merge them.
    static ns::Value savedObjectURIs(const ns::Notification& didSave);
    // Brings this context in line with a save made by another context over the
    // same store file: the keys the save used are not handed out again, the
    // registered objects it changed are read again (unsaved changes stay), those
    // it deleted are forgotten, and did-change is posted with them.
    void mergeChangesFromSavedObjectURIs(const ns::Value& uris);

    std::vector<ns::Ref<ManagedObject>> insertedObjects() const;
    std::vector<ns::Ref<ManagedObject>> updatedObjects() const;
    std::vector<ns::Ref<ManagedObject>> deletedObjects() const;
    std::vector<ns::Ref<ManagedObject>> registeredObjects() const;

private:
    friend class ManagedObject;

    static std::uint64_t keyOf(const EntityDescription* entity, std::int64_t pk) {
        return (static_cast<std::uint64_t>(entity->index()) << 48) | static_cast<std::uint64_t>(pk);
    }
    ns::Ref<PersistentStore> store() const;
    ns::Ref<ManagedObject> makeObject(const ns::Ref<EntityDescription>& entity);
    // The registered object or a new fault.
    ns::Ref<ManagedObject> objectFor(const EntityDescription* entity, std::int64_t pk);
    ns::Ref<ManagedObject> materialize(const EntityDescription* entity, std::int64_t pk, PersistentStore::Row* row);
    void hydrate(ManagedObject& o, PersistentStore::Row&& row);
    void registerObject(ManagedObject& o);
    // Called by an object that goes away while registered.
    void unregisterObject(ManagedObject& o);
    ns::Ref<ManagedObject> registered(std::uint64_t key) const;
    void forget(ManagedObject& o);
    // The list of unsaved objects.
    void addChanged(const ns::Ref<ManagedObject>& o);
    ns::Ref<ManagedObject> removeChanged(ManagedObject& o);
    // Puts each entity's unsaved objects in key order (and drops the gaps).
    void orderChanged() const;
    template <class F> void forEachChanged(F&& f) const {
        orderChanged();
        for (const auto& list : changed_)
            for (const auto& o : list) f(o);
    }
    // Takes every unsaved object out of the list, in key order.
    std::vector<ns::Ref<ManagedObject>> takeChanged();
    // The lists of what changed since the last did-change notification.
    enum Pending : std::uint8_t { PendingInserted = 1, PendingUpdated = 2, PendingDeleted = 4 };
    void addPending(const ns::Ref<ManagedObject>& o, Pending which);
    void removePending(ManagedObject& o, Pending which) { o.pending_ &= static_cast<std::uint8_t>(~which); }
    void clearPending();
    ns::Value pendingArray(Pending which) const;
    void fulfillFault(ManagedObject& o);
    // Reads the to-one destinations (slot) of every object of o's fetch that are faults.
    void prefetchToOne(const ManagedObject& o, int slot);
    std::vector<ns::Ref<ManagedObject>> prefetched_;
    std::uint64_t prefetchTurn_ = 1;
    void loadToMany(ManagedObject& o, int index);
    void objectDidChange(ManagedObject& o);
    // The unsaved objects in one state, in key order.
    std::vector<ns::Ref<ManagedObject>> changedObjects(ManagedObject::State state) const;
    void scheduleProcessing();
    void collectChanges(const std::set<const EntityDescription*>* entities, const std::set<std::string>* joinTables,
                        PersistentStore::Changes& out);
    PersistentStore::PendingProvider pendingProvider();
    bool validateForSave(ns::Error* error);
    void deleteRecursively(ManagedObject& o, std::set<ManagedObject*>& visiting);

    ns::Ref<PersistentStoreCoordinator> coordinator_;
    // Every live object of the context by key; an object leaves it when it goes away.
    KeyMap<ManagedObject*> registry_;
    // Every object with unsaved changes, by entity index; an object knows its place
    // (changedSlot_), a removed one leaves a gap until the list is put in order.
    mutable std::vector<std::vector<ns::Ref<ManagedObject>>> changed_;
    mutable std::vector<bool> changedUnordered_;
    std::size_t changedCount_ = 0;
    // What changed since the last did-change notification; an object is in a list
    // while its bit in pending_ is set (a list may also hold it again or after removal).
    std::vector<ns::Ref<ManagedObject>> pending_[3];
    bool processingScheduled_ = false;
    std::uint64_t changeCount_ = 0;
    bool saving_ = false;
};

} // namespace cd
