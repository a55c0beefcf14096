#include "coredata/PersistentStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "coredata/CoreDataErrors.h"
#include "coredata/PersistentStoreCoordinator.h"
#include "coredata/SQLTranslator.h"
#include "coredata/SQLiteDatabasePrivate.h"
#include "foundation/ASCII.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/URL.h"
#include "foundation/UUID.h"

namespace cd {
namespace {

// Saves committed by every store of the process, counted after each commit.
std::atomic<std::uint64_t> gStoreCommits{0};

using Statement = SQLiteDatabase::Statement;

constexpr const char* kSchemaKey = "ZStoreSchema";

// Transformable values are stored as keyed archives.
ns::Bytes encodeTransformable(const ns::Value& v, ns::Error* error) { return ns::KeyedArchiver::archivedData(v, error); }

ns::Value decodeTransformable(const ns::Bytes& data) {
    ns::Error e;
    ns::Value v = ns::KeyedUnarchiver::unarchiveObject(data, &e);
    if (v.isNull() && !data.empty()) ns::log("store: a transformable value could not be read: {}", e.localizedDescription());
    return v;
}

const char* sqlType(AttributeType t) {
    switch (t) {
    case StringAttributeType: return "TEXT";
    case Integer16AttributeType:
    case Integer32AttributeType:
    case Integer64AttributeType:
    case BooleanAttributeType: return "INTEGER";
    case DoubleAttributeType:
    case FloatAttributeType:
    case DateAttributeType: return "REAL";
    default: return "BLOB";
    }
}

bool compatibleTypes(const std::string& a, const std::string& b) {
    if (a == b) return true;
    auto isInt = [](const std::string& t) { return t == "integer16" || t == "integer32" || t == "integer64"; };
    auto isReal = [](const std::string& t) { return t == "double" || t == "float"; };
    return (isInt(a) && isInt(b)) || (isReal(a) && isReal(b));
}

// --- SQL functions shared with in-memory evaluation -----------------------------

std::string textArg(sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    int n = sqlite3_value_bytes(v);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n)) : std::string();
}

void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string r = ns::Predicate::foldString(textArg(argv[0]), static_cast<unsigned>(sqlite3_value_int(argv[1])));
    sqlite3_result_text(ctx, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

void stropFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[2]) != SQLITE_TEXT || sqlite3_value_type(argv[3]) != SQLITE_TEXT) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    auto op = static_cast<ns::Predicate::PredicateOperatorType>(sqlite3_value_int(argv[0]));
    auto options = static_cast<unsigned>(sqlite3_value_int(argv[1]));
    bool r = ns::Predicate::evaluateStringOperator(op, options, textArg(argv[2]), textArg(argv[3]));
    sqlite3_result_int(ctx, r ? 1 : 0);
}

int collate(void* arg, int n1, const void* s1, int n2, const void* s2) {
    auto c = static_cast<ns::SortDescriptor::Comparator>(reinterpret_cast<std::intptr_t>(arg));
    std::string a(static_cast<const char*>(s1), static_cast<std::size_t>(n1));
    std::string b(static_cast<const char*>(s2), static_cast<std::size_t>(n2));
    return ns::SortDescriptor::compareStrings(a, b, c);
}

void registerFunctions(sqlite3* db) {
    int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "ns_fold", 2, flags, nullptr, foldFunction, nullptr, nullptr);
    sqlite3_create_function(db, "ns_strop", 4, flags, nullptr, stropFunction, nullptr, nullptr);
    using C = ns::SortDescriptor::Comparator;
    const std::pair<const char*, C> collations[] = {
        {"ns_compare", C::Compare},
        {"ns_nocase", C::CaseInsensitiveCompare},
        {"ns_localized", C::LocalizedCompare},
        {"ns_localized_ci", C::LocalizedCaseInsensitiveCompare},
        {"ns_localized_std", C::LocalizedStandardCompare},
    };
    for (const auto& [name, c] : collations)
        sqlite3_create_collation(db, name, SQLITE_UTF8, reinterpret_cast<void*>(static_cast<std::intptr_t>(c)),
                                 collate);
}

ns::Error storeError(std::int64_t code, const std::string& description, const std::string& path) {
    ns::Value info = ns::Value::dict({{ns::LocalizedDescriptionKey, description}});
    if (!path.empty()) info[ns::FilePathErrorKey] = path;
    return ns::Error(ns::CocoaErrorDomain, code, info);
}

} // namespace

PersistentStore::~PersistentStore() = default;

std::string PersistentStore::URL() const {
    auto u = ns::URL::fileURLWithPath(path_);
    return u ? u->absoluteString() : "file://" + path_;
}

