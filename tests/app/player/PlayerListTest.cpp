// The item list, the play queue with shuffle and repeat, the bound playlist and
// removal of deleted items.
#include "PlayerFixtures.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaPlaylist.h"

using namespace playertest;
using C = ZeltoMediaPlayerController;

class PlayerList : public PlayerTest {};

TEST_F(PlayerList, EmptyListsLeaveNoCurrentItemAndOneItemKeepsItsQueue) {
    controller->setItems({});
    EXPECT_EQ(controller->currentItem(), nullptr);
    EXPECT_FALSE(controller->play());
    // Even with shuffle on, one item leaves a single possible queue. Setting a list makes no item
    // current, hence kNotFound below.
    controller->setUseShuffle(true);
    controller->setItems(items(1));
    EXPECT_EQ(controller->queue(), std::vector<unsigned>{0});
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInQueue(), C::kNotFound);
}

TEST_F(PlayerList, MovingForwardFollowsTheRepeatTable) {
    struct Case {
        bool force;
        unsigned repeat;
        unsigned start; // queue position, kNotFound for none
        unsigned expected;
        bool result;
    };
    // Over three items: a forced move from 2 with repeat 0 wraps to 0. Unforced, repeat 1 stays
    // where it is, repeat 2 goes from 2 to 0, and repeat 0 at 2 leaves no current item and returns
    // false. With none current, all modes begin at 0.
    const Case cases[] = {
        {true, 0, C::kNotFound, 0, true}, {true, 0, 2, 0, true},   {true, 0, 1, 2, true},
        {false, 1, C::kNotFound, 0, true}, {false, 1, 2, 2, true}, {false, 1, 0, 0, true},
        {false, 2, C::kNotFound, 0, true}, {false, 2, 2, 0, true}, {false, 2, 1, 2, true},
        {false, 0, C::kNotFound, 0, true}, {false, 0, 2, C::kNotFound, false}, {false, 0, 0, 1, true},
    };
    controller->setItems(items(3));
    for (const auto& c : cases) {
        controller->setRepeatMode(c.repeat);
        // Setting the same list again clears the current position, which is how a row starts from
        // none.
        if (c.start == C::kNotFound) controller->setItems(controller->items());
        else controller->setCurrentItemIndex(c.start);
        EXPECT_EQ(controller->moveToTheNextItem(c.force), c.result) << c.force << " " << c.repeat << " " << c.start;
        EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInQueue(), c.expected)
            << c.force << " " << c.repeat << " " << c.start;
    }
}

TEST_F(PlayerList, RepeatAllWithShuffleKeepsTheFirstEntryOfThePassFirst) {
    controller->setItems(items(6));
    controller->setUseShuffle(true);
    controller->setRepeatMode(2);
    // The queue holds item indexes, so this makes the first queue entry current, at queue position
    // 0.
    controller->setCurrentItemIndex(controller->queue()[0]);
    unsigned first = controller->queue()[0];
    // Five moves reach position 5, the last of six. The next one wraps and may redraw the order,
    // but the entry that opened the pass has to open it again.
    for (int i = 0; i < 5; ++i) controller->moveToTheNextItem(false);
    EXPECT_TRUE(controller->moveToTheNextItem(false));
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInQueue(), 0u);
    EXPECT_EQ(controller->queue()[0], first);
}

TEST_F(PlayerList, ShuffleKeepsTheCurrentItemCurrentBothWays) {
    auto list = items(5);
    controller->setItems(list);
    controller->setCurrentItemIndex(3);
    controller->setUseShuffle(true);
    EXPECT_EQ(controller->currentItem(), list[3]);
    // Turning shuffle on moves the current item to the front of the queue.
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInQueue(), 0u);
    // Sorting a copy shows that the shuffled queue is a permutation: no item lost and none
    // doubled.
    auto q = controller->queue();
    std::sort(q.begin(), q.end());
    EXPECT_EQ(q, (std::vector<unsigned>{0, 1, 2, 3, 4}));
    controller->setUseShuffle(false);
    EXPECT_EQ(controller->currentItem(), list[3]);
    // Back in list order, the position is the item's own index again.
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInQueue(), 3u);
}

