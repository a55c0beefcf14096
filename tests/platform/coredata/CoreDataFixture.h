#pragma once
// Shared set-up for the object store tests: a temporary folder, the application's
// models or a small library model built in code, and a stack opened on a file.
#include <gtest/gtest.h>

#include <string>

#include "coredata/CoreDataErrors.h"
#include "coredata/FetchRequest.h"
#include "coredata/ManagedObject.h"
#include "coredata/ManagedObjectContext.h"
#include "coredata/ManagedObjectModel.h"
#include "coredata/PersistentStore.h"
#include "coredata/PersistentStoreCoordinator.h"
#include "support/TempDir.h"

namespace cdtest {

inline ns::Ref<cd::ManagedObjectModel> resourceModel(const std::string& name) {
    ns::Error error;
    auto model = cd::ManagedObjectModel::modelWithContentsOfFile(
        std::string(TROVANE_RESOURCES_DIR) + "/" + name + ".momd", &error);
    EXPECT_TRUE(model) << error.description();
    return model;
}

// Shelf <-books->> Book <<-authors->> Author; Book ->> notes (no inverse), Book ->> loans (cascade).
// A shelf with books cannot be deleted (deny).
inline ns::Ref<cd::ManagedObjectModel> libraryModel(bool withExtras = false) {
    using namespace cd;
    auto model = ns::make<ManagedObjectModel>();
    auto book = ns::make<EntityDescription>("Book");
    book->addAttribute("title", StringAttributeType)->setIndexed(true);
    book->addAttribute("genre", StringAttributeType);
    book->addAttribute("pages", Integer32AttributeType, true, 0);
    book->addAttribute("small", Integer16AttributeType);
    book->addAttribute("big", Integer64AttributeType);
    book->addAttribute("price", DoubleAttributeType);
    book->addAttribute("rating", FloatAttributeType, true, 0.0);
    book->addAttribute("read", BooleanAttributeType, true, false);
    book->addAttribute("published", DateAttributeType);
    book->addAttribute("cover", BinaryDataAttributeType);
    book->addAttribute("info", TransformableAttributeType);
    book->addAttribute("scratch", StringAttributeType)->setTransient(true);
    book->addRelationship("shelf", "Shelf", false, "books", NullifyDeleteRule);
    book->addRelationship("authors", "Author", true, "books", NullifyDeleteRule);
    book->addRelationship("notes", "Note", true, "", NullifyDeleteRule);
    book->addRelationship("loans", "Loan", true, "book", CascadeDeleteRule);
    book->addRelationship("sequel", "Book", false, "prequel", NullifyDeleteRule);
    book->addRelationship("prequel", "Book", false, "sequel", NullifyDeleteRule);
    if (withExtras) book->addAttribute("edition", Integer64AttributeType, true, 7);
    auto shelf = ns::make<EntityDescription>("Shelf");
    shelf->addAttribute("name", StringAttributeType);
    shelf->addRelationship("books", "Book", true, "shelf", DenyDeleteRule);
    auto author = ns::make<EntityDescription>("Author");
    author->addAttribute("name", StringAttributeType);
    author->addRelationship("books", "Book", true, "authors", NullifyDeleteRule);
    auto note = ns::make<EntityDescription>("Note");
    note->addAttribute("text", StringAttributeType);
    auto loan = ns::make<EntityDescription>("Loan");
    loan->addAttribute("who", StringAttributeType, false);
    loan->addRelationship("book", "Book", false, "loans", NullifyDeleteRule);
    for (auto& e : {book, shelf, author, note, loan}) model->addEntity(e);
    if (withExtras) {
        auto room = ns::make<EntityDescription>("Room");
        room->addAttribute("floor", Integer64AttributeType);
        model->addEntity(room);
    }
    model->setVersionIdentifiers({withExtras ? "2" : "1"});
    ns::Error error;
    EXPECT_TRUE(model->seal(&error)) << error.description();
    return model;
}

inline ns::Value migrationOptions() {
    return ns::Value::dict({{cd::MigratePersistentStoresAutomaticallyOption, true},
                            {cd::InferMappingModelAutomaticallyOption, true}});
}

struct Stack {
    ns::Ref<cd::ManagedObjectModel> model;
    ns::Ref<cd::PersistentStoreCoordinator> coordinator;
    ns::Ref<cd::PersistentStore> store;
    ns::Ref<cd::ManagedObjectContext> context;
    explicit operator bool() const { return static_cast<bool>(store); }
};

inline Stack openStack(const ns::Ref<cd::ManagedObjectModel>& model, const std::string& path,
                       const ns::Value& options = migrationOptions(), ns::Error* error = nullptr) {
    Stack s;
    s.model = model;
    s.coordinator = cd::PersistentStoreCoordinator::initWithManagedObjectModel(model);
    s.store = s.coordinator->addPersistentStoreWithType(cd::SQLiteStoreType, "", path, options, error);
    s.context = ns::make<cd::ManagedObjectContext>();
    s.context->setPersistentStoreCoordinator(s.coordinator);
    return s;
}

inline ns::Ref<cd::FetchRequest> request(const std::string& entity, const std::string& format = "",
                                         const std::vector<ns::Value>& args = {}) {
    auto r = cd::FetchRequest::fetchRequestWithEntityName(entity);
    if (!format.empty()) {
        ns::Error error;
        r->setPredicate(ns::Predicate::predicateWithFormat(format, args, &error));
        EXPECT_TRUE(r->predicate()) << format << ": " << error.localizedFailureReason();
    }
    return r;
}

inline std::vector<ns::Ref<cd::ManagedObject>> fetch(const ns::Ref<cd::ManagedObjectContext>& context,
                                                     const ns::Ref<cd::FetchRequest>& request) {
    ns::Error error;
    auto r = context->executeFetchRequest(request, &error);
    EXPECT_TRUE(r) << error.description();
    return r ? *r : std::vector<ns::Ref<cd::ManagedObject>>{};
}

inline std::vector<std::string> strings(const std::vector<ns::Ref<cd::ManagedObject>>& objects, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(ns::Predicate::valueForKeyPath(ns::Value(o), key).asString("<nil>"));
    return out;
}

class StoreTest : public ::testing::Test {
protected:
    support::TempDir dir{"cd-test"};
    std::string storePath() const { return dir.file("Store.sqlite"); }
};

} // namespace cdtest