void PersistentStore::setMetadata(const ns::Value& metadata) {
    ns::Value m = metadata.isDict() ? metadata : ns::Value(ns::Value::Dictionary{});
    // The store's own keys cannot be replaced from outside.
    for (const char* key : {StoreTypeKey, StoreUUIDKey, StoreModelVersionHashesKey, StoreModelVersionHashKey, kSchemaKey})
        if (metadata_.contains(key)) m[key] = metadata_[key];
    metadata_ = m;
    metadataDirty_ = true;
}

ns::Ref<PersistentStore> PersistentStore::open(const ns::Ref<PersistentStoreCoordinator>& coordinator,
                                               const ns::Ref<ManagedObjectModel>& model, const std::string& path,
                                               const ns::Value& options, ns::Error* error) {
    auto s = ns::make<PersistentStore>();
    s->coordinator_ = coordinator;
    s->model_ = model;
    s->path_ = path;
    s->options_ = options;
    s->readOnly_ = options[ReadOnlyPersistentStoreOption].asBool();
    if (!s->initialize(options, error)) return nullptr;
    return s;
}

ns::Value PersistentStore::schemaDescription() const {
    ns::Value schema = ns::Value(ns::Value::Dictionary{});
    for (const auto& e : model_->entities()) {
        ns::Value cols = ns::Value(ns::Value::Dictionary{});
        for (const auto& slot : e->slots()) {
            if (!slot.stored) continue;
            cols[slot.name()] = slot.attribute ? AttributeDescription::nameOfType(slot.attribute->attributeType())
                                               : "relationship";
        }
        schema[e->name()] = cols;
    }
    return schema;
}

bool PersistentStore::initialize(const ns::Value& options, ns::Error* error) {
    db_ = SQLiteDatabase::open(path_, readOnly_, error);
    if (!db_) return false;
    statements_ = std::make_unique<Statements>();
    registerFunctions(db_->handle());

    // Read the schema before anything else: a file that is not a database (or is
    // damaged) is reported as it is, without side files or repairs.
    std::set<std::string> tables;
    {
        ns::Error e;
        auto s = db_->prepareOnce("SELECT name FROM sqlite_master WHERE type = 'table'", &e);
        if (!s) {
            ns::setError(error, e);
            db_.reset();
            return false;
        }
        int rc;
        while ((rc = s->step()) == SQLITE_ROW) tables.insert(ns::ascii::lowercased(s->columnText(0)));
        if (rc != SQLITE_DONE) {
            ns::setError(error, db_->lastError("read the store"));
            s.reset();
            db_.reset();
            return false;
        }
    }
    auto fail = [&](ns::Error e) {
        ns::setError(error, std::move(e));
        statements_.reset();
        db_.reset();
        return false;
    };

    if (tables.empty()) {
        if (readOnly_) return fail(storeError(PersistentStoreOpenError, "The store file is empty and opened read-only.", path_));
        ns::Error e;
        if (!db_->exec("PRAGMA journal_mode=WAL", &e) || !db_->exec("BEGIN IMMEDIATE", &e)) return fail(e);
        uuid_ = ns::UUID().UUIDString();
        metadata_ = ns::Value::dict({{StoreTypeKey, type_}, {StoreUUIDKey, uuid_}});
        recordModelInMetadata();
        if (!createSchema(&e) || !writeMetadata(&e) || !db_->exec("COMMIT", &e)) {
            db_->exec("ROLLBACK");
            return fail(e);
        }
    } else {
        if (!tables.count("z_metadata"))
            return fail(storeError(PersistentStoreIncompatibleSchemaError,
                                   "The file \"" + path_ + "\" is an SQLite database but not a store of this kind.",
                                   path_));
        ns::Value old;
        ns::Error e;
        if (!readMetadata(old, &e)) return fail(e);
        uuid_ = old[StoreUUIDKey].asString();
        if (uuid_.empty() || old[StoreTypeKey].asString() != type_)
            return fail(storeError(ns::FileReadCorruptFileError,
                                   "The store \"" + path_ + "\" has no usable metadata.", path_));
        if (old[StoreModelVersionHashKey].asString() != model_->versionHash()) {
            bool allowed = options[MigratePersistentStoresAutomaticallyOption].asBool() &&
                           options[InferMappingModelAutomaticallyOption].asBool() && !readOnly_;
            if (!allowed)
                return fail(storeError(PersistentStoreIncompatibleVersionHashError,
                                       "The model used to open the store is incompatible with the one used to create "
                                       "the store.",
                                       path_));
            if (!db_->exec("PRAGMA journal_mode=WAL", &e) || !db_->exec("BEGIN IMMEDIATE", &e)) return fail(e);
            if (!migrate(old, &e) || !db_->exec("COMMIT", &e)) {
                db_->exec("ROLLBACK");
                return fail(e);
            }
        } else {
            metadata_ = old;
            if (!readOnly_ && !db_->exec("PRAGMA journal_mode=WAL", &e)) return fail(e);
        }
    }
    db_->exec("PRAGMA synchronous=NORMAL");
    // A library of tens of thousands of items keeps its index pages in memory
    // (SQLite's default cache of 2 MB is read again from the file at every commit).
    db_->exec("PRAGMA cache_size=-" + std::to_string(kCacheKiB));
    ns::Error e;
    if (!loadKeyCounters(&e)) return fail(e);

    joinRefs_.assign(model_->entities().size(), {});
    for (const auto& ent : model_->entities()) {
        for (const auto* rel : ent->toManyRelationships()) {
            if (!rel->usesJoinTable() || !rel->isJoinSource()) continue;
            joinRefs_[static_cast<std::size_t>(ent->index())].push_back({rel->joinTableName(), "Z_SRC"});
            joinRefs_[static_cast<std::size_t>(rel->destinationEntity()->index())].push_back(
                {rel->joinTableName(), "Z_DST"});
        }
    }
    return true;
}

