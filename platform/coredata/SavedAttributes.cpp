#include "coredata/SavedAttributes.h"

#include <algorithm>

#include "coredata/EntityDescription.h"
#include "coredata/ManagedObject.h"
#include "coredata/ManagedObjectContext.h"
#include "coredata/ManagedObjectID.h"
#include "coredata/ManagedObjectModel.h"
#include "coredata/PersistentStore.h"
#include "coredata/PersistentStoreCoordinator.h"
#include "coredata/SQLiteDatabasePrivate.h"

namespace cd {

namespace {

bool hasUnsavedChanges(const ManagedObjectContext& context, const EntityDescription* entity) {
    if (!context.hasChanges()) return false;
    for (const auto& list : {context.insertedObjects(), context.updatedObjects(), context.deletedObjects()})
        for (auto& o : list)
            if (o->entity().get() == entity) return true;
    return false;
}

} // namespace

std::optional<SavedAttributes> SavedAttributes::read(const ns::Ref<ManagedObjectContext>& context,
                                                     const std::string& entityName,
                                                     const std::vector<std::string>& names, ns::Error* error) {
    if (!context) return std::nullopt;
    auto coordinator = context->persistentStoreCoordinator();
    auto store = coordinator ? coordinator->store() : nullptr;
    if (!store || store->path().empty()) return std::nullopt;
    auto entity = coordinator->managedObjectModel()->entityNamed(entityName);
    if (!entity || hasUnsavedChanges(*context, entity.get())) return std::nullopt;

    // Only the model's own names reach the SQL text, quoted; blobs and
    // transformables are left to objects.
    std::vector<const EntityDescription::Slot*> slots;
    std::string sql = "SELECT Z_PK";
    for (auto& name : names) {
        const EntityDescription::Slot* found = nullptr;
        for (auto& slot : entity->slots())
            if (slot.stored && slot.name() == name) found = &slot;
        if (!found) return std::nullopt;
        if (found->attribute && (found->attribute->attributeType() == BinaryDataAttributeType ||
                                 found->attribute->attributeType() == TransformableAttributeType))
            return std::nullopt;
        slots.push_back(found);
        sql += ", " + SQLiteDatabase::quoted(name);
    }
    sql += " FROM " + SQLiteDatabase::quoted(entity->name()) + " ORDER BY Z_PK";

    // A connection of its own that cannot write: the store's statements and
    // savepoints stay as they are.
    auto db = SQLiteDatabase::open(store->path(), true, error);
    if (!db) return std::nullopt;
    auto statement = db->prepareOnce(sql, error);
    if (!statement) return std::nullopt;
    SavedAttributes out;
    out.context_ = context;
    out.entityName_ = entityName;
    out.storeIdentifier_ = store->identifier();
    out.width_ = names.size();
    int rc;
    while ((rc = statement->step()) == SQLITE_ROW) {
        out.keys_.push_back(sqlite3_column_int64(statement->handle(), 0));
        for (std::size_t i = 0; i < slots.size(); ++i)
            out.values_.push_back(PersistentStore::decodeColumn(statement.get(), static_cast<int>(i) + 1, *slots[i]));
    }
    if (rc != SQLITE_DONE) {
        if (error) *error = db->lastError("read the store");
        return std::nullopt;
    }
    return out;
}

std::size_t SavedAttributes::rowOfKey(std::int64_t primaryKey) const {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), primaryKey);
    return it != keys_.end() && *it == primaryKey ? static_cast<std::size_t>(it - keys_.begin()) : npos;
}

ns::Ref<ManagedObject> SavedAttributes::object(std::size_t row) const {
    auto coordinator = context_->persistentStoreCoordinator();
    if (!coordinator) return nullptr;
    auto entity = coordinator->managedObjectModel()->entityNamed(entityName_);
    return context_->objectWithID(ns::make<ManagedObjectID>(entity, storeIdentifier_, keys_[row]));
}

} // namespace cd
