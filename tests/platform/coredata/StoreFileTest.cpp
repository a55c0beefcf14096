// The store file: damaged and foreign files, migration by model hash, metadata.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "CoreDataFixture.h"

using namespace cdtest;
using ns::Value;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void sql(const std::string& path, const std::string& statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(db);
}

class StoreFileTest : public StoreTest {
protected:
    // A saved store of the library model with n books, closed again.
    void makeStore(int n) {
        auto s = openStack(libraryModel(), storePath());
        ASSERT_TRUE(s);
        for (int i = 0; i < n; ++i) {
            auto b = s.context->insertNewObject("Book");
            b->setValueForKey("title", "Book " + std::to_string(i) + std::string(200, 'x'));
        }
        ASSERT_TRUE(s.context->save());
    }
};

TEST_F(StoreFileTest, DamagedFilesGiveAnErrorAndAreLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> prepare;
        std::int64_t code;
    };
    const Case cases[] = {
        {"text", [](const std::string& p) { std::ofstream(p) << std::string(5000, 'z'); },
         ns::FileReadCorruptFileError},
        {"header overwritten", [this](const std::string& p) {
             makeStore(10);
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.write("NOT A DATABASE!!", 16);
         },
         ns::FileReadCorruptFileError},
        {"another program's database", [](const std::string& p) { sql(p, "CREATE TABLE notes (id INTEGER, body TEXT)"); },
         cd::PersistentStoreIncompatibleSchemaError},
        {"unreadable metadata", [this](const std::string& p) {
             makeStore(1);
             sql(p, "UPDATE Z_METADATA SET Z_PLIST = x'00112233'");
         },
         ns::FileReadCorruptFileError},
        {"no metadata row", [this](const std::string& p) {
             makeStore(1);
             sql(p, "DELETE FROM Z_METADATA");
         },
         ns::FileReadCorruptFileError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(storePath().c_str());
        ::unlink((storePath() + "-wal").c_str());
        ::unlink((storePath() + "-shm").c_str());
        c.prepare(storePath());
        std::string before = readAll(storePath());
        ns::Error error;
        auto s = openStack(libraryModel(), storePath(), migrationOptions(), &error);
        EXPECT_FALSE(s.store);
        EXPECT_EQ(error.domain(), ns::CocoaErrorDomain);
        EXPECT_EQ(error.code(), c.code) << error.description();
        EXPECT_FALSE(error.localizedDescription().empty());
        EXPECT_EQ(readAll(storePath()), before);
        // Nothing to insert into, and nothing breaks.
        EXPECT_FALSE(s.context->insertNewObject("Book"));
        EXPECT_FALSE(s.context->executeFetchRequest(request("Book")));
        EXPECT_TRUE(s.context->save());
    }
}

TEST_F(StoreFileTest, ATruncatedStoreFailsWithoutCrashing) {
    makeStore(3000);
    std::string bytes = readAll(storePath());
    ASSERT_GT(bytes.size(), 100000u);
    ASSERT_EQ(::truncate(storePath().c_str(), static_cast<off_t>(bytes.size() / 3)), 0);
    ns::Error error;
    auto s = openStack(libraryModel(), storePath(), migrationOptions(), &error);
    if (!s.store) {
        EXPECT_NE(error.code(), 0);
    } else {
        auto r = s.context->executeFetchRequest(request("Book"), &error);
        EXPECT_FALSE(r);
        EXPECT_EQ(error.code(), ns::FileReadCorruptFileError) << error.description();
    }
    EXPECT_TRUE(exists(storePath()));
}

TEST_F(StoreFileTest, MissingFolderAndWrongTypeAreErrors) {
    ns::Error error;
    EXPECT_FALSE(openStack(libraryModel(), dir.file("no/such/folder/Store.sqlite"), Value(), &error).store);
    EXPECT_EQ(error.code(), cd::PersistentStoreOpenError);
    auto coordinator = cd::PersistentStoreCoordinator::initWithManagedObjectModel(libraryModel());
    EXPECT_FALSE(coordinator->addPersistentStoreWithType("XML", "", storePath(), Value(), &error));
    EXPECT_EQ(error.code(), cd::PersistentStoreInvalidTypeError);
    EXPECT_FALSE(exists(storePath()));
    auto store = coordinator->addPersistentStoreWithType(cd::SQLiteStoreType, "", "file://" + storePath(), Value(), &error);
    ASSERT_TRUE(store) << error.description();
    EXPECT_EQ(store->path(), storePath());
    EXPECT_FALSE(coordinator->addPersistentStoreWithType(cd::SQLiteStoreType, "", dir.file("Other.sqlite"), Value(), &error));
}