bool PersistentStore::createTable(const EntityDescription& entity, ns::Error* error) {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + SQLiteDatabase::quoted(entity.name()) + " (Z_PK INTEGER PRIMARY KEY";
    for (const auto& slot : entity.slots()) {
        if (!slot.stored) continue;
        sql += ", " + SQLiteDatabase::quoted(slot.name()) + " " +
               (slot.attribute ? sqlType(slot.attribute->attributeType()) : "INTEGER");
    }
    sql += ")";
    if (!db_->exec(sql, error)) return false;
    for (const auto* rel : entity.toManyRelationships()) {
        if (!rel->usesJoinTable() || !rel->isJoinSource()) continue;
        std::string t = SQLiteDatabase::quoted(rel->joinTableName());
        if (!db_->exec("CREATE TABLE IF NOT EXISTS " + t +
                           " (Z_SRC INTEGER NOT NULL, Z_DST INTEGER NOT NULL, UNIQUE (Z_SRC, Z_DST))",
                       error))
            return false;
        if (!db_->exec("CREATE INDEX IF NOT EXISTS " + SQLiteDatabase::quoted(rel->joinTableName() + "_DST") + " ON " +
                           t + " (Z_DST)",
                       error))
            return false;
    }
    return true;
}

bool PersistentStore::createIndexes(const EntityDescription& entity, ns::Error* error) {
    for (const auto& slot : entity.slots()) {
        if (!slot.stored) continue;
        bool wanted = slot.relationship || (slot.attribute && slot.attribute->isIndexed());
        if (!wanted) continue;
        std::string name = "Z_" + entity.name() + "_" + slot.name();
        if (!db_->exec("CREATE INDEX IF NOT EXISTS " + SQLiteDatabase::quoted(name) + " ON " +
                           SQLiteDatabase::quoted(entity.name()) + " (" + SQLiteDatabase::quoted(slot.name()) + ")",
                       error))
            return false;
    }
    return true;
}

bool PersistentStore::createSchema(ns::Error* error) {
    if (!db_->exec("CREATE TABLE IF NOT EXISTS Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID TEXT, Z_PLIST BLOB)",
                   error))
        return false;
    if (!db_->exec("CREATE TABLE IF NOT EXISTS Z_PRIMARYKEY (Z_ENTITY TEXT PRIMARY KEY, Z_MAX INTEGER)", error))
        return false;
    for (const auto& e : model_->entities())
        if (!createTable(*e, error) || !createIndexes(*e, error)) return false;
    return true;
}

