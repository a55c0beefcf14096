#pragma once
// A thin owner of one sqlite3 connection and its cached statements. Values are
// always bound as parameters; nothing from outside is pasted into SQL text.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace cd {

class SQLiteDatabase {
public:
    class Statement {
    public:
        explicit Statement(sqlite3_stmt* s) : s_(s) {}
        ~Statement() { sqlite3_finalize(s_); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // Indexes from 1, as SQLite counts.
        void bindNull(int i) { sqlite3_bind_null(s_, i); }
        void bindInt(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
        void bindDouble(int i, double v) { sqlite3_bind_double(s_, i, v); }
        void bindText(int i, const std::string& v) {
            sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        }
        void bindBlob(int i, const ns::Bytes& v) {
            sqlite3_bind_blob(s_, i, v.empty() ? "" : static_cast<const void*>(v.data()), static_cast<int>(v.size()),
                              SQLITE_TRANSIENT);
        }
        // Strings as text, numbers as integers or reals, dates as reference-date
        // seconds, data as blobs; anything else as null. Without copy, v's text or
        // data must stay as it is until the statement is reset.
        void bindValue(int i, const ns::Value& v, bool copy = true);

        // SQLITE_ROW, SQLITE_DONE or an error code.
        int step() { return sqlite3_step(s_); }
        void reset() {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }

        int columnType(int c) const { return sqlite3_column_type(s_, c); }
        bool isNull(int c) const { return columnType(c) == SQLITE_NULL; }
        std::int64_t columnInt(int c) const { return sqlite3_column_int64(s_, c); }
        double columnDouble(int c) const { return sqlite3_column_double(s_, c); }
        std::string columnText(int c) const;
        ns::Bytes columnBlob(int c) const;

        sqlite3_stmt* handle() const { return s_; }

    private:
        sqlite3_stmt* s_;
    };

    // Resets its statement when it goes out of scope; keepBindings for a statement
    // whose every parameter is bound again before each step.
    class Use {
    public:
        explicit Use(Statement* s, bool keepBindings = false) : s_(s), keep_(keepBindings) {}
        ~Use() {
            if (!s_) return;
            if (keep_)
                sqlite3_reset(s_->handle());
            else
                s_->reset();
        }
        Statement* operator->() const { return s_; }
        explicit operator bool() const { return s_ != nullptr; }

    private:
        Statement* s_;
        bool keep_;
    };

    ~SQLiteDatabase();

    // Opens (and with create, makes) the file. Errors come back as ns::Error.
    static std::unique_ptr<SQLiteDatabase> open(const std::string& path, bool readOnly, ns::Error* error);

    bool exec(const std::string& sql, ns::Error* error = nullptr);
    // Cached by text; null (with error) when it does not compile.
    Statement* prepare(const std::string& sql, ns::Error* error = nullptr);
    // A statement for one use (not cached).
    std::unique_ptr<Statement> prepareOnce(const std::string& sql, ns::Error* error = nullptr);

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

    // The last error of the connection as an ns::Error: damaged files in the
    // platform's corrupt-file code, others as store errors, SQLite's own code and
    // message in the user info.
    ns::Error lastError(const std::string& what) const;
    static ns::Error errorFor(int code, const std::string& message, const std::string& what, const std::string& path);

    // "name" with embedded quotes doubled; for identifiers that come from the model.
    static std::string quoted(const std::string& identifier);

private:
    SQLiteDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    sqlite3* db_;
    std::string path_;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

} // namespace cd
