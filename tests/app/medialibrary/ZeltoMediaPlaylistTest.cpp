// Playlists over the engine's SQLite store: entries and their order, the change
// notifications, the smart kinds and their switches, the creation of the smart
// playlists, and the import of old archive files.
#include <gtest/gtest.h>

#include "LibraryFixtures.h"
#include "NotificationCounter.h"
#include "core/BPUtils.h"
#include "coredata/ManagedObjectContext.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "medialibrary/ZeltoAudioPlaylist.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaEngineImportOldPlaylistsOperation.h"
#include "medialibrary/ZeltoMediaEngineUpdateSmartPlaylistsOperation.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "medialibrary/ZeltoMediaPlaylistItem.h"
#include "support/RunLoopHelpers.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

using namespace fixtures;
using EP = ZeltoMediaEnginePlaylists;

namespace {

ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }
ns::Ref<cd::ManagedObjectContext> context() { return engine()->managedObjectContext(); }

ns::Ref<ZeltoMediaPlaylist> standard(const std::string& title, const std::string& content = "audio") {
    auto p = EP::emptyPlaylist(*engine());
    p->setTitle(title);
    p->setContentType(content);
    return p;
}

ns::Ref<ZeltoMediaPlaylist> smart(const std::string& type, const std::string& content = "audio") {
    auto p = context()->insertNewObject<ZeltoMediaPlaylist>("ZeltoMediaPlaylist");
    p->setType(type);
    p->setContentType(content);
    engine()->save();
    return p;
}

std::vector<ns::Ref<ZeltoMediaItem>> songs(int n, const std::string& prefix = "s") {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (int i = 0; i < n; ++i)
        out.push_back(makeItem({.path = prefix + std::to_string(i) + ".mp3", .title = prefix + std::to_string(i)}));
    return out;
}

std::vector<std::uint32_t> orders(const ZeltoMediaPlaylist& p) {
    std::vector<std::uint32_t> out;
    for (auto& e : p.bridgeItems()) out.push_back(e->order());
    return out;
}

std::vector<std::string> titles(const std::vector<ns::Ref<ZeltoMediaItem>>& items) {
    std::vector<std::string> out;
    for (auto& i : items) out.push_back(i->title());
    return out;
}

std::vector<std::string> names(const std::vector<ns::Ref<ZeltoMediaPlaylist>>& v) {
    std::vector<std::string> out;
    for (auto& p : v) out.push_back(p->normalizedTitle());
    return out;
}

std::vector<std::string> types(const std::vector<ns::Ref<ZeltoMediaPlaylist>>& v) {
    std::vector<std::string> out;
    for (auto& p : v) out.push_back(p->type());
    std::sort(out.begin(), out.end());
    return out;
}

// The user infos of the playlist change notifications while it lives.
struct ChangeRecorder {
    ChangeRecorder() {
        token = ns::NotificationCenter::defaultCenter().addObserver(
            ZeltoMediaPlaylistDidChangeNotification, ns::Value(),
            [this](const ns::Notification& n) { infos.push_back(n.userInfo); });
    }
    ~ChangeRecorder() { ns::NotificationCenter::defaultCenter().removeObserver(token); }
    std::vector<ns::Value> infos;
    ns::NotificationCenter::Token token;
};

} // namespace

TEST(ZeltoMediaPlaylist, AppendedEntriesStartPastTheCountAndTheLargestOrder) {
    struct Case {
        std::vector<std::uint32_t> existing;
        std::uint32_t next;
    };
    for (auto& c : {Case{{0, 1, 7}, 8}, Case{{0, 1, 2}, 4}, Case{{}, 1}}) {
        auto p = standard("P");
        auto items = songs(static_cast<int>(c.existing.size()) + 1, "o" + std::to_string(c.next));
        for (std::size_t i = 0; i < c.existing.size(); ++i) {
            auto e = context()->insertNewObject<ZeltoMediaPlaylistItem>("ZeltoMediaPlaylistItem");
            e->setPlaylist(p);
            e->setItem(items[i]);
            e->setOrder(c.existing[i]);
        }
        ChangeRecorder changes;
        p->addItems({items.back()});
        auto entries = p->bridgeItems();
        ASSERT_EQ(entries.size(), c.existing.size() + 1);
        EXPECT_EQ(entries.back()->order(), c.next);
        EXPECT_EQ(entries.back()->item(), items.back());
        ASSERT_EQ(changes.infos.size(), 1u);
        EXPECT_EQ(changes.infos[0][ZeltoMediaPlaylistChangeTypeKey].asString(), ZeltoMediaPlaylistChangeDidAddItemsValue);
        ASSERT_EQ(changes.infos[0][ZeltoMediaPlaylistTargetItemKey].asArray().size(), 1u);
        EXPECT_EQ(changes.infos[0][ZeltoMediaPlaylistTargetItemKey].asArray()[0].as<ZeltoMediaItem>(), items.back());
    }
}

