// The file-operation brackets through the bracketed file-manager operations:
// moved files keep their items, removed ones lose them, files moved in or out of
// the media folders join or leave the library, and the player follows a move.
#include <gtest/gtest.h>

#include "FakePlayer.h"
#include "LibraryFixtures.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "medialibrary/NSFileManager+ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaPlayerServices.h"

using namespace fixtures;

namespace {
ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

// Adds moved-in files as the library update would, so that the copy path shows.
class AddingEngine : public ZeltoMediaEngine {
public:
    std::vector<std::string> added;
    void addItemAtPath(const std::string& path) override { added.push_back(path); }
};
} // namespace

TEST(ZeltoMediaEngineFileOperations, MovingThePlayingFileResumesThePlayer) {
    auto item = makeItem({.path = "a.mp3", .title = "A"});
    ZeltoMediaFolder::create(doc("Box"));
    struct Case {
        const char* name;
        bool paused, safeMoving;
        std::vector<std::string> calls;
    } cases[] = {
        {"playing", false, false, {"stop", "play", "seek 42"}},
        {"paused", true, false, {"stop", "play", "seek 42", "pause"}},
        {"playing from its own copy", false, true, {}},
    };
    std::string from = doc("a.mp3");
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = ns::make<FakePlayer>();
        player->item = item;
        player->paused = c.paused;
        player->safeMoving = c.safeMoving;
        ZeltoMediaPlayerServices::install(player);
        std::string to = doc("Box/moved" + std::to_string(++n) + ".mp3");
        ASSERT_TRUE(mediaEngine_moveItemAtPath(from, to));
        EXPECT_EQ(player->calls, c.calls);
        EXPECT_EQ(item->path(), to);
        EXPECT_EQ(item->folder()->name(), "Box");
        EXPECT_EQ(engine()->itemForPath(to), item);
        from = to;
    }
    ZeltoMediaPlayerServices::install(nullptr);
}

TEST(ZeltoMediaEngineFileOperations, FailedMoveLeavesThePlayerStoppedAndTheItemInPlace) {
    auto item = makeItem({.path = "a.mp3", .title = "A"});
    writeFile(doc("b.mp3"));
    auto player = ns::make<FakePlayer>();
    player->item = item;
    ZeltoMediaPlayerServices::install(player);
    ns::Error error;
    EXPECT_FALSE(mediaEngine_moveItemAtPath(doc("a.mp3"), doc("b.mp3"), &error));
    EXPECT_NE(error.code(), 0);
    EXPECT_EQ(player->calls, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(item->path(), doc("a.mp3"));
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());
    // The pending resume was forgotten: the next move does not start the player.
    player->playing = false;
    ASSERT_TRUE(mediaEngine_moveItemAtPath(doc("a.mp3"), doc("c.mp3")));
    EXPECT_EQ(player->calls, (std::vector<std::string>{"stop"}));
    ZeltoMediaPlayerServices::install(nullptr);
}

