#include <gtest/gtest.h>

#include "CoreDataFixture.h"
#include "coredata/FetchedResultsController.h"
#include "support/RunLoopHelpers.h"

using namespace cdtest;
using cd::ManagedObject;
using ns::IndexPath;
using ns::Ref;

namespace {

// Records the delegate calls as text: "insert 0.1", "move 0.0>1.2", "section+ 1 Drama".
class Recorder : public cd::FetchedResultsControllerDelegate {
public:
    void controllerWillChangeContent(cd::FetchedResultsController&) override { log.push_back("will"); }
    void controllerDidChangeObject(cd::FetchedResultsController&, const Ref<ManagedObject>& o,
                                   const std::optional<IndexPath>& from, cd::FetchedResultsChangeType type,
                                   const std::optional<IndexPath>& to) override {
        auto at = [](const std::optional<IndexPath>& p) {
            return p ? std::to_string(p->section()) + "." + std::to_string(p->row()) : std::string("-");
        };
        const char* names[] = {"", "insert", "delete", "move", "update"};
        std::string s = std::string(names[type]) + " " + o->stringForKey("title") + " ";
        if (type == cd::FetchedResultsChangeInsert) s += at(to);
        else if (type == cd::FetchedResultsChangeDelete) s += at(from);
        else s += at(from) + ">" + at(to);
        log.push_back(s);
    }
    void controllerDidChangeSection(cd::FetchedResultsController&, const Ref<cd::FetchedResultsSectionInfo>& info,
                                    std::size_t index, cd::FetchedResultsChangeType type) override {
        log.push_back(std::string(type == cd::FetchedResultsChangeInsert ? "section+ " : "section- ") +
                      std::to_string(index) + " " + info->name());
    }
    void controllerDidChangeContent(cd::FetchedResultsController&) override { log.push_back("did"); }
    std::vector<std::string> take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
};

class FetchedResultsControllerTest : public StoreTest {
protected:
    void SetUp() override {
        stack = openStack(libraryModel(), storePath());
        ASSERT_TRUE(stack);
        ctx = stack.context;
        for (auto [genre, title] : {std::pair{"Crime", "Blue"}, {"Crime", "Dark"}, {"Poetry", "Alba"}, {"Poetry", "Mare"}})
            add(genre, title);
        ASSERT_TRUE(ctx->save());
        auto r = request("Book");
        r->setSortDescriptors({ns::SortDescriptor("genre"), ns::SortDescriptor("title", true, "localizedStandardCompare:")});
        frc = cd::FetchedResultsController::initWithFetchRequest(r, ctx, "genre", "Books");
        recorder = std::make_shared<Recorder>();
        frc->setDelegate(recorder);
        ns::Error error;
        ASSERT_TRUE(frc->performFetch(&error)) << error.description();
    }
    Ref<ManagedObject> add(const std::string& genre, const std::string& title) {
        auto b = ctx->insertNewObject("Book");
        b->setValueForKey("genre", genre);
        b->setValueForKey("title", title);
        return b;
    }
    Ref<ManagedObject> at(int section, int row) { return frc->objectAtIndexPath(IndexPath::indexPathForRow(row, section)); }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const auto& s : frc->sections())
            for (const auto& o : s->objects()) out.push_back(s->name() + ":" + o->stringForKey("title"));
        return out;
    }
    Stack stack;
    Ref<cd::ManagedObjectContext> ctx;
    Ref<cd::FetchedResultsController> frc;
    std::shared_ptr<Recorder> recorder;
};

using V = std::vector<std::string>;

TEST_F(FetchedResultsControllerTest, GroupsResultsIntoSections) {
    ASSERT_EQ(frc->sections().size(), 2u);
    EXPECT_EQ(frc->sections()[0]->name(), "Crime");
    EXPECT_EQ(frc->sections()[1]->numberOfObjects(), 2u);
    EXPECT_EQ(frc->sectionIndexTitles(), (V{"C", "P"}));
    EXPECT_EQ(frc->sectionForSectionIndexTitle("P", 1), 1u);
    EXPECT_EQ(frc->sectionForSectionIndexTitle("Z", 2), static_cast<std::size_t>(ns::NotFound));
    EXPECT_EQ(at(1, 1)->stringForKey("title"), "Mare");
    EXPECT_FALSE(at(2, 0));
    EXPECT_FALSE(at(0, 5));
    EXPECT_EQ(frc->indexPathForObject(at(1, 0)), IndexPath::indexPathForRow(0, 1));
    EXPECT_FALSE(frc->indexPathForObject(nullptr));
    EXPECT_EQ(frc->fetchedObjects().size(), 4u);
    EXPECT_EQ(frc->cacheName(), "Books");
}

TEST_F(FetchedResultsControllerTest, ReportsInsertsMovesUpdatesAndDeletesAfterSaves) {
    add("Crime", "Cold");
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(recorder->take(), (V{"will", "insert Cold 0.1", "did"}));
    EXPECT_EQ(rows(), (V{"Crime:Blue", "Crime:Cold", "Crime:Dark", "Poetry:Alba", "Poetry:Mare"}));

    at(0, 0)->setValueForKey("title", "Zinc"); // Blue moves to the end of its section
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(recorder->take(), (V{"will", "move Zinc 0.0>0.2", "did"}));

    at(1, 1)->setValueForKey("pages", 300); // order unchanged
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(recorder->take(), (V{"will", "update Mare 1.1>1.1", "did"}));

    ctx->deleteObject(at(0, 0));
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(recorder->take(), (V{"will", "delete Cold 0.0", "did"}));
    EXPECT_EQ(rows(), (V{"Crime:Dark", "Crime:Zinc", "Poetry:Alba", "Poetry:Mare"}));

    // A change in another entity leaves the controller alone.
    ctx->insertNewObject("Author")->setValueForKey("name", "someone");
    ASSERT_TRUE(ctx->save());
    EXPECT_TRUE(recorder->take().empty());
}

TEST_F(FetchedResultsControllerTest, ReportsSectionsThatComeAndGo) {
    add("Drama", "Lear");
    auto crime = frc->sections()[0]->objects();
    for (auto& o : crime) ctx->deleteObject(o);
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(recorder->take(), (V{"will", "section- 0 Crime", "section+ 0 Drama", "delete Blue 0.0", "delete Dark 0.1",
                                   "insert Lear 0.0", "did"}));
    EXPECT_EQ(rows(), (V{"Drama:Lear", "Poetry:Alba", "Poetry:Mare"}));
    // Moving between sections is a move.
    at(1, 0)->setValueForKey("genre", "Drama");
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(recorder->take(), (V{"will", "move Alba 1.0>0.0", "did"}));
}

TEST_F(FetchedResultsControllerTest, FollowsUnsavedChangesAtTheEndOfTheRunLoopTurn) {
    add("Poetry", "Bora");
    EXPECT_TRUE(recorder->take().empty());
    support::spin();
    EXPECT_EQ(recorder->take(), (V{"will", "insert Bora 1.1", "did"}));
    ctx->rollback();
    EXPECT_EQ(recorder->take(), (V{"will", "delete Bora 1.1", "did"}));
    // Without a delegate nothing is tracked.
    frc->setDelegate({});
    add("Poetry", "Cirro");
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(frc->fetchedObjects().size(), 4u);
}

} // namespace