bool PersistentStore::migrate(const ns::Value& old, ns::Error* error) {
    std::set<std::string> tables;
    {
        auto s = db_->prepareOnce("SELECT name FROM sqlite_master WHERE type = 'table'", error);
        if (!s) return false;
        while (s->step() == SQLITE_ROW) tables.insert(ns::ascii::lowercased(s->columnText(0)));
    }
    const ns::Value& oldSchema = old[kSchemaKey];
    if (!createSchema(error)) return false; // new tables, join tables and indexes
    for (const auto& e : model_->entities()) {
        if (!tables.count(ns::ascii::lowercased(e->name()))) continue; // created just now
        std::set<std::string> columns;
        {
            auto s = db_->prepareOnce("PRAGMA table_info(" + SQLiteDatabase::quoted(e->name()) + ")", error);
            if (!s) return false;
            while (s->step() == SQLITE_ROW) columns.insert(ns::ascii::lowercased(s->columnText(1)));
        }
        for (const auto& slot : e->slots()) {
            if (!slot.stored) continue;
            const std::string& name = slot.name();
            if (columns.count(ns::ascii::lowercased(name))) {
                const ns::Value& was = oldSchema[e->name()][name];
                std::string now = slot.attribute ? AttributeDescription::nameOfType(slot.attribute->attributeType())
                                                 : "relationship";
                if (was.isString() && !compatibleTypes(was.asString(), now)) {
                    ns::setError(error, storeError(MigrationMissingMappingModelError,
                                                   "The store cannot be migrated: " + e->name() + "." + name +
                                                       " changed from " + was.asString() + " to " + now + ".",
                                                   path_));
                    return false;
                }
                continue;
            }
            std::string table = SQLiteDatabase::quoted(e->name());
            std::string col = SQLiteDatabase::quoted(name);
            if (!db_->exec("ALTER TABLE " + table + " ADD COLUMN " + col + " " +
                               (slot.attribute ? sqlType(slot.attribute->attributeType()) : "INTEGER"),
                           error))
                return false;
            if (slot.attribute && !slot.attribute->defaultValue().isNull()) {
                auto s = db_->prepareOnce("UPDATE " + table + " SET " + col + " = ?1", error);
                if (!s) return false;
                if (slot.attribute->attributeType() == TransformableAttributeType)
                    s->bindBlob(1, encodeTransformable(slot.attribute->defaultValue(), nullptr));
                else
                    s->bindValue(1, slot.attribute->defaultValue());
                if (s->step() != SQLITE_DONE) {
                    ns::setError(error, db_->lastError("migrate the store"));
                    return false;
                }
            }
        }
        if (!createIndexes(*e, error)) return false;
    }
    metadata_ = old;
    recordModelInMetadata();
    return writeMetadata(error);
}

void PersistentStore::recordModelInMetadata() {
    ns::Value::Dictionary hashes;
    for (const auto& [name, hash] : model_->entityVersionHashesByName()) hashes[name] = hash;
    metadata_[StoreModelVersionHashesKey] = ns::Value(hashes);
    metadata_[StoreModelVersionHashKey] = model_->versionHash();
    ns::Value::Array ids;
    for (const auto& id : model_->versionIdentifiers()) ids.push_back(id);
    metadata_[StoreModelVersionIdentifiersKey] = ns::Value(ids);
    metadata_[kSchemaKey] = schemaDescription();
}

bool PersistentStore::writeMetadata(ns::Error* error) {
    ns::Bytes plist = ns::PropertyList::write(metadata_, ns::PropertyList::Format::Binary, error);
    if (plist.empty()) return false;
    auto* s = db_->prepare("INSERT OR REPLACE INTO Z_METADATA (Z_VERSION, Z_UUID, Z_PLIST) VALUES (1, ?1, ?2)", error);
    if (!s) return false;
    SQLiteDatabase::Use use(s);
    s->bindText(1, uuid_);
    s->bindBlob(2, plist);
    if (s->step() != SQLITE_DONE) {
        ns::setError(error, db_->lastError("write the store metadata"));
        return false;
    }
    metadataDirty_ = false;
    return true;
}

bool PersistentStore::readMetadata(ns::Value& out, ns::Error* error) {
    auto s = db_->prepareOnce("SELECT Z_PLIST FROM Z_METADATA WHERE Z_VERSION = 1", error);
    if (!s) return false;
    int rc = s->step();
    if (rc != SQLITE_ROW) {
        if (rc == SQLITE_DONE)
            ns::setError(error, storeError(ns::FileReadCorruptFileError,
                                           "The store \"" + path_ + "\" has no metadata.", path_));
        else
            ns::setError(error, db_->lastError("read the store metadata"));
        return false;
    }
    ns::Error e;
    out = ns::PropertyList::read(s->columnBlob(0), &e);
    if (!out.isDict()) {
        ns::setError(error, storeError(ns::FileReadCorruptFileError,
                                       "The metadata of the store \"" + path_ + "\" cannot be read.", path_));
        return false;
    }
    return true;
}

bool PersistentStore::loadKeyCounters(ns::Error* error) {
    keysCommitsSeen_ = gStoreCommits.load();
    keysDataVersion_ = dataVersion();
    std::size_t n = model_->entities().size();
    nextKey_.assign(n, 1);
    savedMax_.assign(n, 0);
    std::map<std::string, std::int64_t> saved;
    {
        auto s = db_->prepareOnce("SELECT Z_ENTITY, Z_MAX FROM Z_PRIMARYKEY", error);
        if (!s) return false;
        int rc;
        while ((rc = s->step()) == SQLITE_ROW) saved[s->columnText(0)] = s->columnInt(1);
        if (rc != SQLITE_DONE) {
            ns::setError(error, db_->lastError("read the store keys"));
            return false;
        }
    }
    for (const auto& e : model_->entities()) {
        auto s = db_->prepareOnce("SELECT MAX(Z_PK) FROM " + SQLiteDatabase::quoted(e->name()), error);
        if (!s) return false;
        if (s->step() != SQLITE_ROW) {
            ns::setError(error, db_->lastError("read the store keys"));
            return false;
        }
        std::int64_t max = s->isNull(0) ? 0 : s->columnInt(0);
        std::int64_t z = saved.count(e->name()) ? saved[e->name()] : 0;
        auto i = static_cast<std::size_t>(e->index());
        savedMax_[i] = z;
        nextKey_[i] = std::max(max, z) + 1;
    }
    return true;
}

