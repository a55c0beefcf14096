// Two stacks over one store file, one saving and the other merging what it saved:
// the way a worker thread's context hands its work to the main context.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "CoreDataFixture.h"
#include "foundation/Notification.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"

using namespace cdtest;

namespace {

class MergeTest : public StoreTest {
protected:
    void SetUp() override {
        model = libraryModel();
        main = openStack(model, storePath());
        ASSERT_TRUE(main);
        other = openStack(model, storePath());
        ASSERT_TRUE(other);
    }

    // Saves the other context, returning what its did-save reported, as identities.
    ns::Value saveOther() {
        ns::Value uris;
        auto& center = ns::NotificationCenter::defaultCenter();
        auto token = center.addObserver(cd::ManagedObjectContextDidSaveNotification, ns::Value(other.context),
                                        [&](const ns::Notification& n) {
                                            uris = cd::ManagedObjectContext::savedObjectURIs(n);
                                        });
        ns::Error error;
        EXPECT_TRUE(other.context->save(&error)) << error.description();
        center.removeObserver(token);
        return uris;
    }

    ns::Ref<cd::ManagedObject> insert(const Stack& s, const std::string& title) {
        auto b = s.context->insertNewObject("Book");
        b->setValueForKey("title", title);
        return b;
    }

    ns::Ref<cd::ManagedObjectModel> model;
    Stack main, other;
};

TEST_F(MergeTest, TheMergingContextSeesInsertsChangesAndDeletes) {
    auto kept = insert(main, "kept");
    auto gone = insert(main, "gone");
    auto shelf = main.context->insertNewObject("Shelf");
    kept->setValueForKey("shelf", ns::Value(shelf));
    ASSERT_TRUE(main.context->save());
    EXPECT_EQ(shelf->valueForKey("books").asArray().size(), 1u); // the to-many list is read now

    auto fetched = fetch(other.context, request("Book"));
    ASSERT_EQ(fetched.size(), 2u);
    for (auto& b : fetched) {
        if (b->valueForKey("title").asString() == "kept") b->setValueForKey("genre", "changed");
        else other.context->deleteObject(b);
    }
    auto added = insert(other, "added");
    auto otherShelf = other.context->existingObjectWithID(shelf->objectID());
    ASSERT_TRUE(otherShelf);
    added->setValueForKey("shelf", ns::Value(otherShelf));
    ns::Value uris = saveOther();
    EXPECT_EQ(uris[cd::InsertedObjectsKey].asArray().size(), 1u);

    std::vector<ns::Notification> seen;
    auto& center = ns::NotificationCenter::defaultCenter();
    auto token = center.addObserver(cd::ManagedObjectContextObjectsDidChangeNotification, ns::Value(main.context),
                                    [&](const ns::Notification& n) { seen.push_back(n); });
    main.context->mergeChangesFromSavedObjectURIs(uris);
    center.removeObserver(token);

    EXPECT_EQ(kept->valueForKey("genre").asString(), "changed");
    EXPECT_FALSE(gone->managedObjectContext()) << "a row deleted by the other save leaves this context";
    EXPECT_EQ(shelf->valueForKey("books").asArray().size(), 2u) << "the stale to-many list is read again";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].userInfo[cd::InsertedObjectsKey].asArray().size(), 1u);
    EXPECT_EQ(seen[0].userInfo[cd::UpdatedObjectsKey].asArray().size(), 2u); // the book and its shelf
    EXPECT_EQ(seen[0].userInfo[cd::DeletedObjectsKey].asArray().size(), 1u);
    EXPECT_EQ(strings(fetch(main.context, request("Book")), "title").size(), 2u);
}

TEST_F(MergeTest, KeysUsedByTheOtherSaveAreNotHandedOutAgain) {
    // Both stores were opened on an empty file: without the merge their keys collide.
    insert(other, "first");
    insert(other, "second");
    ns::Value uris = saveOther();
    main.context->mergeChangesFromSavedObjectURIs(uris);
    insert(main, "third");
    ns::Error error;
    ASSERT_TRUE(main.context->save(&error)) << error.description();
    auto titles = strings(fetch(main.context, request("Book")), "title");
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(MergeTest, UnsavedChangesOfTheMergingContextStay) {
    auto b = insert(main, "mine");
    ASSERT_TRUE(main.context->save());
    b->setValueForKey("genre", "unsaved");
    auto theirs = other.context->existingObjectWithID(b->objectID());
    ASSERT_TRUE(theirs);
    theirs->setValueForKey("pages", 12);
    main.context->mergeChangesFromSavedObjectURIs(saveOther());
    EXPECT_EQ(b->valueForKey("genre").asString(), "unsaved");
    EXPECT_EQ(b->valueForKey("pages").asInt(), 12);
    EXPECT_TRUE(main.context->hasChanges());
}

TEST_F(MergeTest, AContextOnAWorkerThreadProcessesItsChangesThere) {
    // The pending-change pass of a context made on a worker runs on the worker's
    // own run loop, never on the main thread.
    std::atomic<bool> onMain{false}, ran{false};
    auto worker = ns::Thread::detachNewThreadWithBlock([&] {
        auto s = openStack(model, storePath());
        auto token = ns::NotificationCenter::defaultCenter().addObserver(
            cd::ManagedObjectContextObjectsDidChangeNotification, ns::Value(s.context), [&](const ns::Notification&) {
                ran = true;
                onMain = ns::Thread::isMainThread();
            });
        insert(s, "worker");
        ns::RunLoop::current().runInMode(ns::DefaultRunLoopMode, 0, true);
        ns::NotificationCenter::defaultCenter().removeObserver(token);
    });
    ASSERT_TRUE(worker->waitUntilFinished(10));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(onMain);
}

} // namespace
