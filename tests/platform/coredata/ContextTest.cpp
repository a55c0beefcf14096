/*
 * Drives a managed object context through inserting, relating, fetching, saving and rolling back
 * objects, and checks what it shows at once and what a store reopened on the same path gives back.
 * Each test starts with the stack that SetUp opens, makes objects through insert and commits them
 * through save. Where a test must prove that something was stored, it calls reopen and fetches
 * again through the new context. Objects held from before a reopen belong to the old context, so
 * later checks use freshly fetched ones.
 */
#include <gtest/gtest.h>

#include "CoreDataFixture.h"
#include "foundation/Notification.h"
#include "foundation/Properties.h"
#include "support/RunLoopHelpers.h"

using namespace cdtest;
using cd::ManagedObject;
using ns::Ref;
using ns::Value;

namespace {

// Typed accessors over the values kept by key: the class has no attribute storage of its own, so
// setTitle and setValueForKey("title") write the same value. SetUp registers it for the Book
// entity, which is why fetched books can be cast to it.
class Book : public cd::ManagedObject {
public:
    std::string title() const { return stringForKey("title"); }
    void setTitle(const std::string& t) { setValueForKey("title", t); }
    std::int64_t pages() const { return integerForKey("pages"); }
    void setPages(std::int64_t p) { setValueForKey("pages", p); }
    Ref<ManagedObject> shelf() const { return objectForKey("shelf"); }
    int awakened = 0;
    void awakeFromInsert() override { ++awakened; }
    void awakeFromFetch() override { ++awakened; }
};

class ContextTest : public StoreTest {
protected:
    void SetUp() override {
        ManagedObject::registerSubclass<Book>("Book");
        stack = openStack(libraryModel(), storePath());
        // A fatal failure in SetUp keeps gtest from running the test body, so tests can use ctx
        // without checking it first.
        ASSERT_TRUE(stack);
        ctx = stack.context;
    }
    // Both the stack and ctx hold the context, so both are let go before the same path is opened
    // again. Changes that were not saved do not reach the new context.
    void reopen() {
        stack = Stack();
        ctx.reset();
        stack = openStack(libraryModel(), storePath());
        ASSERT_TRUE(stack);
        ctx = stack.context;
    }
    // Sets the values in list order by the same call a later edit uses, so conversions and inverse
    // links apply here too. The entity must be in the model, as insertNewObject gives null for an
    // unknown one. The object is unsaved on return.
    Ref<ManagedObject> insert(const std::string& entity, std::initializer_list<std::pair<const char*, Value>> values) {
        auto o = ctx->insertNewObject(entity);
        for (auto& [k, v] : values) o->setValueForKey(k, v);
        return o;
    }
    Ref<ManagedObject> only(const std::string& entity) {
        auto all = fetch(ctx, request(entity));
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? nullptr : all[0];
    }
    // Reports the store's reason on failure. The expectation here does not stop the calling test,
    // so callers wrap the result in ASSERT_TRUE when the following steps depend on the save.
    bool save() {
        ns::Error error;
        bool ok = ctx->save(&error);
        EXPECT_TRUE(ok) << error.description();
        return ok;
    }
    Stack stack;
    Ref<cd::ManagedObjectContext> ctx;
};

TEST_F(ContextTest, AttributesRoundTripWithTheirTypes) {
    auto b = insert("Book", {{"title", "Ünïcode ☃"},
                             {"pages", 123},
                             {"small", 70000},
                             {"big", INT64_C(9007199254740993)},
                             {"price", 12.25},
                             {"rating", 0.6},
                             {"read", true},
                             {"published", ns::Date::fromReference(123456.5)},
                             {"cover", ns::Bytes{0, 1, 2, 255}},
                             {"info", Value::dict({{"contentOffset", "{0, 120}"}, {"list", Value::array({1, "a"})}})},
                             {"scratch", "not stored"}});
    // A book with no values set shows the defaults: numbers and flags have one, the title stays
    // null.
    auto defaults = ctx->insertNewObject("Book");
    EXPECT_EQ(defaults->valueForKey("pages"), Value(0));
    EXPECT_EQ(defaults->valueForKey("read"), Value(false));
    EXPECT_TRUE(defaults->valueForKey("title").isNull());
    // Integers keep their width, floats their single precision.
    EXPECT_EQ(b->integerForKey("small"), static_cast<std::int16_t>(70000));
    EXPECT_EQ(b->doubleForKey("rating"), static_cast<double>(0.6f));
    // Values of the wrong kind are refused.
    b->setValueForKey("pages", "many");
    // The refused string leaves the earlier 123 in place instead of clearing it or turning it into
    // 0.
    EXPECT_EQ(b->integerForKey("pages"), 123);
    ASSERT_TRUE(save());
    reopen();
    // The book with only defaults was saved as well; its null title keeps it out of this result.
    auto books = fetch(ctx, request("Book", "title != nil"));
    ASSERT_EQ(books.size(), 1u);
    auto r = books[0];
    ASSERT_TRUE(ns::cast<Book>(r));
    EXPECT_EQ(ns::cast<Book>(r)->title(), "Ünïcode ☃");
    EXPECT_EQ(r->integerForKey("pages"), 123);
    EXPECT_EQ(r->integerForKey("big"), INT64_C(9007199254740993));
    EXPECT_EQ(r->doubleForKey("price"), 12.25);
    EXPECT_EQ(r->doubleForKey("rating"), static_cast<double>(0.6f));
    // The flag must come back as a boolean and not as the integer 1, which boolForKey alone would
    // not show.
    EXPECT_TRUE(r->valueForKey("read").isBool());
    EXPECT_TRUE(r->boolForKey("read"));
    EXPECT_EQ(r->dateForKey("published")->timeIntervalSinceReferenceDate(), 123456.5);
    EXPECT_EQ(r->dataForKey("cover"), (ns::Bytes{0, 1, 2, 255}));
    EXPECT_EQ(r->valueForKey("info")["contentOffset"].asString(), "{0, 120}");
    EXPECT_EQ(r->valueForKey("info")["list"].at(1).asString(), "a");
    EXPECT_TRUE(r->valueForKey("scratch").isNull());
    // Filling the object from the store and reading its values must not count as an edit.
    EXPECT_FALSE(r->hasChanges());
}

TEST_F(ContextTest, TracksChangesAndRollsThemBack) {
    auto b = insert("Book", {{"title", "Draft"}, {"pages", 10}});
    EXPECT_TRUE(b->isInserted());
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_EQ(b->changedValues().count("title"), 1u);
    ASSERT_TRUE(save());
    // A save ends the inserted state and moves the baseline, so changes are counted from the saved
    // values from here on.
    EXPECT_FALSE(b->isInserted());
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_TRUE(b->changedValues().empty());

    b->setValueForKey("title", "Draft"); // same value: no change
    EXPECT_FALSE(b->isUpdated());
    b->setValueForKey("title", "Final");
    EXPECT_TRUE(b->isUpdated());
    EXPECT_EQ(b->changedValues(), (Value::Dictionary{{"title", "Final"}}));
    // While the edit is pending, the last saved value stays readable beside the new one.
    EXPECT_EQ(b->committedValuesForKeys({"title"})["title"], Value("Draft"));
    ctx->rollback();
    EXPECT_EQ(b->stringForKey("title"), "Draft");
    EXPECT_FALSE(ctx->hasChanges());

    auto fresh = insert("Book", {{"title", "Gone"}});
    ctx->rollback();
    // Undoing an insert cuts the object off from its context. The caller's reference still works,
    // but the object is no longer managed.
    EXPECT_FALSE(fresh->managedObjectContext());
    EXPECT_TRUE(fetch(ctx, request("Book", "title == 'Gone'")).empty());

    b->setValueForKey("pages", 99);
    ctx->refreshObject(b, true); // keeps the unsaved change
    EXPECT_EQ(b->integerForKey("pages"), 99);
    ctx->refreshObject(b, false); // drops it
    EXPECT_TRUE(b->isFault());
    EXPECT_FALSE(ctx->hasChanges());
    // Reading a value fills the fault from the store, which still has 10 as the 99 was never
    // saved. That is why the object is no longer a fault on the next line.
    EXPECT_EQ(b->integerForKey("pages"), 10);
    EXPECT_FALSE(b->isFault());

    ctx->deleteObject(b);
    EXPECT_TRUE(b->isDeleted());
    ctx->rollback();
    EXPECT_FALSE(b->isDeleted());
    // One book is left: the deletion was undone and "Gone" never reached the store.
    EXPECT_EQ(fetch(ctx, request("Book")).size(), 1u);
}

// Members keep the order they were added in whatever the order of their keys,
// through removals, adding again and the compaction of a set that lost most members.
TEST_F(ContextTest, ToManySetsKeepTheirOrderThroughRemovals) {
    // The shelf gets 40 books in the order 20 to 39, then 0 to 19, so an order by key would differ
    // from the order of adding.
    auto shelf = insert("Shelf", {{"name", "one"}});
    std::vector<ns::Ref<cd::ManagedObject>> books;
    for (int i = 0; i < 40; ++i) books.push_back(insert("Book", {{"title", std::to_string(i)}}));
    // Later keys first, then the earlier ones.
    for (int i = 20; i < 40; ++i) shelf->addObject("books", books[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 20; ++i) shelf->addObject("books", books[static_cast<std::size_t>(i)]);
    shelf->addObject("books", books[5]); // already a member
    EXPECT_EQ(shelf->countOfObjectsForKey("books"), 40u);
    // Takes out the 20 even books; with book 1 below, 21 of the 40 are gone, more than half the
    // set.
    for (int i = 0; i < 40; i += 2) shelf->removeObject("books", books[static_cast<std::size_t>(i)]);
    shelf->removeObject("books", books[1]);
    shelf->removeObject("books", books[1]); // no longer a member
    EXPECT_FALSE(shelf->containsObject("books", books[1]));
    EXPECT_TRUE(shelf->containsObject("books", books[3]));
    // A member that was removed and added again goes to the end and does not get its old place
    // back.
    shelf->addObject("books", books[0]);
    std::vector<std::string> expected;
    // What is left is 21 to 39 odd (10 books), then 3 to 19 odd (9), then 0: 20 in all.
    for (int i = 21; i < 40; i += 2) expected.push_back(std::to_string(i));
    for (int i = 3; i < 20; i += 2) expected.push_back(std::to_string(i));
    expected.push_back("0");
    EXPECT_EQ(strings(shelf->objectsForKey("books"), "title"), expected);
    EXPECT_EQ(shelf->countOfObjectsForKey("books"), expected.size());
    // The inverse follows both ways: the book added again points to the shelf, a removed one
    // points to nothing.
    EXPECT_EQ(books[0]->objectForKey("shelf"), shelf);
    EXPECT_FALSE(books[2]->objectForKey("shelf"));
}

TEST_F(ContextTest, KeepsInversesInStep) {
    auto s1 = insert("Shelf", {{"name", "one"}});
    auto s2 = insert("Shelf", {{"name", "two"}});
    auto a = insert("Book", {{"title", "a"}});
    auto b = insert("Book", {{"title", "b"}});
    auto c = insert("Book", {{"title", "c"}});
    // The first link is made from the book's side and the next two from the shelf's; both ways
    // must fill the same set, in the order of the calls.
    a->setObjectForKey("shelf", s1);
    s1->addObject("books", b);
    s1->addObject("books", c);
    EXPECT_EQ(strings(s1->objectsForKey("books"), "title"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(b->objectForKey("shelf"), s1);
    // A book has one shelf at most, so adding it to the second takes it out of the first with no
    // explicit removal.
    s2->addObject("books", b); // moves b
    EXPECT_EQ(strings(s1->objectsForKey("books"), "title"), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(s2->containsObject("books", b));
    c->setObjectForKey("shelf", nullptr);
    // Clearing the book's side removed c from the set, so only a is left on the first shelf.
    EXPECT_EQ(s1->countOfObjectsForKey("books"), 1u);

    // One-to-one: taking a partner leaves the old pair unlinked.
    a->setObjectForKey("sequel", b);
    EXPECT_EQ(b->objectForKey("prequel"), a);
    // b can be the sequel of one book only, so a loses its link when c takes b.
    c->setObjectForKey("sequel", b);
    EXPECT_FALSE(a->objectForKey("sequel"));
    EXPECT_EQ(b->objectForKey("prequel"), c);

    // Many-to-many on both sides, and a to-many without inverse.
    auto x = insert("Author", {{"name", "x"}});
    auto y = insert("Author", {{"name", "y"}});
    a->addObject("authors", x);
    // The second author is linked from the author's side and must still come after x in the book's
    // own list.
    y->addObject("books", a);
    y->addObject("books", b);
    EXPECT_EQ(strings(a->objectsForKey("authors"), "name"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(b->containsObject("authors", y));
    auto n = insert("Note", {{"text", "margin"}});
    a->addObject("notes", n);
    // Objects of the wrong entity are refused.
    a->addObject("authors", n);
    EXPECT_EQ(a->countOfObjectsForKey("authors"), 2u);
    ASSERT_TRUE(save());

    reopen();
    auto shelves = fetch(ctx, request("Shelf", "name == 'one'"));
    ASSERT_EQ(shelves.size(), 1u);
    // Only a is stored on this shelf, as b moved to the other one and c was cleared before the
    // save.
    EXPECT_EQ(strings(shelves[0]->objectsForKey("books"), "title"), (std::vector<std::string>{"a"}));
    auto books = fetch(ctx, request("Book", "title == 'a'"));
    ASSERT_EQ(books.size(), 1u);
    auto ra = books[0];
    EXPECT_EQ(strings(ra->objectsForKey("authors"), "name"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(strings(ra->objectsForKey("notes"), "text"), (std::vector<std::string>{"margin"}));
    EXPECT_FALSE(ra->objectForKey("sequel"));
    auto authors = fetch(ctx, request("Author", "name == 'y'"));
    ASSERT_EQ(authors.size(), 1u);
    EXPECT_EQ(strings(authors[0]->objectsForKey("books"), "title"), (std::vector<std::string>{"a", "b"}));
    // Removing from a many-to-many side updates the other side and the store.
    authors[0]->removeObject("books", ra);
    EXPECT_EQ(strings(ra->objectsForKey("authors"), "name"), (std::vector<std::string>{"x"}));
    ASSERT_TRUE(save());
    reopen();
    auto again = fetch(ctx, request("Book", "title == 'a'"));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(strings(again[0]->objectsForKey("authors"), "name"), (std::vector<std::string>{"x"}));
    // Key-value coding reaches through relationships.
    auto bookB = fetch(ctx, request("Book", "title == 'b'"))[0];
    EXPECT_EQ(ns::Properties::valueForKeyPath(*bookB, "shelf.name").asString(), "two");
    // Both links were set before the first save: b sits on the second shelf and its prequel is c,
    // which replaced a.
    EXPECT_EQ(ns::Properties::valueForKeyPath(*bookB, "prequel.title").asString(), "c");
}

TEST_F(ContextTest, IdentitiesStayTheSameAcrossSavesAndLaunches) {
    auto b = insert("Book", {{"title", "kept"}});
    std::string uri = b->objectID()->URIRepresentation();
    // The identity is permanent from the insert on, so a URI taken before the first save stays
    // valid after it.
    EXPECT_FALSE(b->objectID()->isTemporaryID());
    // Finding the text at position 0 makes this a prefix check; the key after the p is left open.
    EXPECT_EQ(uri.rfind("x-coredata://" + stack.store->identifier() + "/Book/p", 0), 0u) << uri;
    ASSERT_TRUE(save());
    EXPECT_EQ(b->objectID()->URIRepresentation(), uri);
    // Looking up an identity gives the very object already in the context, not a second copy of
    // it.
    EXPECT_EQ(ctx->objectWithID(b->objectID()), b);
    auto gone = insert("Book", {{"title", "gone"}});
    std::string goneURI = gone->objectID()->URIRepresentation();
    ASSERT_TRUE(save());
    ctx->deleteObject(gone);
    ASSERT_TRUE(save());
    EXPECT_FALSE(gone->managedObjectContext());

    reopen();
    // A URI kept as text is turned back into an identity by the coordinator of the newly opened
    // stack, as after a restart.
    auto id = stack.coordinator->managedObjectIDForURIRepresentation(uri);
    ASSERT_TRUE(id);
    ns::Error error;
    auto found = ctx->existingObjectWithID(id, &error);
    ASSERT_TRUE(found) << error.description();
    EXPECT_EQ(found->stringForKey("title"), "kept");
    EXPECT_EQ(found->objectID()->URIRepresentation(), uri);
    // The row was deleted and saved, so the lookup gives null and sets the error code checked
    // next.
    EXPECT_FALSE(ctx->existingObjectWithID(stack.coordinator->managedObjectIDForURIRepresentation(goneURI), &error));
    EXPECT_EQ(error.code(), cd::ManagedObjectReferentialIntegrityError);
    // These fail for different reasons: another store's identifier, nothing after the scheme, a
    // wrong scheme and an empty string.
    for (const char* bad : {"x-coredata://other/Book/p1", "x-coredata://", "http://x/Book/p1", ""})
        EXPECT_FALSE(stack.coordinator->managedObjectIDForURIRepresentation(bad)) << bad;
    // A new object never takes the key of a deleted one.
    auto next = insert("Book", {{"title", "next"}});
    // The deleted book was the last one inserted, so taking the highest stored key plus one would
    // hand out its key again. The reopen shows that the rule holds across launches.
    EXPECT_NE(next->objectID()->URIRepresentation(), goneURI);
}

TEST_F(ContextTest, PostsChangeAndSaveNotifications) {
    std::vector<ns::Notification> seen;
    auto& center = ns::NotificationCenter::defaultCenter();
    // The observers listen to this context only and write to the local vector by reference, so
    // they are removed before the test ends.
    auto t1 = center.addObserver(cd::ManagedObjectContextObjectsDidChangeNotification, Value(ctx),
                                 [&](const ns::Notification& n) { seen.push_back(n); });
    auto t2 = center.addObserver(cd::ManagedObjectContextDidSaveNotification, Value(ctx),
                                 [&](const ns::Notification& n) { seen.push_back(n); });
    auto a = insert("Book", {{"title", "a"}});
    auto b = insert("Book", {{"title", "b"}});
    // The change pass runs at the end of the run-loop turn.
    support::spin();
    // Two inserts in one turn are gathered into a single notification that lists both.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, cd::ManagedObjectContextObjectsDidChangeNotification);
    EXPECT_EQ(seen[0].userInfo[cd::InsertedObjectsKey].size(), 2u);
    ASSERT_TRUE(save());
    // The change pass already ran, so this save adds just its own notification.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].name, cd::ManagedObjectContextDidSaveNotification);
    EXPECT_EQ(seen[1].userInfo[cd::InsertedObjectsKey].size(), 2u);

    seen.clear();
    a->setValueForKey("title", "a2");
    ctx->deleteObject(b);
    ASSERT_TRUE(save());
    // No run-loop turn passes here: the save first posts the pending changes and then itself,
    // which gives two notifications again.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].userInfo[cd::UpdatedObjectsKey].asArray(), (Value::Array{Value(a)}));
    EXPECT_EQ(seen[0].userInfo[cd::DeletedObjectsKey].asArray(), (Value::Array{Value(b)}));
    EXPECT_EQ(seen[1].userInfo[cd::UpdatedObjectsKey].asArray(), (Value::Array{Value(a)}));
    EXPECT_EQ(seen[1].userInfo[cd::DeletedObjectsKey].asArray(), (Value::Array{Value(b)}));
    center.removeObserver(t1);
    center.removeObserver(t2);
}

TEST_F(ContextTest, FetchesSeeUnsavedChanges) {
    for (const char* t : {"apple", "banana", "cherry"}) insert("Book", {{"title", t}, {"pages", 100}});
    ASSERT_TRUE(save());
    // Without sort descriptors the books come in key order, so all[0] is apple and all[1] is
    // banana.
    auto all = fetch(ctx, request("Book"));
    ASSERT_EQ(all.size(), 3u);
    insert("Book", {{"title", "apricot"}, {"pages", 100}});
    all[1]->setValueForKey("title", "avocado"); // banana moves into the result
    ctx->deleteObject(all[0]);                  // apple leaves it
    auto r = request("Book", "title BEGINSWITH 'a'");
    r->setSortDescriptors({ns::SortDescriptor("title")});
    EXPECT_EQ(strings(fetch(ctx, r), "title"), (std::vector<std::string>{"apricot", "avocado"}));
    // The count takes pending changes into account too: one new match, one edited into the result
    // and one deleted from it.
    EXPECT_EQ(ctx->countForFetchRequest(r), 2u);
    r->setIncludesPendingChanges(false);
    // With pending changes left out, the stored titles decide: apple still matches although its
    // deletion is pending, and avocado is still banana.
    EXPECT_EQ(strings(fetch(ctx, r), "title"), (std::vector<std::string>{"apple"}));
    // The peek into pending changes leaves the store as it was.
    ctx->rollback();
    EXPECT_EQ(strings(fetch(ctx, request("Book", "title BEGINSWITH 'a'")), "title"),
              (std::vector<std::string>{"apple"}));
}

TEST_F(ContextTest, SortsLimitsAndTies) {
    const char* titles[] = {"b", "B", "a", "c", "A", "b"};
    int pages = 0;
    // The pages alternate between 0 and 1, so the books read b0, B1, a0, c1, A0, b1 and the equal
    // titles can be told apart.
    for (const char* t : titles) insert("Book", {{"title", t}, {"pages", pages++ % 2}});
    ASSERT_TRUE(save());
    auto byTitle = [&](const std::string& selector, bool ascending, std::size_t limit, std::size_t offset,
                       const std::string& format) {
        auto r = request("Book", format);
        r->setSortDescriptors({ns::SortDescriptor("title", ascending, selector)});
        // A limit of 0 means no limit, as the calls below that pass 0 expect all six books.
        r->setFetchLimit(limit);
        r->setFetchOffset(offset);
        std::vector<std::string> out;
        for (auto& o : fetch(ctx, r)) out.push_back(o->stringForKey("title") + std::to_string(o->integerForKey("pages")));
        return out;
    };
    using V = std::vector<std::string>;
    // Without descriptors objects come in the order of their keys, whatever index the query went through.
    EXPECT_EQ(strings(fetch(ctx, request("Book", "title >= 'A'")), "title"), (V{"b", "B", "a", "c", "A", "b"}));
    auto faults = request("Book", "title >= 'A'");
    // A batch size has the fetch hand out faults; the order must be the same as for filled
    // objects.
    faults->setFetchBatchSize(2);
    EXPECT_EQ(strings(fetch(ctx, faults), "title"), (V{"b", "B", "a", "c", "A", "b"}));
    EXPECT_EQ(byTitle("compare:", true, 0, 0, ""), (V{"A0", "B1", "a0", "b0", "b1", "c1"}));
    // Titles that differ only in case are ties and fall back to key order: a0 was inserted before
    // A0, and b0 before B1 before b1.
    EXPECT_EQ(byTitle("caseInsensitiveCompare:", true, 0, 0, ""), (V{"a0", "A0", "b0", "B1", "b1", "c1"}));
    // Descending order turns the titles around but not the ties, so b0, B1, b1 keep their key
    // order.
    EXPECT_EQ(byTitle("caseInsensitiveCompare:", false, 0, 0, ""), (V{"c1", "b0", "B1", "b1", "a0", "A0"}));
    // The offset applies before the limit: a0 is skipped, then two are taken.
    EXPECT_EQ(byTitle("caseInsensitiveCompare:", true, 2, 1, ""), (V{"A0", "b0"}));
    // A residual predicate (to-many count) leaves sorting and limits to memory; same answer.
    EXPECT_EQ(byTitle("caseInsensitiveCompare:", true, 2, 1, "notes.@count == 0"), (V{"A0", "b0"}));
    // Without this check the equal answer above would not prove that the in-memory path had run.
    EXPECT_TRUE(stack.store->lastQueryHadResidual());
    // A comparator of the caller's sorts in memory.
    auto r = request("Book");
    // The comparator negates its result, so titles run backwards within each page count: c, b, B
    // for 1, then b, a, A for 0.
    r->setSortDescriptors({ns::SortDescriptor("pages", false), ns::SortDescriptor("title", true, [](const Value& a, const Value& b) {
                               return -a.asString().compare(b.asString());
                           })});
    EXPECT_EQ(strings(fetch(ctx, r), "title"), (V{"c", "b", "B", "b", "a", "A"}));
}

TEST_F(ContextTest, BatchedFaultsFillABatchAtATime) {
    for (int i = 0; i < 30; ++i) insert("Book", {{"title", "t" + std::to_string(i)}, {"pages", i}});
    ASSERT_TRUE(save());
    // A new context is needed here, as the old one holds the inserted books already filled.
    reopen();
    auto r = request("Book");
    r->setFetchBatchSize(10);
    auto books = fetch(ctx, r);
    ASSERT_EQ(books.size(), 30u);
    for (auto& b : books) EXPECT_TRUE(b->isFault());
    // Reading book 12 fills its whole batch, 10 to 19. The books on either side, 9 and 20, stay
    // faults, and asking isFault does not fill them.
    EXPECT_EQ(books[12]->integerForKey("pages"), 12);
    EXPECT_FALSE(books[10]->isFault());
    EXPECT_FALSE(books[19]->isFault());
    EXPECT_TRUE(books[9]->isFault());
    EXPECT_TRUE(books[20]->isFault());
    EXPECT_EQ(books[29]->stringForKey("title"), "t29");
}

TEST_F(ContextTest, RequiredValuesAreCheckedBySave) {
    auto loan = ctx->insertNewObject("Loan");
    ns::Error error;
    EXPECT_FALSE(ctx->save(&error));
    EXPECT_EQ(error.code(), cd::ValidationMissingMandatoryPropertyError);
    EXPECT_EQ(error.userInfo()[cd::ValidationKeyErrorKey].asString(), "who");
    // A refused save leaves the object inserted, so it can be completed and saved again.
    EXPECT_TRUE(loan->isInserted());
    // A second incomplete loan changes the form of the error: one problem is reported directly,
    // several come wrapped in one error with a list of details.
    ctx->insertNewObject("Loan");
    EXPECT_FALSE(ctx->save(&error));
    EXPECT_EQ(error.code(), cd::ValidationMultipleErrorsError);
    EXPECT_EQ(error.userInfo()[cd::DetailedErrorsKey].size(), 2u);
    for (auto& o : ctx->insertedObjects()) o->setValueForKey("who", "me");
    EXPECT_TRUE(ctx->save(&error)) << error.description();
}

TEST_F(ContextTest, UnknownEntitiesAndKeysAreHarmless) {
    // An unknown entity gives null instead of an object, while the fetch below also fills in an
    // error.
    EXPECT_FALSE(ctx->insertNewObject("Nope"));
    ns::Error error;
    EXPECT_FALSE(ctx->executeFetchRequest(request("Nope"), &error));
    EXPECT_EQ(error.domain(), ns::CocoaErrorDomain);
    auto b = insert("Book", {{"title", "x"}});
    b->setValueForKey("nope", 1);
    EXPECT_TRUE(b->valueForKey("nope").isNull());
    EXPECT_FALSE(b->objectForKey("nope"));
    // The title is an attribute and not a relationship, so asking for its objects gives an empty
    // list.
    EXPECT_TRUE(b->objectsForKey("title").empty());
    // Made without a context, the object takes values but has only a temporary identity; inserting
    // it later gives it a permanent one and keeps the title set before.
    auto detached = cd::ManagedObject::initWithEntity(stack.model->entityNamed("Book"), nullptr);
    detached->setValueForKey("title", "later");
    EXPECT_TRUE(detached->objectID()->isTemporaryID());
    ctx->insertObject(detached);
    EXPECT_TRUE(detached->isInserted());
    EXPECT_FALSE(detached->objectID()->isTemporaryID());
    EXPECT_TRUE(save());
    EXPECT_EQ(fetch(ctx, request("Book", "title == 'later'")).size(), 1u);
}

} // namespace