bool PersistentStore::refreshKeyCounters(ns::Error* error) {
    std::vector<std::int64_t> next = nextKey_, saved = savedMax_;
    if (!loadKeyCounters(error)) {
        nextKey_ = std::move(next);
        savedMax_ = std::move(saved);
        return false;
    }
    // Keys already handed out here stay handed out.
    for (std::size_t i = 0; i < next.size() && i < nextKey_.size(); ++i) {
        nextKey_[i] = std::max(nextKey_[i], next[i]);
        savedMax_[i] = std::max(savedMax_[i], saved[i]);
    }
    return true;
}

std::int64_t PersistentStore::dataVersion() {
    // Asked before every new key: kept prepared.
    auto* s = db_->prepare("PRAGMA data_version", nullptr);
    if (!s) return -1;
    std::int64_t version = s->step() == SQLITE_ROW ? s->columnInt(0) : -1;
    s->reset();
    return version;
}

std::int64_t PersistentStore::allocatePrimaryKey(const EntityDescription& entity) {
    // Another stack over the same file (a worker's) may have saved rows since.
    // Such a stack is in this process (one program per container), so SQLite is
    // asked only once some store here has committed since the last look.
    if (!readOnly_) {
        std::uint64_t commits = gStoreCommits.load();
        if (commits != keysCommitsSeen_) {
            keysCommitsSeen_ = commits;
            std::int64_t version = dataVersion();
            if (version != keysDataVersion_ && refreshKeyCounters(nullptr)) keysDataVersion_ = version;
        }
    }
    return nextKey_[static_cast<std::size_t>(entity.index())]++;
}

const std::string& PersistentStore::columnList(const EntityDescription& entity) {
    auto it = columnLists_.find(entity.index());
    if (it != columnLists_.end()) return it->second;
    std::string cols = "t0.Z_PK";
    for (const auto& slot : entity.slots())
        if (slot.stored) cols += ", t0." + SQLiteDatabase::quoted(slot.name());
    return columnLists_[entity.index()] = cols;
}

ns::Value PersistentStore::decodeColumn(void* statement, int col, const EntityDescription::Slot& slot) {
    auto* st = static_cast<Statement*>(statement);
    sqlite3_stmt* s = st->handle();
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
    case BinaryDataAttributeType: return ns::Value(st->columnBlob(col));
    case TransformableAttributeType: return decodeTransformable(st->columnBlob(col));
    default: return {};
    }
}

void PersistentStore::decodeRow(const EntityDescription& entity, void* statement, int first, Row& out) const {
    const auto& slots = entity.slots();
    out.clear();
    out.reserve(slots.size());
    int c = first;
    for (const auto& slot : slots) {
        if (!slot.stored) {
            if (slot.attribute)
                out.push_back(slot.attribute->defaultValue());
            else
                out.emplace_back();
            continue;
        }
        out.push_back(decodeColumn(statement, c++, slot));
    }
}

bool PersistentStore::fetchRow(const EntityDescription& entity, std::int64_t pk, Row& out, ns::Error* error) {
    auto* s = db_->prepare("SELECT " + columnList(entity) + " FROM " + SQLiteDatabase::quoted(entity.name()) +
                               " t0 WHERE t0.Z_PK = ?1",
                           error);
    if (!s) return false;
    SQLiteDatabase::Use use(s);
    s->bindInt(1, pk);
    int rc = s->step();
    if (rc == SQLITE_ROW) {
        decodeRow(entity, s, 1, out);
        return true;
    }
    if (rc != SQLITE_DONE) ns::setError(error, db_->lastError("read an object"));
    return false;
}

bool PersistentStore::fetchRows(const EntityDescription& entity, const std::vector<std::int64_t>& keys,
                                std::vector<std::pair<std::int64_t, Row>>& out, ns::Error* error) {
    // Whole chunks share one statement text (the cache keeps each shape once).
    constexpr std::size_t kChunk = 256;
    for (std::size_t start = 0; start < keys.size(); start += kChunk) {
        std::size_t n = std::min(kChunk, keys.size() - start);
        std::string sql = "SELECT " + columnList(entity) + " FROM " + SQLiteDatabase::quoted(entity.name()) +
                          " t0 WHERE t0.Z_PK IN (";
        for (std::size_t i = 0; i < n; ++i) sql += (i ? ", ?" : "?");
        sql += ")";
        auto* s = db_->prepare(sql, error);
        if (!s) return false;
        SQLiteDatabase::Use use(s);
        for (std::size_t i = 0; i < n; ++i) s->bindInt(static_cast<int>(i + 1), keys[start + i]);
        int rc;
        while ((rc = s->step()) == SQLITE_ROW) {
            Row row;
            decodeRow(entity, s, 1, row);
            out.emplace_back(s->columnInt(0), std::move(row));
        }
        if (rc != SQLITE_DONE) {
            ns::setError(error, db_->lastError("read objects"));
            return false;
        }
    }
    return true;
}