TEST(ZeltoMediaPlaylist, EntriesKeepTheirOrderInTheStoreAndGoWithTheirItem) {
    auto items = songs(3);
    auto p = standard("Mix");
    // One item may stand twice in a playlist.
    p->addItems({items[2], items[0], items[1], items[0]});
    EXPECT_EQ(titles(p->items()), (std::vector<std::string>{"s2", "s0", "s1", "s0"}));
    EXPECT_EQ(orders(*p), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    engine()->save();

    ns::Singletons::resetAll();
    auto again = EP::standardPlaylists(*engine());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->title(), "Mix");
    EXPECT_EQ(titles(again[0]->items()), (std::vector<std::string>{"s2", "s0", "s1", "s0"}));

    // Removing an item from the library takes its entries along.
    engine()->itemForPath(doc("s0.mp3"))->remove();
    EXPECT_EQ(titles(again[0]->items()), (std::vector<std::string>{"s2", "s1"}));
}

TEST(ZeltoMediaPlaylist, ItemsBelowASystemFolderAreNotAddedButTheChangeIsStillAnnounced) {
    auto row = ZeltoMediaFolder::create(doc("Parts"));
    row->setIsSystem(true);
    auto hidden = makeItem({.path = "Parts/Sub/part.mp3", .title = "part"});
    auto visible = makeItem({.path = "ok.mp3", .title = "ok"});
    ASSERT_TRUE(hidden->isItemLocatedInSystemFolder());
    auto p = standard("P");
    ChangeRecorder changes;
    p->addItems({hidden});
    p->addItems({hidden, visible});
    EXPECT_EQ(titles(p->items()), (std::vector<std::string>{"ok"}));
    ASSERT_EQ(changes.infos.size(), 2u);
    EXPECT_TRUE(changes.infos[0][ZeltoMediaPlaylistTargetItemKey].asArray().empty());
    EXPECT_EQ(changes.infos[1][ZeltoMediaPlaylistTargetItemKey].asArray().size(), 1u);
}