TEST_F(StoreFileTest, KeepsMetadataAndUsesWriteAheadLogging) {
    auto model = libraryModel();
    std::string uuid;
    {
        auto s = openStack(model, storePath());
        ASSERT_TRUE(s);
        const Value& m = s.store->metadata();
        uuid = m[cd::StoreUUIDKey].asString();
        EXPECT_EQ(uuid.size(), 36u);
        EXPECT_EQ(m[cd::StoreTypeKey].asString(), cd::SQLiteStoreType);
        EXPECT_EQ(m[cd::StoreModelVersionHashesKey]["Book"].asString(), model->entityNamed("Book")->versionHash());
        EXPECT_EQ(m[cd::StoreModelVersionIdentifiersKey].asArray(), (Value::Array{"1"}));
        Value mine = m;
        mine["ZeltoMediaEngineVersion"] = "1.44-12-July-2012";
        mine[cd::StoreUUIDKey] = "replaced?";
        s.coordinator->setMetadata(mine, s.store);
        ASSERT_TRUE(s.context->save());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    ns::Error error;
    Value m = cd::PersistentStoreCoordinator::metadataForPersistentStoreOfType(cd::SQLiteStoreType, storePath(), &error);
    EXPECT_EQ(m["ZeltoMediaEngineVersion"].asString(), "1.44-12-July-2012");
    EXPECT_EQ(m[cd::StoreUUIDKey].asString(), uuid);
    auto s = openStack(model, storePath());
    EXPECT_EQ(s.store->identifier(), uuid);
    EXPECT_TRUE(cd::PersistentStoreCoordinator::metadataForPersistentStoreOfType(cd::SQLiteStoreType,
                                                                                dir.file("none.sqlite"), &error)
                    .isNull());
    EXPECT_FALSE(exists(dir.file("none.sqlite")));
}

TEST_F(StoreFileTest, MigratesAddedAttributesAndEntitiesInPlace) {
    makeStore(3);
    // Without the migration options a changed model is refused and the store stays usable.
    ns::Error error;
    EXPECT_FALSE(openStack(libraryModel(true), storePath(), Value(), &error).store);
    EXPECT_EQ(error.code(), cd::PersistentStoreIncompatibleVersionHashError);
    EXPECT_TRUE(openStack(libraryModel(), storePath(), Value()).store);

    {
        auto s = openStack(libraryModel(true), storePath(), migrationOptions(), &error);
        ASSERT_TRUE(s) << error.description();
        EXPECT_EQ(s.store->metadata()[cd::StoreModelVersionIdentifiersKey].asArray(), (Value::Array{"2"}));
        auto books = fetch(s.context, request("Book", "edition == 7"));
        EXPECT_EQ(books.size(), 3u);
        auto room = s.context->insertNewObject("Room");
        room->setValueForKey("floor", 2);
        books[0]->setValueForKey("edition", 8);
        ASSERT_TRUE(s.context->save());
    }
    auto s = openStack(libraryModel(true), storePath(), Value(), &error);
    ASSERT_TRUE(s) << error.description();
    EXPECT_EQ(fetch(s.context, request("Room", "floor == 2")).size(), 1u);
    EXPECT_EQ(fetch(s.context, request("Book", "edition == 8")).size(), 1u);
    // Going back to the old model is another migration; its rows are still there.
    s = Stack();
    auto old = openStack(libraryModel(), storePath(), migrationOptions(), &error);
    ASSERT_TRUE(old) << error.description();
    EXPECT_EQ(fetch(old.context, request("Book")).size(), 3u);
}

TEST_F(StoreFileTest, RefusesToMigrateAChangedAttributeType) {
    makeStore(2);
    std::string before = readAll(storePath());
    auto original = libraryModel();
    auto model = ns::make<cd::ManagedObjectModel>();
    for (const auto& e : original->entities()) {
        auto copy = ns::make<cd::EntityDescription>(e->name());
        for (const auto& a : e->attributes())
            copy->addAttribute(a->name(), a->name() == "title" ? cd::Integer64AttributeType : a->attributeType());
        for (const auto& r : e->relationships())
            copy->addRelationship(r->name(), r->destinationEntityName(), r->isToMany(), r->inverseRelationshipName(),
                                  r->deleteRule());
        model->addEntity(copy);
    }
    ASSERT_TRUE(model->seal());
    ns::Error error;
    EXPECT_FALSE(openStack(model, storePath(), migrationOptions(), &error).store);
    EXPECT_EQ(error.code(), cd::MigrationMissingMappingModelError) << error.description();
    auto s = openStack(libraryModel(), storePath(), Value(), &error);
    ASSERT_TRUE(s) << error.description();
    EXPECT_EQ(fetch(s.context, request("Book")).size(), 2u);
}

TEST_F(StoreFileTest, ModelFilesAreCheckedWhenRead) {
    struct Case {
        const char* name;
        const char* json;
    } cases[] = {
        {"not json", "{entities:"},
        {"not an object", "[1, 2]"},
        {"entities not a dictionary", R"({"entities": []})"},
        {"unknown type", R"({"entities": {"A": {"attributes": {"x": {"type": "complex"}}}}})"},
        {"bad default", R"({"entities": {"A": {"attributes": {"x": {"type": "integer64", "default": "seven"}}}}})"},
        {"unknown destination", R"({"entities": {"A": {"relationships": {"b": {"destination": "B"}}}}})"},
        {"unknown inverse", R"({"entities": {"A": {"relationships": {"b": {"destination": "A", "inverse": "zz"}}}}})"},
        {"unusable name", R"({"entities": {"A\"; DROP": {}}})"},
        {"reserved column", R"({"entities": {"A": {"attributes": {"Z_PK": {"type": "string"}}}}})"},
        {"same name twice", R"({"entities": {"A": {"attributes": {"x": {"type": "string"}}, "relationships": {"X": {"destination": "A"}}}}})"},
        {"unknown delete rule", R"({"entities": {"A": {"relationships": {"b": {"destination": "A", "deleteRule": "explode"}}}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write(std::string("bad-") + std::to_string(&c - cases) + ".json", c.json);
        ns::Error error;
        EXPECT_FALSE(cd::ManagedObjectModel::modelWithContentsOfFile(path, &error));
        EXPECT_EQ(error.domain(), ns::CocoaErrorDomain);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
    ns::Error error;
    EXPECT_FALSE(cd::ManagedObjectModel::modelWithContentsOfFile(dir.file("missing.momd"), &error));
    // The same description gives the same hash; a changed one another.
    auto a = resourceModel("ZeltoMediaEngine");
    auto b = resourceModel("ZeltoMediaEngine");
    EXPECT_EQ(a->versionHash(), b->versionHash());
    EXPECT_EQ(a->versionHash().size(), 64u);
    EXPECT_NE(libraryModel()->versionHash(), libraryModel(true)->versionHash());
}

} // namespace
