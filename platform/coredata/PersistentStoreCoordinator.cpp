#include "coredata/PersistentStoreCoordinator.h"

#include <sqlite3.h>

#include "coredata/CoreDataErrors.h"
#include "coredata/SQLiteDatabasePrivate.h"
#include "foundation/Assert.h"
#include "foundation/PropertyList.h"
#include "foundation/URL.h"

namespace cd {

PersistentStoreCoordinator::PersistentStoreCoordinator(ns::Ref<ManagedObjectModel> model) : model_(std::move(model)) {
    NS_ASSERT(model_);
}

std::string PersistentStoreCoordinator::pathForLocation(const std::string& location) {
    if (location.rfind("file:", 0) == 0) {
        if (auto u = ns::URL::URLWithString(location)) return u->path();
    }
    return location;
}

ns::Ref<PersistentStore> PersistentStoreCoordinator::addPersistentStoreWithType(const std::string& type,
                                                                                const std::string&,
                                                                                const std::string& location,
                                                                                const ns::Value& options,
                                                                                ns::Error* error) {
    if (type != SQLiteStoreType) {
        ns::setError(error, ns::Error(ns::CocoaErrorDomain, PersistentStoreInvalidTypeError,
                                      "Unsupported store type \"" + type + "\"."));
        return nullptr;
    }
    if (store_) {
        ns::setError(error, ns::Error(ns::CocoaErrorDomain, PersistentStoreOperationError,
                                      "The coordinator already has a store."));
        return nullptr;
    }
    if (!model_->seal(error)) return nullptr;
    std::string path = pathForLocation(location);
    if (path.empty()) {
        ns::setError(error, ns::Error(ns::CocoaErrorDomain, PersistentStoreOpenError, "The store has no location."));
        return nullptr;
    }
    auto store = PersistentStore::open(self<PersistentStoreCoordinator>(), model_, path, options, error);
    if (!store) return nullptr;
    store_ = store;
    return store;
}

bool PersistentStoreCoordinator::removePersistentStore(const ns::Ref<PersistentStore>& store, ns::Error* error) {
    if (!store || store != store_) {
        ns::setError(error, ns::Error(ns::CocoaErrorDomain, PersistentStoreOperationError,
                                      "The store does not belong to this coordinator."));
        return false;
    }
    store_.reset();
    return true;
}

std::vector<ns::Ref<PersistentStore>> PersistentStoreCoordinator::persistentStores() const {
    if (store_) return {store_};
    return {};
}

ns::Ref<PersistentStore> PersistentStoreCoordinator::persistentStoreForURL(const std::string& location) const {
    if (store_ && store_->path() == pathForLocation(location)) return store_;
    return nullptr;
}

ns::Value PersistentStoreCoordinator::metadataForPersistentStore(const ns::Ref<PersistentStore>& store) const {
    return store ? store->metadata() : ns::Value();
}

void PersistentStoreCoordinator::setMetadata(const ns::Value& metadata, const ns::Ref<PersistentStore>& store) {
    if (store) store->setMetadata(metadata);
}

ns::Value PersistentStoreCoordinator::metadataForPersistentStoreOfType(const std::string& type,
                                                                       const std::string& location, ns::Error* error) {
    std::string path = pathForLocation(location);
    if (type != SQLiteStoreType) {
        ns::setError(error, ns::Error(ns::CocoaErrorDomain, PersistentStoreInvalidTypeError,
                                      "Unsupported store type \"" + type + "\"."));
        return ns::Value();
    }
    sqlite3* db = nullptr;
    // Read-only, without creating anything.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        ns::setError(error, SQLiteDatabase::errorFor(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
                                                     "open the store", path));
        sqlite3_close_v2(db);
        return ns::Value();
    }
    sqlite3_stmt* s = nullptr;
    ns::Value out;
    rc = sqlite3_prepare_v2(db, "SELECT Z_PLIST FROM Z_METADATA WHERE Z_VERSION = 1", -1, &s, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* b = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
        ns::Bytes data(b, b + sqlite3_column_bytes(s, 0));
        out = ns::PropertyList::read(data, nullptr);
    }
    if (!out.isDict()) {
        if (rc == SQLITE_ROW || rc == SQLITE_DONE || rc == SQLITE_ERROR)
            ns::setError(error, ns::Error(ns::CocoaErrorDomain, ns::FileReadCorruptFileError,
                                          "The file \"" + path + "\" is not a store of this kind."));
        else
            ns::setError(error, SQLiteDatabase::errorFor(sqlite3_extended_errcode(db), sqlite3_errmsg(db),
                                                         "read the store", path));
        out = ns::Value();
    }
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    return out;
}

ns::Ref<ManagedObjectID> PersistentStoreCoordinator::managedObjectIDForURIRepresentation(const std::string& uri) const {
    const std::string scheme = "x-coredata://";
    if (!store_ || uri.rfind(scheme, 0) != 0) return nullptr;
    std::string rest = uri.substr(scheme.size());
    std::size_t a = rest.find('/');
    if (a == std::string::npos || rest.substr(0, a) != store_->identifier()) return nullptr;
    std::size_t b = rest.find('/', a + 1);
    if (b == std::string::npos || b + 2 > rest.size() || rest[b + 1] != 'p') return nullptr;
    auto entity = model_->entityNamed(rest.substr(a + 1, b - a - 1));
    if (!entity) return nullptr;
    std::string digits = rest.substr(b + 2);
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        return nullptr;
    std::int64_t pk = std::stoll(digits);
    if (pk <= 0) return nullptr;
    return const_cast<PersistentStoreCoordinator*>(this)->objectIDFor(entity.get(), pk);
}

ns::Ref<ManagedObjectID> PersistentStoreCoordinator::objectIDFor(const EntityDescription* entity, std::int64_t pk) {
    std::uint64_t key = (static_cast<std::uint64_t>(entity->index()) << 48) | static_cast<std::uint64_t>(pk);
    auto it = ids_.find(key);
    if (it != ids_.end())
        if (auto id = it->second.lock()) return id;
    if (ids_.size() >= sweepAt_) {
        for (auto i = ids_.begin(); i != ids_.end();) i = i->second.expired() ? ids_.erase(i) : std::next(i);
        sweepAt_ = std::max<std::size_t>(4096, ids_.size() * 2);
    }
    auto id = ns::make<ManagedObjectID>(model_->entities()[static_cast<std::size_t>(entity->index())],
                                        store_ ? store_->identifier() : std::string(), pk);
    ids_[key] = id;
    return id;
}

} // namespace cd