TEST(ZeltoMediaPlaylist, MovingAnEntryRenumbersAllAndAnIndexOutOfRangeChangesNothing) {
    auto p = standard("P");
    p->addItems(songs(4));
    ChangeRecorder changes;
    p->moveItemAtIndex(0, 4); // the destination equals the count
    p->moveItemAtIndex(7, 1);
    EXPECT_TRUE(changes.infos.empty());
    EXPECT_EQ(titles(p->items()), (std::vector<std::string>{"s0", "s1", "s2", "s3"}));

    p->moveItemAtIndex(0, 2);
    EXPECT_EQ(titles(p->items()), (std::vector<std::string>{"s1", "s2", "s0", "s3"}));
    EXPECT_EQ(orders(*p), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    p->moveItemAtIndex(3, 0);
    EXPECT_EQ(titles(p->items()), (std::vector<std::string>{"s3", "s1", "s2", "s0"}));
    EXPECT_EQ(orders(*p), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    ASSERT_EQ(changes.infos.size(), 2u);
    EXPECT_EQ(changes.infos[0][ZeltoMediaPlaylistChangeTypeKey].asString(), ZeltoMediaPlaylistChangeOrderDidChangeValue);
    EXPECT_EQ(changes.infos[0][ZeltoMediaPlaylistChangeOrderFromKey].asInt(), 0);
    EXPECT_EQ(changes.infos[0][ZeltoMediaPlaylistChangeOrderToKey].asInt(), 2);
}

TEST(ZeltoMediaPlaylist, RemovingEntriesItemsAndClearing) {
    auto items = songs(3);
    auto p = standard("P");
    auto other = standard("Other");
    p->addItems({items[0], items[1], items[0], items[2]});
    other->addItems({items[1]});
    ChangeRecorder changes;

    // One entry, by its index before the removal; saved at once.
    p->removePlaylistItem(p->bridgeItems()[1]);
    EXPECT_EQ(titles(p->items()), (std::vector<std::string>{"s0", "s0", "s2"}));
    EXPECT_FALSE(context()->hasChanges());
    ASSERT_EQ(changes.infos.size(), 1u);
    EXPECT_EQ(changes.infos[0][ZeltoMediaPlaylistChangeTypeKey].asString(), ZeltoMediaPlaylistChangeDidRemoveItemsValue);
    EXPECT_EQ(changes.infos[0][ZeltoMediaPlaylistTargetItemKey].asInt(), 1);
    // Another playlist's entry is left alone.
    p->removePlaylistItem(other->bridgeItems()[0]);
    EXPECT_EQ(other->items().size(), 1u);
    EXPECT_EQ(changes.infos.size(), 1u);

    // Every entry of an item; an item without entries announces nothing.
    p->removeItem(items[0]);
    EXPECT_EQ(titles(p->items()), (std::vector<std::string>{"s2"}));
    ASSERT_EQ(changes.infos.size(), 2u);
    EXPECT_EQ(changes.infos[1][ZeltoMediaPlaylistTargetItemKey].as<ZeltoMediaItem>(), items[0]);
    p->removeItem(items[1]);
    EXPECT_EQ(changes.infos.size(), 2u);
    EXPECT_EQ(other->items().size(), 1u);

    p->addItems({items[1]});
    p->clear();
    EXPECT_TRUE(p->items().empty());
    ASSERT_EQ(changes.infos.size(), 4u);
    EXPECT_TRUE(changes.infos[3].isNull() || changes.infos[3].asDict().empty());
    EXPECT_EQ(other->items().size(), 1u);
}

TEST(ZeltoMediaPlaylist, TopPlayedKeepsThePlayedOnesMostPlayedFirstAtMost25) {
    auto items = songs(30);
    for (int i = 0; i < 30; ++i) items[i]->setPlaysCount(static_cast<std::uint32_t>(i + 1));
    songs(3, "never");
    auto clip = makeItem({.path = "clip.mp4", .type = ZeltoMediaItem::kVideo, .title = "clip"});
    clip->setPlaysCount(100);
    auto top = smart("topplayed");
    auto got = top->items();
    ASSERT_EQ(got.size(), 25u);
    EXPECT_EQ(got.front()->title(), "s29");
    EXPECT_EQ(got.back()->title(), "s5");

    // Fewer than 25 played: the unplayed ones stay out.
    for (int i = 3; i < 30; ++i) items[i]->setPlaysCount(0);
    EXPECT_EQ(titles(top->items()), (std::vector<std::string>{"s2", "s1", "s0"}));
    EXPECT_EQ(titles(smart("topplayedvideos", "video")->items()), (std::vector<std::string>{"clip"}));
}

TEST(ZeltoMediaPlaylist, TopRatedStartsAtSixTenths) {
    auto items = songs(4);
    items[0]->setRating(0.6f);
    items[1]->setRating(0.59f);
    items[2]->setRating(1.0f);
    items[3]->setRating(0.8f);
    EXPECT_EQ(titles(smart("toprated")->items()), (std::vector<std::string>{"s2", "s3", "s0"}));
}

TEST(ZeltoMediaPlaylist, RecentListsByDate) {
    auto items = songs(3);
    auto ipod = makeIpodSong("From the device");
    auto clip = makeItem({.path = "clip.mp4", .type = ZeltoMediaItem::kVideo, .title = "clip"});
    ns::Date base = ns::Date::now();
    for (int i = 0; i < 3; ++i) items[i]->setAddedDate(base.byAdding(-100.0 * i));
    ipod->setAddedDate(base.byAdding(50));
    items[1]->setPlayDate(base);
    items[2]->setPlayDate(base.byAdding(10));

    EXPECT_EQ(titles(smart("recentlyadded")->items()), (std::vector<std::string>{"s0", "s1", "s2"}));
    EXPECT_EQ(titles(smart("recentlyplayed")->items()), (std::vector<std::string>{"s2", "s1"}));
    EXPECT_EQ(titles(smart("recentlyaddedvideos", "video")->items()), (std::vector<std::string>{"clip"}));
    EXPECT_TRUE(smart("recentlyplayedvideos", "video")->items().empty());
    // An unknown type has no items.
    EXPECT_TRUE(smart("favourites")->items().empty());
}

TEST(ZeltoMediaPlaylist, DisplayNamesAndKinds) {
    auto top = smart("topplayed");
    auto mine = standard("Road");
    EXPECT_EQ(top->normalizedTitle(), "Top 25 Most Played");
    EXPECT_EQ(smart("recentlyaddedvideos", "video")->normalizedTitle(), "Recently Added Videos");
    EXPECT_EQ(mine->normalizedTitle(), "Road");
    EXPECT_TRUE(top->isSmart());
    EXPECT_FALSE(mine->isSmart());
    EXPECT_TRUE(mine->isAudio());
    EXPECT_TRUE(top->bridgeItems().empty());
    EXPECT_LT(mine->localizedTitleCompare(*top), 0);
}

TEST(ZeltoMediaEnginePlaylists, ListsSelectAndSortByDisplayName) {
    EP::createSmartPlaylistsIfNeeded(*engine(), context());
    standard("zebra");
    standard("Alpha");
    standard("clips", "video");
    standard("both", "mixed");
    EXPECT_EQ(names(EP::standardPlaylists(*engine())), (std::vector<std::string>{"Alpha", "both", "clips", "zebra"}));
    EXPECT_EQ(names(EP::audioPlaylists(*engine())),
              (std::vector<std::string>{"Alpha", "My Top Rated", "Recently Added", "Recently Played",
                                        "Top 25 Most Played", "zebra"}));
    EXPECT_EQ(names(EP::videoPlaylists(*engine())), (std::vector<std::string>{"clips"}));
    EXPECT_EQ(names(EP::mixedPlaylists(*engine())), (std::vector<std::string>{"both"}));
    EXPECT_EQ(EP::playlists(*engine()).size(), 8u);

    // A kind switched off is left out of the smart lists only.
    engine()->setEnableTopMostRatedPlaylists(false);
    EXPECT_EQ(names(EP::smartAudioPlaylists(*engine())),
              (std::vector<std::string>{"Recently Added", "Recently Played", "Top 25 Most Played"}));
    EXPECT_EQ(EP::audioPlaylists(*engine()).size(), 6u);
    EXPECT_TRUE(EP::smartVideoPlaylists(*engine()).empty());
}

TEST(ZeltoMediaEnginePlaylists, SmartPlaylistsAreMadePerKindAndVideoOnesRemoved) {
    NotificationCounter counter({ZeltoMediaEnginePlaylistsListDidChangeNotification});
    EP::createSmartPlaylistsIfNeeded(*engine(), context());
    EXPECT_EQ(types(EP::playlists(*engine())),
              (std::vector<std::string>{"recentlyadded", "recentlyplayed", "topplayed", "toprated"}));
    // Posted on a later turn, not during the call.
    EXPECT_EQ(counter.count(ZeltoMediaEnginePlaylistsListDidChangeNotification), 0);
    support::spin();
    EXPECT_EQ(counter.count(ZeltoMediaEnginePlaylistsListDidChangeNotification), 1);

    // With the four there: nothing, not even a notification.
    EP::createSmartPlaylistsIfNeeded(*engine(), context());
    support::spin();
    EXPECT_EQ(EP::playlists(*engine()).size(), 4u);
    EXPECT_EQ(counter.count(ZeltoMediaEnginePlaylistsListDidChangeNotification), 1);

    // A fifth, video one goes.
    smart("topplayedvideos", "video");
    EP::createSmartPlaylistsIfNeeded(*engine(), context());
    EXPECT_EQ(types(EP::playlists(*engine())),
              (std::vector<std::string>{"recentlyadded", "recentlyplayed", "topplayed", "toprated"}));
}

TEST(ZeltoMediaEnginePlaylists, SmartPlaylistCreationChecksEachKindNotTheCount) {
    // Four smart playlists, but one kind doubled and one missing.
    smart("topplayed");
    smart("topplayed");
    smart("toprated");
    smart("recentlyplayed");
    EP::createSmartPlaylistsIfNeeded(*engine(), context());
    EXPECT_TRUE(EP::playlistWithType(*engine(), "recentlyadded", context()));

    // Every video one goes, also a doubled one.
    smart("recentlyaddedvideos", "video");
    smart("recentlyaddedvideos", "video");
    smart("topratedvideos", "video");
    EP::createSmartPlaylistsIfNeeded(*engine(), context());
    EXPECT_TRUE(EP::smartVideoPlaylists(*engine()).empty());
    EXPECT_FALSE(EP::playlistWithType(*engine(), "recentlyaddedvideos", context()));
    EXPECT_EQ(EP::playlists(*engine()).size(), 5u);
}

TEST(ZeltoMediaEnginePlaylists, SwitchesAnnounceEachChangeOnly) {
    NotificationCounter counter(
        {ZeltoMediaEnginePlaylistsListDidChangeNotification, ZeltoMediaEngineDidChangeSmartPlaylistsVisibilityNotification});
    auto top = smart("topplayed");
    support::spin();
    counter.clear();
    engine()->setEnableTopMostPlayedPlaylists(true); // its current value
    support::spin();
    EXPECT_EQ(counter.count(ZeltoMediaEngineDidChangeSmartPlaylistsVisibilityNotification), 0);
    EXPECT_EQ(counter.count(ZeltoMediaEnginePlaylistsListDidChangeNotification), 0);

    top->turnOff();
    EXPECT_FALSE(engine()->enableTopMostPlayedPlaylists());
    support::spin();
    engine()->setEnableTopMostPlayedPlaylists(true);
    support::spin();
    EXPECT_EQ(counter.count(ZeltoMediaEngineDidChangeSmartPlaylistsVisibilityNotification), 2);
    EXPECT_EQ(counter.count(ZeltoMediaEnginePlaylistsListDidChangeNotification), 2);

    // Turning off a standard or a video playlist does nothing.
    standard("Mine")->turnOff();
    smart("topplayedvideos", "video")->turnOff();
    EXPECT_TRUE(engine()->enableTopMostPlayedPlaylists());
}

TEST(ZeltoMediaEnginePlaylists, QueuedOperationsCreateAndImport) {
    // A run shows the progress display, which needs a window.
    auto window = ui::testing::showWindow(ns::make<ui::ViewController>());
    engine();
    ui::testing::settle();
    auto song = makeItem({.path = "one.mp3", .title = "one"});
    auto folder = ZeltoMediaPlaylist::oldPlaylistsFolder("audio");
    ns::FileManager::defaultManager().createDirectoryAtPath(folder, true);
    auto archive = ns::make<ZeltoAudioPlaylist>();
    archive->setTitle("Queued");
    archive->setFiles({song->path()});
    ASSERT_TRUE(ns::KeyedArchiver::archiveRootObject(ns::Value(archive),
                                                     ns::strings::appendingPathComponent(folder, "q.playlist")));
    engine()->addMainQueueOperation(ns::make<ZeltoMediaEngineUpdateSmartPlaylistsOperation>(engine()));
    engine()->addMainQueueOperation(ns::make<ZeltoMediaEngineImportOldPlaylistsOperation>(engine()));
    engine()->startMainQueueRun();
    ASSERT_TRUE(ui::testing::runUntil([] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }));
    EXPECT_EQ(EP::playlists(*engine()).size(), 5u);
    auto queued = EP::standardPlaylists(*engine());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(titles(queued[0]->items()), (std::vector<std::string>{"one"}));
    EXPECT_FALSE(context()->hasChanges());

    // A cancelled operation does nothing.
    queued[0]->remove();
    ASSERT_TRUE(ns::FileManager::defaultManager().createDirectoryAtPath(folder, true));
    ASSERT_TRUE(ns::KeyedArchiver::archiveRootObject(ns::Value(archive),
                                                     ns::strings::appendingPathComponent(folder, "q.playlist")));
    auto op = ns::make<ZeltoMediaEngineImportOldPlaylistsOperation>(engine());
    engine()->addMainQueueOperation(op);
    op->cancel();
    op.reset(); // an operation counts in the run while it lives
    engine()->startMainQueueRun();
    ASSERT_TRUE(ui::testing::runUntil([] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }));
    EXPECT_TRUE(EP::standardPlaylists(*engine()).empty());
}
