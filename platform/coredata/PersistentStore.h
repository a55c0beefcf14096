#pragma once
// The SQLite store behind a coordinator: one table per entity (primary key Z_PK,
// a column per attribute and per to-one relationship), join tables for to-many
// relationships without a to-one inverse, and the metadata (model version hashes,
// version identifiers, store UUID). Opened in WAL mode. A store whose model changed
// is migrated in place (added entities, attributes and relationships) when the
// options allow it; a file that cannot be used is reported, never deleted or moved.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coredata/ManagedObjectModel.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Predicate.h"
#include "foundation/SortDescriptor.h"
#include "foundation/Value.h"

namespace cd {

class PersistentStoreCoordinator;
class SQLiteDatabase;

class PersistentStore : public ns::Object {
public:
    // SQLite's page cache of a store, in KiB (an upper bound: pages are taken as needed).
    static constexpr int kCacheKiB = 16384;
    ~PersistentStore() override;

    const std::string& type() const { return type_; }
    const std::string& path() const { return path_; }
    // "file://..." of path().
    std::string URL() const;
    const std::string& identifier() const { return uuid_; }
    const ns::Value& options() const { return options_; }
    bool isReadOnly() const { return readOnly_; }
    ns::Ref<PersistentStoreCoordinator> persistentStoreCoordinator() const { return coordinator_.lock(); }

    // The metadata dictionary; a changed one is written with the next save.
    const ns::Value& metadata() const { return metadata_; }
    void setMetadata(const ns::Value& metadata);

    // Diagnostics: the SQL of the last query and whether part of its predicate was
    // left to memory.
    const std::string& lastQuerySQL() const { return lastSQL_; }
    bool lastQueryHadResidual() const { return lastResidual_; }

    // --- Used by the coordinator and the context -------------------------------

    using Row = std::vector<ns::Value>; // one value per slot of the entity
    struct RowWrite {
        enum Op { Insert, Update, Delete } op;
        const EntityDescription* entity;
        std::int64_t pk;
        const Row* row; // Insert and Update
    };
    struct JoinWrite {
        const RelationshipDescription* relationship; // the side that owns the change
        std::int64_t owner;
        std::int64_t target;
        bool add;
    };
    struct Changes {
        std::vector<RowWrite> rows;
        std::vector<JoinWrite> joins;
        bool empty() const { return rows.empty() && joins.empty(); }
    };
    // Fills out with the unsaved changes of the given entities and join tables; a
    // query writes them inside a savepoint it rolls back, so SQL sees them.
    using PendingProvider = std::function<void(const std::set<const EntityDescription*>& entities,
                                               const std::set<std::string>& joinTables, Changes& out)>;

    struct Query {
        const EntityDescription* entity = nullptr;
        ns::Ref<ns::Predicate> predicate;
        std::vector<ns::SortDescriptor> sorts;
        std::size_t limit = 0;
        std::size_t offset = 0;
        bool keysOnly = false;  // primary keys only, no rows
        bool countOnly = false; // a count when SQL can answer all of it
    };
    struct QueryResult {
        std::vector<std::int64_t> keys;
        std::vector<Row> rows;                 // unless keysOnly
        ns::Ref<ns::Predicate> residual;       // to evaluate in memory
        bool sorted = true;                    // in the order of the descriptors
        bool limited = true;                   // offset and limit applied
        bool counted = false;                  // count holds the answer
        std::size_t count = 0;
    };

    static ns::Ref<PersistentStore> open(const ns::Ref<PersistentStoreCoordinator>& coordinator,
                                         const ns::Ref<ManagedObjectModel>& model, const std::string& path,
                                         const ns::Value& options, ns::Error* error);

    std::int64_t allocatePrimaryKey(const EntityDescription& entity);
    // False (without error) when the row does not exist.
    bool fetchRow(const EntityDescription& entity, std::int64_t pk, Row& out, ns::Error* error);
    // Rows of the keys that exist, in no particular order.
    bool fetchRows(const EntityDescription& entity, const std::vector<std::int64_t>& keys,
                   std::vector<std::pair<std::int64_t, Row>>& out, ns::Error* error);
    bool execute(const Query& query, const PendingProvider& pending, QueryResult& result, ns::Error* error);
    // The destination keys of a to-many relationship, in insertion order.
    bool fetchToMany(const RelationshipDescription& relationship, std::int64_t owner, const PendingProvider& pending,
                     std::vector<std::int64_t>& out, ns::Error* error);
    // Writes the changes (and dirty metadata) in one transaction.
    bool save(const Changes& changes, ns::Error* error);
    // Reads the keys another store over the same file has used since, so that
    // the next key handed out here follows them.
    bool refreshKeyCounters(ns::Error* error = nullptr);
    // One stored column of a row as the store reads it: the slot's attribute type
    // decides (a to-one's column is the destination's key). statement is a
    // SQLiteDatabase::Statement stepped to the row.
    static ns::Value decodeColumn(void* statement, int column, const EntityDescription::Slot& slot);

    // Public for make<>; use open().
    PersistentStore() = default;

private:
    bool initialize(const ns::Value& options, ns::Error* error);
    bool createSchema(ns::Error* error);
    bool migrate(const ns::Value& oldMetadata, ns::Error* error);
    bool createTable(const EntityDescription& entity, ns::Error* error);
    bool createIndexes(const EntityDescription& entity, ns::Error* error);
    // Stamps metadata_ with the model's version hashes, identifiers and schema.
    void recordModelInMetadata();
    bool writeMetadata(ns::Error* error);
    bool readMetadata(ns::Value& out, ns::Error* error);
    bool loadKeyCounters(ns::Error* error);
    bool writeChanges(const Changes& changes, ns::Error* error);
    bool withPending(const std::set<const EntityDescription*>& entities, const std::set<std::string>& joinTables,
                     const PendingProvider& pending, const std::function<bool()>& body, ns::Error* error);
    void decodeRow(const EntityDescription& entity, void* statement, int firstColumn, Row& out) const;
    // Puts the keys (and rows) in key order.
    static void orderByKey(QueryResult& result);
    ns::Value schemaDescription() const;
    const std::string& columnList(const EntityDescription& entity);
    // The prepared writes of an entity, made on first use.
    struct EntityWrites;
    EntityWrites* entityWrites(const EntityDescription& entity, ns::Error* error);

    std::string type_ = "SQLite";
    std::string path_;
    std::string uuid_;
    ns::Value options_;
    ns::Value metadata_;
    bool metadataDirty_ = false;
    bool readOnly_ = false;
    ns::Weak<PersistentStoreCoordinator> coordinator_;
    ns::Ref<ManagedObjectModel> model_;
    std::unique_ptr<SQLiteDatabase> db_;
    std::vector<std::int64_t> nextKey_;  // by entity index
    std::vector<std::int64_t> savedMax_; // Z_MAX as last written
    // SQLite's count of commits by other connections when the keys were last read.
    std::int64_t keysDataVersion_ = -1;
    // gStoreCommits when the data version was last asked.
    std::uint64_t keysCommitsSeen_ = 0;
    std::int64_t dataVersion();
    std::map<int, std::string> columnLists_;
    // Join tables that refer to each entity: (table, column holding that entity's keys).
    std::vector<std::vector<std::pair<std::string, std::string>>> joinRefs_;
    std::string lastSQL_;
    bool lastResidual_ = false;
    // Prepared statements (declared after db_, so they go first).
    struct Statements;
    std::unique_ptr<Statements> statements_;
};

} // namespace cd