// One entity's writes, from the connection's statement cache: a save of many rows
// builds and prepares each text once.
struct PersistentStore::EntityWrites {
    Statement* insert = nullptr;
    Statement* update = nullptr; // null when the entity has no stored columns
    Statement* remove = nullptr;
    std::vector<Statement*> unlink; // deletes the join-table rows that name the object
    // The stored slots in parameter order (from ?2), and whether each is archived.
    std::vector<std::pair<std::size_t, bool>> columns;
};

struct PersistentStore::Statements {
    std::vector<std::unique_ptr<EntityWrites>> writes; // by entity index
    // Link writes of a join table: add, remove.
    std::unordered_map<const RelationshipDescription*, std::pair<Statement*, Statement*>> links;
    // Queries by text. Only the values differ between runs of one fetch, so a few
    // shapes repeat; the cache is emptied when it grows past kMaxQueries.
    static constexpr std::size_t kMaxQueries = 64;
    std::unordered_map<std::string, std::unique_ptr<Statement>> queries;
};

PersistentStore::EntityWrites* PersistentStore::entityWrites(const EntityDescription& e, ns::Error* error) {
    auto i = static_cast<std::size_t>(e.index());
    auto& writes = statements_->writes;
    if (writes.size() <= i) writes.resize(model_->entities().size());
    if (writes[i]) return writes[i].get();
    auto w = std::make_unique<EntityWrites>();
    const std::string table = SQLiteDatabase::quoted(e.name());
    std::string cols = "Z_PK", marks = "?1", sets;
    int n = 1;
    for (const auto& slot : e.slots()) {
        if (!slot.stored) continue;
        w->columns.emplace_back(static_cast<std::size_t>(&slot - e.slots().data()),
                                slot.attribute && slot.attribute->attributeType() == TransformableAttributeType);
        std::string col = SQLiteDatabase::quoted(slot.name());
        std::string mark = "?" + std::to_string(++n);
        cols += ", " + col;
        marks += ", " + mark;
        sets += (sets.empty() ? "" : ", ") + col + " = " + mark;
    }
    w->insert = db_->prepare("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", error);
    if (!sets.empty()) w->update = db_->prepare("UPDATE " + table + " SET " + sets + " WHERE Z_PK = ?1", error);
    w->remove = db_->prepare("DELETE FROM " + table + " WHERE Z_PK = ?1", error);
    if (!w->insert || (!sets.empty() && !w->update) || !w->remove) return nullptr;
    for (const auto& [jt, col] : joinRefs_[i]) {
        auto* j = db_->prepare("DELETE FROM " + SQLiteDatabase::quoted(jt) + " WHERE " + col + " = ?1", error);
        if (!j) return nullptr;
        w->unlink.push_back(j);
    }
    writes[i] = std::move(w);
    return writes[i].get();
}

bool PersistentStore::writeChanges(const Changes& changes, ns::Error* error) {
    for (const auto& w : changes.rows) {
        const EntityDescription& e = *w.entity;
        EntityWrites* sql = entityWrites(e, error);
        if (!sql) return false;
        if (w.op == RowWrite::Delete) {
            Statement* s = sql->remove;
            SQLiteDatabase::Use use(s);
            s->bindInt(1, w.pk);
            if (s->step() != SQLITE_DONE) {
                ns::setError(error, db_->lastError("delete an object"));
                return false;
            }
            for (Statement* j : sql->unlink) {
                SQLiteDatabase::Use ju(j);
                j->bindInt(1, w.pk);
                if (j->step() != SQLITE_DONE) {
                    ns::setError(error, db_->lastError("delete an object's links"));
                    return false;
                }
            }
            continue;
        }
        Statement* s = w.op == RowWrite::Insert ? sql->insert : sql->update;
        if (!s) continue; // an update of an entity without stored columns
        SQLiteDatabase::Use use(s, true);
        s->bindInt(1, w.pk);
        int n = 1;
        const auto& slots = e.slots();
        for (const auto& [i, archived] : sql->columns) {
            ++n;
            const ns::Value& v = (*w.row)[i];
            if (v.isNull()) {
                s->bindNull(n);
            } else if (archived) {
                ns::Error ae;
                ns::Bytes data = encodeTransformable(v, &ae);
                if (data.empty()) {
                    ns::setError(error, storeError(PersistentStoreSaveError,
                                                   "The value of " + e.name() + "." + slots[i].name() +
                                                       " cannot be archived: " + ae.localizedDescription(),
                                                   path_));
                    return false;
                }
                s->bindBlob(n, data);
            } else {
                // The row outlives the step, so its texts and data are bound without a copy.
                s->bindValue(n, v, false);
            }
        }
        if (s->step() != SQLITE_DONE) {
            ns::setError(error, db_->lastError(w.op == RowWrite::Insert ? "insert an object" : "update an object"));
            return false;
        }
    }
    for (const auto& j : changes.joins) {
        auto& link = statements_->links[j.relationship];
        if (!link.first) {
            std::string t = SQLiteDatabase::quoted(j.relationship->joinTableName());
            link.first = db_->prepare("INSERT OR IGNORE INTO " + t + " (Z_SRC, Z_DST) VALUES (?1, ?2)", error);
            if (!link.first) return false;
            link.second = db_->prepare("DELETE FROM " + t + " WHERE Z_SRC = ?1 AND Z_DST = ?2", error);
            if (!link.second) {
                link.first = nullptr;
                return false;
            }
        }
        Statement* s = j.add ? link.first : link.second;
        SQLiteDatabase::Use use(s);
        bool src = j.relationship->isJoinSource();
        s->bindInt(1, src ? j.owner : j.target);
        s->bindInt(2, src ? j.target : j.owner);
        if (s->step() != SQLITE_DONE) {
            ns::setError(error, db_->lastError("write a link"));
            return false;
        }
    }
    return true;
}

