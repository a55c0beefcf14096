// The read of a few saved attributes of every object of an entity: values of
// each type and to-one keys as saved, in key order; no answer while the
// context holds unsaved changes to the entity, or for names it cannot read.
#include "CoreDataFixture.h"
#include "coredata/SavedAttributes.h"
#include "foundation/Date.h"

using namespace cdtest;
using ns::Value;

namespace {

class SavedAttributesTest : public StoreTest {
protected:
    void SetUp() override {
        stack = openStack(libraryModel(), storePath());
        ASSERT_TRUE(stack);
        ctx = stack.context;
    }
    Stack stack;
    ns::Ref<cd::ManagedObjectContext> ctx;
};

} // namespace

TEST_F(SavedAttributesTest, ReadsSavedValuesAndKeysInKeyOrder) {
    auto shelf = ctx->insertNewObject("Shelf");
    std::vector<ns::Ref<cd::ManagedObject>> books;
    for (int i = 0; i < 3; ++i) {
        auto b = ctx->insertNewObject("Book");
        b->setValueForKey("title", "Book " + std::to_string(i));
        b->setValueForKey("pages", 100 + i);
        b->setValueForKey("read", i == 1);
        if (i != 2) b->setValueForKey("published", Value(ns::Date::fromReference(1000.5 + i)));
        if (i == 0) b->setValueForKey("shelf", Value(shelf));
        books.push_back(b);
    }
    ASSERT_TRUE(ctx->save());
    auto rows = cd::SavedAttributes::read(ctx, "Book", {"title", "pages", "read", "published", "shelf"});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rows->value(r, 0), Value("Book " + std::to_string(r)));
        EXPECT_EQ(rows->value(r, 1).asInt(), static_cast<std::int64_t>(100 + r));
        EXPECT_EQ(rows->value(r, 2).asBool(), r == 1);
        if (r == 2)
            EXPECT_TRUE(rows->value(r, 3).isNull());
        else
            EXPECT_EQ(rows->value(r, 3).asDate(), ns::Date::fromReference(1000.5 + static_cast<double>(r)));
        EXPECT_EQ(rows->value(r, 4).isNull(), r != 0);
        EXPECT_EQ(rows->object(r), books[r]) << "a row's object is the context's own";
        EXPECT_EQ(rows->rowOfKey(rows->primaryKey(r)), r);
    }
    EXPECT_LT(rows->primaryKey(0), rows->primaryKey(1));
    EXPECT_EQ(rows->rowOfKey(-5), cd::SavedAttributes::npos);
}

TEST_F(SavedAttributesTest, GivesNoAnswerWhereOnlyObjectsWouldBeRight) {
    auto b = ctx->insertNewObject("Book");
    b->setValueForKey("title", "First");
    ASSERT_TRUE(ctx->save());
    ASSERT_TRUE(cd::SavedAttributes::read(ctx, "Book", {"title"}));
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    for (const Case& c : {Case{"updated", [&] { b->setValueForKey("title", "Second"); }},
                          Case{"inserted", [&] { ctx->insertNewObject("Book"); }},
                          Case{"deleted", [&] { ctx->deleteObject(b); }}}) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_FALSE(cd::SavedAttributes::read(ctx, "Book", {"title"}));
        // Changes to another entity leave this one readable.
        EXPECT_TRUE(cd::SavedAttributes::read(ctx, "Shelf", {"name"}));
        ctx->rollback();
        EXPECT_TRUE(cd::SavedAttributes::read(ctx, "Book", {"title"}));
    }
    for (auto names : {std::vector<std::string>{"nothing"}, {"scratch"}, {"cover"}, {"authors"}})
        EXPECT_FALSE(cd::SavedAttributes::read(ctx, "Book", names)) << names[0];
    EXPECT_FALSE(cd::SavedAttributes::read(ctx, "Nobody", {"title"}));
}
