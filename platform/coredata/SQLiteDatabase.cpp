#include "coredata/SQLiteDatabasePrivate.h"

#include "coredata/CoreDataErrors.h"

namespace cd {

void SQLiteDatabase::Statement::bindValue(int i, const ns::Value& v, bool copy) {
    switch (v.type()) {
    case ns::Value::Type::Bool: bindInt(i, v.asBool() ? 1 : 0); break;
    case ns::Value::Type::Integer: bindInt(i, v.asInt()); break;
    case ns::Value::Type::Real: bindDouble(i, v.asDouble()); break;
    case ns::Value::Type::String:
        if (copy) {
            bindText(i, v.asString());
        } else {
            const std::string& t = std::get<std::string>(v.variant());
            sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
        }
        break;
    case ns::Value::Type::Date: bindDouble(i, v.asDate().timeIntervalSinceReferenceDate()); break;
    case ns::Value::Type::Data:
        if (copy) {
            bindBlob(i, v.asData());
        } else {
            const ns::Bytes& b = v.asData();
            sqlite3_bind_blob(s_, i, b.empty() ? "" : static_cast<const void*>(b.data()), static_cast<int>(b.size()),
                              SQLITE_STATIC);
        }
        break;
    default: bindNull(i); break;
    }
}

std::string SQLiteDatabase::Statement::columnText(int c) const {
    const unsigned char* t = sqlite3_column_text(s_, c);
    int n = sqlite3_column_bytes(s_, c);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n)) : std::string();
}

ns::Bytes SQLiteDatabase::Statement::columnBlob(int c) const {
    const void* b = sqlite3_column_blob(s_, c);
    int n = sqlite3_column_bytes(s_, c);
    if (!b || n <= 0) return {};
    const auto* p = static_cast<const std::uint8_t*>(b);
    return ns::Bytes(p, p + n);
}

SQLiteDatabase::~SQLiteDatabase() {
    cache_.clear();
    sqlite3_close_v2(db_);
}

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::open(const std::string& path, bool readOnly, ns::Error* error) {
    sqlite3* db = nullptr;
    int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        ns::setError(error, errorFor(rc, msg, "open the store", path));
        if (db) sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    return std::unique_ptr<SQLiteDatabase>(new SQLiteDatabase(db, path));
}

bool SQLiteDatabase::exec(const std::string& sql, ns::Error* error) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        std::string m = msg ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        ns::setError(error, errorFor(rc, m, "run a store statement", path_));
        return false;
    }
    return true;
}

SQLiteDatabase::Statement* SQLiteDatabase::prepare(const std::string& sql, ns::Error* error) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second.get();
    auto s = prepareOnce(sql, error);
    if (!s) return nullptr;
    // Long-lived statements for the fixed shapes (rows by key, inserts); one-off
    // queries use prepareOnce so the cache does not grow with every predicate.
    Statement* raw = s.get();
    cache_.emplace(sql, std::move(s));
    return raw;
}

std::unique_ptr<SQLiteDatabase::Statement> SQLiteDatabase::prepareOnce(const std::string& sql, ns::Error* error) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        ns::setError(error, lastError("prepare a store statement"));
        if (stmt) sqlite3_finalize(stmt);
        return nullptr;
    }
    return std::make_unique<Statement>(stmt);
}

ns::Error SQLiteDatabase::lastError(const std::string& what) const {
    return errorFor(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), what, path_);
}

ns::Error SQLiteDatabase::errorFor(int code, const std::string& message, const std::string& what,
                                   const std::string& path) {
    int primary = code & 0xff;
    ns::Value underlying =
        ns::Value::dict({{"domain", SQLiteErrorDomain}, {"code", code}, {ns::LocalizedDescriptionKey, message}});
    std::int64_t cocoa = SQLiteError;
    std::string description = "The store could not " + what + ": " + message;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
        cocoa = ns::FileReadCorruptFileError;
        description = "The file \"" + path + "\" couldn't be opened because it isn't in the correct format.";
    } else if (primary == SQLITE_CANTOPEN) {
        cocoa = PersistentStoreOpenError;
    } else if (primary == SQLITE_PERM || primary == SQLITE_READONLY) {
        cocoa = ns::FileWriteNoPermissionError;
    } else if (primary == SQLITE_FULL) {
        cocoa = ns::FileWriteOutOfSpaceError;
    } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        cocoa = PersistentStoreTimeoutError;
    }
    ns::Value info = ns::Value::dict({{ns::LocalizedDescriptionKey, description},
                                      {ns::LocalizedFailureReasonKey, message},
                                      {SQLiteErrorDomain, code},
                                      {ns::UnderlyingErrorKey, underlying}});
    if (!path.empty()) info[ns::FilePathErrorKey] = path;
    return ns::Error(ns::CocoaErrorDomain, cocoa, info);
}

std::string SQLiteDatabase::quoted(const std::string& identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

} // namespace cd