bool PersistentStore::withPending(const std::set<const EntityDescription*>& entities,
                                  const std::set<std::string>& joinTables, const PendingProvider& pending,
                                  const std::function<bool()>& body, ns::Error* error) {
    Changes changes;
    if (pending && !readOnly_) pending(entities, joinTables, changes);
    if (changes.empty()) return body();
    if (!db_->exec("SAVEPOINT cd_pending", error)) return false;
    bool ok = writeChanges(changes, error) && body();
    db_->exec("ROLLBACK TO cd_pending");
    db_->exec("RELEASE cd_pending");
    return ok;
}

void PersistentStore::orderByKey(QueryResult& r) {
    if (std::is_sorted(r.keys.begin(), r.keys.end())) return;
    std::vector<std::size_t> order(r.keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return r.keys[a] < r.keys[b]; });
    std::vector<std::int64_t> keys;
    keys.reserve(order.size());
    for (auto i : order) keys.push_back(r.keys[i]);
    r.keys = std::move(keys);
    if (r.rows.empty()) return;
    std::vector<Row> rows;
    rows.reserve(order.size());
    for (auto i : order) rows.push_back(std::move(r.rows[i]));
    r.rows = std::move(rows);
}

bool PersistentStore::execute(const Query& q, const PendingProvider& pending, QueryResult& result, ns::Error* error) {
    SQLTranslator translator(*q.entity, uuid_);
    SQLTranslator::Result t = translator.translate(q.predicate, q.sorts);
    result = QueryResult();
    result.residual = t.residual;
    bool all = !t.residual && t.sortsInSQL;
    result.sorted = t.sortsInSQL;
    result.limited = all;
    bool keysOnly = q.keysOnly && all;
    bool counting = q.countOnly && !t.residual;
    // Key order alone is cheaper to put right here than in SQL's sorter, which would
    // carry every column of every row through it.
    bool keyOrderInMemory = !counting && q.sorts.empty() && !(all && (q.limit || q.offset));
    std::string body = " FROM " + t.from + (t.where.empty() ? "" : " WHERE " + t.where);
    if (!keyOrderInMemory)
        body += " ORDER BY " + (t.sortsInSQL && !t.orderBy.empty() ? t.orderBy + ", " : std::string()) + "t0.Z_PK";
    std::vector<ns::Value> params = t.params;
    if (all && (q.limit || q.offset)) {
        body += " LIMIT ?" + std::to_string(params.size() + 1) + " OFFSET ?" + std::to_string(params.size() + 2);
        params.push_back(q.limit ? static_cast<std::int64_t>(q.limit) : static_cast<std::int64_t>(-1));
        params.push_back(static_cast<std::int64_t>(q.offset));
    }
    std::string sql;
    if (counting)
        sql = "SELECT COUNT(*) FROM (SELECT t0.Z_PK" + body + ")";
    else
        sql = "SELECT " + (keysOnly ? std::string("t0.Z_PK") : columnList(*q.entity)) + body;
    lastSQL_ = sql;
    lastResidual_ = static_cast<bool>(t.residual);

    auto run = [&]() {
        // Taken out of the cache while it runs, so a nested fetch of the same shape prepares its own.
        std::unique_ptr<Statement> s;
        auto& cache = statements_->queries;
        if (auto it = cache.find(sql); it != cache.end()) {
            s = std::move(it->second);
            cache.erase(it);
        } else {
            s = db_->prepareOnce(sql, error);
            if (!s) return false;
        }
        struct Return {
            std::unordered_map<std::string, std::unique_ptr<Statement>>& cache;
            const std::string& sql;
            std::unique_ptr<Statement>& s;
            ~Return() {
                s->reset();
                if (cache.size() >= Statements::kMaxQueries) cache.clear();
                cache.emplace(sql, std::move(s));
            }
        } giveBack{cache, sql, s};
        for (std::size_t i = 0; i < params.size(); ++i) s->bindValue(static_cast<int>(i + 1), params[i]);
        int rc;
        while ((rc = s->step()) == SQLITE_ROW) {
            if (counting) {
                result.counted = true;
                result.count = static_cast<std::size_t>(s->columnInt(0));
                continue;
            }
            result.keys.push_back(s->columnInt(0));
            if (!keysOnly) {
                result.rows.emplace_back();
                decodeRow(*q.entity, s.get(), 1, result.rows.back());
            }
        }
        if (rc != SQLITE_DONE) {
            ns::setError(error, db_->lastError("fetch"));
            return false;
        }
        if (keyOrderInMemory) orderByKey(result);
        return true;
    };
    return withPending(t.entities, {}, pending, run, error);
}

