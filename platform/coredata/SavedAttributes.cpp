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

ns::Value decode(sqlite3_stmt* s, int col, const EntityDescription::Slot& slot) {
    if (sqlite3_column_type(s, col) == SQLITE_NULL) return {};
    if (!slot.attribute) return ns::Value(static_cast<std::int64_t>(sqlite3_column_int64(s, col)));
    switch (slot.attribute->attributeType()) {
    case StringAttributeType: {
        const unsigned char* t = sqlite3_column_text(s, col);
        auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, col));
        return ns::Value(t ? std::string(reinterpret_cast<const char*>(t), n) : std::string());
    }
    case Integer16AttributeType:
    case Integer32AttributeType:
    case Integer64AttributeType: return ns::Value(static_cast<std::int64_t>(sqlite3_column_int64(s, col)));
    case BooleanAttributeType: return ns::Value(sqlite3_column_int64(s, col) != 0);
    case DoubleAttributeType:
    case FloatAttributeType: return ns::Value(sqlite3_column_double(s, col));
    case DateAttributeType: return ns::Value(ns::Date::fromReference(sqlite3_column_double(s, col)));
    default: return {};
    }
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
    sqlite3_stmt* s = statement->handle();
    int rc;
    while ((rc = statement->step()) == SQLITE_ROW) {
        out.keys_.push_back(sqlite3_column_int64(s, 0));
        for (std::size_t i = 0; i < slots.size(); ++i) out.values_.push_back(decode(s, static_cast<int>(i) + 1, *slots[i]));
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