TEST(ZeltoMediaEngineFileOperations, AMoveThatFindsNoItemForgetsThePendingResume) {
    auto item = makeItem({.path = "a.mp3", .title = "A"});
    auto player = ns::make<FakePlayer>();
    player->item = item;
    ZeltoMediaPlayerServices::install(player);
    auto e = engine();
    // The player stops for a file whose did-move finds no item.
    e->willMoveItemAtPath(doc("a.mp3"), doc("elsewhere.mp3"));
    e->didMoveItemAtPath(doc("nothing.mp3"), doc("elsewhere.mp3"));
    EXPECT_EQ(player->calls, (std::vector<std::string>{"stop"}));
    // A later, unrelated move does not start it again.
    ASSERT_TRUE(mediaEngine_moveItemAtPath(doc("a.mp3"), doc("b.mp3")));
    EXPECT_EQ(player->calls, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(item->path(), doc("b.mp3"));
    ZeltoMediaPlayerServices::install(nullptr);
}

TEST(ZeltoMediaEngineFileOperations, FilesMovedOutLeaveAndFilesMovedInJoin) {
    auto e = ZeltoMediaEngine::create<AddingEngine>();
    ns::Singleton<ZeltoMediaEngine>::set(e);
    auto item = makeItem({.path = "a.mp3", .title = "A"});
    std::string outside = ns::strings::appendingPathComponent(ns::Container::libraryDirectory(), "a.mp3");
    ASSERT_TRUE(mediaEngine_moveItemAtPath(doc("a.mp3"), outside));
    EXPECT_TRUE(item->isRemoved());
    EXPECT_TRUE(e->items().empty());
    EXPECT_TRUE(exists(outside));

    ASSERT_TRUE(mediaEngine_moveItemAtPath(outside, doc("back.mp3")));
    EXPECT_EQ(e->added, (std::vector<std::string>{doc("back.mp3")}));

    auto again = makeItem({.path = "back.mp3", .title = "B"});
    ASSERT_TRUE(mediaEngine_removeItemAtPath(doc("back.mp3")));
    EXPECT_TRUE(again->isRemoved());
    EXPECT_FALSE(exists(doc("back.mp3")));
}

TEST(ZeltoMediaEngineFileOperations, TheAddressFormsTakeTheirPaths) {
    auto item = makeItem({.path = "u.mp3", .title = "U"});
    auto url = [](const std::string& path) { return ns::URL::fileURLWithPath(path); };
    ASSERT_TRUE(mediaEngine_copyItemAtURL(url(doc("u.mp3")), url(doc("u copy.mp3"))));
    EXPECT_TRUE(exists(doc("u copy.mp3")));
    ASSERT_TRUE(mediaEngine_moveItemAtURL(url(doc("u.mp3")), url(doc("u2.mp3"))));
    EXPECT_EQ(item->path(), doc("u2.mp3"));
    ASSERT_TRUE(mediaEngine_removeItemAtURL(url(doc("u2.mp3"))));
    EXPECT_TRUE(item->isRemoved());
    ns::Error error;
    EXPECT_FALSE(mediaEngine_removeItemAtURL(url(doc("none.mp3")), &error));
    EXPECT_NE(error.code(), 0);
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());
}

TEST(ZeltoMediaEngineFileOperations, FolderMovesRepointEveryItemBelow) {
    auto item = makeItem({.path = "A/B/song.mp4", .type = ZeltoMediaItem::kVideo, .title = "song"});
    ZeltoMediaFolder::create(doc("C"));
    ASSERT_TRUE(mediaEngine_moveItemAtPath(doc("A"), doc("C/A")));
    EXPECT_EQ(item->relativeFolder(), "/Documents/C/A/B");
    EXPECT_EQ(item->folder(), ZeltoMediaFolder::folderForPath(doc("C/A/B")));
    EXPECT_TRUE(exists(item->path()));

    ASSERT_TRUE(mediaEngine_removeItemAtPath(doc("C")));
    EXPECT_TRUE(item->isRemoved());
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());
}

TEST(ZeltoMediaEngineFileOperations, BracketsNestAndNoEngineMeansPlainOperations) {
    auto e = engine();
    e->willMakeSomeFileOperation();
    e->willMoveItemAtPath("relative/a", "relative/b");
    EXPECT_TRUE(e->someFileOperationIsInProgress());
    e->didMoveItemAtPath("relative/a", "relative/b");
    EXPECT_TRUE(e->someFileOperationIsInProgress());
    e->didMakeSomeFileOperation();
    EXPECT_FALSE(e->someFileOperationIsInProgress());

    ns::Singletons::resetAll();
    writeFile(doc("plain.txt"));
    ASSERT_TRUE(mediaEngine_removeItemAtPath(doc("plain.txt")));
    EXPECT_FALSE(ZeltoMediaEngine::existingEngine()) << "never created by these operations";
}

TEST(ZeltoMediaEngineFileOperations, RemovingAFolderLeavesASiblingOfSimilarName) {
    auto inside = makeItem({.path = "A/a.mp3", .title = "A"});
    auto sibling = makeItem({.path = "A2/b.mp3", .title = "B"});
    ASSERT_TRUE(mediaEngine_removeItemAtPath(doc("A")));
    EXPECT_TRUE(inside->isRemoved());
    EXPECT_FALSE(sibling->isRemoved());
    EXPECT_EQ(engine()->itemForPath(doc("A2/b.mp3")), sibling);
    // Moving A2 away re-points only its own items.
    ZeltoMediaFolder::create(doc("A"));
    auto again = makeItem({.path = "A/c.mp3", .title = "C"});
    ASSERT_TRUE(mediaEngine_moveItemAtPath(doc("A"), doc("Moved")));
    EXPECT_EQ(again->relativeFolder(), "/Documents/Moved");
    EXPECT_EQ(sibling->relativeFolder(), "/Documents/A2");
}