bool PersistentStore::fetchToMany(const RelationshipDescription& rel, std::int64_t owner,
                                  const PendingProvider& pending, std::vector<std::int64_t>& out, ns::Error* error) {
    std::string sql;
    std::set<const EntityDescription*> entities{rel.destinationEntity()};
    std::set<std::string> joins;
    if (rel.usesJoinTable()) {
        const char* mine = rel.isJoinSource() ? "Z_SRC" : "Z_DST";
        const char* theirs = rel.isJoinSource() ? "Z_DST" : "Z_SRC";
        sql = std::string("SELECT ") + theirs + " FROM " + SQLiteDatabase::quoted(rel.joinTableName()) + " WHERE " +
              mine + " = ?1 ORDER BY rowid";
        joins.insert(rel.joinTableName());
        entities.insert(rel.entity().get());
    } else {
        sql = "SELECT Z_PK FROM " + SQLiteDatabase::quoted(rel.destinationEntity()->name()) + " WHERE " +
              SQLiteDatabase::quoted(rel.inverseRelationship()->name()) + " = ?1 ORDER BY Z_PK";
    }
    auto run = [&]() {
        auto* s = db_->prepare(sql, error);
        if (!s) return false;
        SQLiteDatabase::Use use(s);
        s->bindInt(1, owner);
        int rc;
        while ((rc = s->step()) == SQLITE_ROW) out.push_back(s->columnInt(0));
        if (rc != SQLITE_DONE) {
            ns::setError(error, db_->lastError("fetch a relationship"));
            return false;
        }
        return true;
    };
    return withPending(entities, joins, pending, run, error);
}

bool PersistentStore::save(const Changes& changes, ns::Error* error) {
    if (readOnly_) {
        ns::setError(error, storeError(PersistentStoreSaveError, "The store is read-only.", path_));
        return false;
    }
    bool keysMoved = false;
    for (std::size_t i = 0; i < nextKey_.size(); ++i) keysMoved = keysMoved || nextKey_[i] - 1 > savedMax_[i];
    if (changes.empty() && !metadataDirty_ && !keysMoved) return true;
    if (!db_->exec("BEGIN IMMEDIATE", error)) return false;
    bool ok = writeChanges(changes, error);
    if (ok) {
        for (const auto& e : model_->entities()) {
            auto i = static_cast<std::size_t>(e->index());
            if (nextKey_[i] - 1 <= savedMax_[i]) continue;
            auto* s = db_->prepare("INSERT OR REPLACE INTO Z_PRIMARYKEY (Z_ENTITY, Z_MAX) VALUES (?1, ?2)", error);
            if (!s) {
                ok = false;
                break;
            }
            SQLiteDatabase::Use use(s);
            s->bindText(1, e->name());
            s->bindInt(2, nextKey_[i] - 1);
            if (s->step() != SQLITE_DONE) {
                ns::setError(error, db_->lastError("save the store keys"));
                ok = false;
                break;
            }
        }
    }
    bool metadataWasDirty = metadataDirty_;
    if (ok && metadataDirty_) ok = writeMetadata(error);
    if (ok) ok = db_->exec("COMMIT", error);
    if (!ok) {
        db_->exec("ROLLBACK");
        metadataDirty_ = metadataWasDirty;
        return false;
    }
    gStoreCommits.fetch_add(1);
    for (std::size_t i = 0; i < nextKey_.size(); ++i) savedMax_[i] = std::max(savedMax_[i], nextKey_[i] - 1);
    return true;
}

} // namespace cd
