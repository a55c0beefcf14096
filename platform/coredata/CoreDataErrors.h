#pragma once
// Error codes, error user-info keys, store types and store options of the object
// store, with the platform's values.
#include <cstdint>

namespace cd {

// NSCocoaErrorDomain codes.
enum CoreDataErrorCode : std::int64_t {
    ManagedObjectValidationError = 1550,
    ValidationMultipleErrorsError = 1560,
    ValidationMissingMandatoryPropertyError = 1570,
    ValidationRelationshipLacksMinimumCountError = 1580,
    ValidationRelationshipExceedsMaximumCountError = 1590,
    ValidationRelationshipDeniedDeleteError = 1600,
    ManagedObjectContextLockingError = 132000,
    PersistentStoreCoordinatorLockingError = 132010,
    ManagedObjectReferentialIntegrityError = 133000,
    ManagedObjectExternalRelationshipError = 133010,
    ManagedObjectMergeError = 133020,
    PersistentStoreInvalidTypeError = 134000,
    PersistentStoreTypeMismatchError = 134010,
    PersistentStoreIncompatibleSchemaError = 134020,
    PersistentStoreSaveError = 134030,
    PersistentStoreIncompleteSaveError = 134040,
    CoreDataError = 134060,
    PersistentStoreOperationError = 134070,
    PersistentStoreOpenError = 134080,
    PersistentStoreTimeoutError = 134090,
    PersistentStoreIncompatibleVersionHashError = 134100,
    MigrationError = 134110,
    MigrationMissingSourceModelError = 134130,
    MigrationMissingMappingModelError = 134140,
    SQLiteError = 134180,
    InferredMappingModelError = 134190,
};

inline constexpr const char* SQLiteErrorDomain = "NSSQLiteErrorDomain";

inline constexpr const char* DetailedErrorsKey = "NSDetailedErrors";
inline constexpr const char* ValidationObjectErrorKey = "NSValidationErrorObject";
inline constexpr const char* ValidationKeyErrorKey = "NSValidationErrorKey";
inline constexpr const char* ValidationValueErrorKey = "NSValidationErrorValue";
inline constexpr const char* AffectedObjectsErrorKey = "NSAffectedObjectsErrorKey";
inline constexpr const char* AffectedStoresErrorKey = "NSAffectedStoresErrorKey";

inline constexpr const char* SQLiteStoreType = "SQLite";
inline constexpr const char* InMemoryStoreType = "InMemory";

inline constexpr const char* MigratePersistentStoresAutomaticallyOption = "NSMigratePersistentStoresAutomaticallyOption";
inline constexpr const char* InferMappingModelAutomaticallyOption = "NSInferMappingModelAutomaticallyOption";
inline constexpr const char* ReadOnlyPersistentStoreOption = "NSReadOnlyPersistentStoreOption";

// Store metadata keys.
inline constexpr const char* StoreTypeKey = "NSStoreType";
inline constexpr const char* StoreUUIDKey = "NSStoreUUID";
inline constexpr const char* StoreModelVersionHashesKey = "NSStoreModelVersionHashes";
inline constexpr const char* StoreModelVersionIdentifiersKey = "NSStoreModelVersionIdentifiers";
inline constexpr const char* StoreModelVersionHashKey = "NSStoreModelVersionHash";

} // namespace cd