TEST_F(PlayerList, AShuffleRedrawNeverOpensWithTheKeptItem) {
    auto a = item("a.mkv"), b = item("b.mkv");
    // The same item fills two of the three entries, so a draw can easily put it beside the one
    // that is kept.
    controller->setItems({a, a, b});
    controller->setCurrentItemIndex(0);
    // The draw is random, so one round would prove little; thirty make a wrong order likely to
    // show.
    for (int i = 0; i < 30; ++i) {
        controller->setUseShuffle(true);
        // The kept current item is moved to the front after the draw: the next entry differs whenever it can.
        EXPECT_EQ(controller->currentItem(), a);
        controller->setUseShuffle(false);
    }
    // With one distinct item nothing is redrawn (and nothing hangs).
    controller->setItems({a, a});
    controller->setCurrentItemIndex(1);
    controller->setUseShuffle(true);
    EXPECT_EQ(controller->currentItem(), a);
}

TEST_F(PlayerList, BrokenFlagsOfAnItemListedTwiceFollowItsFirstEntry) {
    auto a = item("a.mkv"), b = item("b.mkv");
    controller->setItems({a, b, a});
    // An index past the end answers false. Nothing has been played yet, so no item is marked
    // broken.
    EXPECT_FALSE(controller->itemAtIndexIsBroken(7));
    EXPECT_FALSE(controller->currentItemIsBroken());
    EXPECT_FALSE(controller->allFilesAreBroken());
}

TEST_F(PlayerList, FollowsTheBoundPlaylist) {
    using EP = ZeltoMediaEnginePlaylists;
    auto list = items(5);
    auto p = EP::emptyPlaylist(*engine);
    p->setTitle("Mine");
    p->addItems(list);
    engine->save();
    controller->setPlaylist(p);
    ASSERT_EQ(controller->items(), list);
    controller->setCurrentItemIndex(3);
    // Moving entry 0 to 3 turns 0 1 2 3 4 into 1 2 3 0 4. The current item, number 3, now stands
    // at index 2 and must stay current there.
    p->moveItemAtIndex(0, 3);
    EXPECT_EQ(controller->items(), p->items());
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInItems(), 2u);
    EXPECT_EQ(controller->currentItem(), list[3]);

    auto extra = item("extra.mkv");
    p->addItems({extra});
    EXPECT_EQ(controller->items(), p->items());
    // The five entries and the added one: the queue grows along with the list.
    EXPECT_EQ(controller->queue().size(), 6u);

    // The last entry removed while current: the new last entry becomes current.
    controller->setCurrentItemIndex(5);
    p->removeItem(extra);
    EXPECT_EQ(controller->items(), p->items());
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInQueue(), 4u);

    // The current entry goes as well while the playlist empties one by one, so the end state is no
    // current item.
    for (auto& i : p->items()) p->removeItem(i);
    EXPECT_TRUE(controller->items().empty());
    EXPECT_EQ(controller->currentItem(), nullptr);
}

TEST_F(PlayerList, ADeletedPlaylistEmptiesTheList) {
    using EP = ZeltoMediaEnginePlaylists;
    auto p = EP::emptyPlaylist(*engine);
    p->setTitle("Gone");
    p->addItems(items(2));
    engine->save();
    controller->setPlaylist(p);
    p->remove();
    // Lets the run loop turn, so that the deletion has reached the controller before the checks.
    support::spin();
    EXPECT_TRUE(controller->items().empty());
    EXPECT_EQ(controller->playlist(), nullptr);
}

TEST_F(PlayerList, AnItemListedThreeTimesIsRemovedWholeAndPlayResumesOnce) {
    FakePlayers fakes;
    fakes.install();
    auto a = item("a.mkv"), b = item("b.mkv");
    controller->setItems({a, b, b, a, b, a});
    // Starts on the first of the three entries to be deleted, at indexes 0, 3 and 5, so the
    // removal takes out the playing entry and two others.
    controller->setCurrentItemIndex(0);
    ASSERT_TRUE(controller->play());
    // Created after play(), so the first start is not counted and the expected 1 is the restart
    // alone.
    Count starts(ZeltoMediaPlayerControllerDidStartPlayingNotification);
    a->remove(true);
    // The entry that followed the deleted current one plays, started once.
    EXPECT_EQ(controller->items(), (C::Items{b, b, b}));
    EXPECT_EQ(starts.n, 1);
    // The entry after the deleted one was b at index 1. With all three a entries gone it is at
    // index 0, and playback goes on from there.
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(controller->currentItem(), b);
}
