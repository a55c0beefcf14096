// The update on a thread of its own: what it indexes reaches the main context,
// the main thread keeps its hands off the library while it runs, and stopping
// it ends it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "LibraryFixtures.h"
#include "NotificationCounter.h"
#include "TagFixtures.h"
#include "foundation/Thread.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "support/FailingDisk.h"
#include "support/RunLoopHelpers.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

using namespace fixtures;
namespace fs = std::filesystem;
namespace t = ui::testing;

namespace {

ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

bool runUpdate() {
    engine()->updateLibrary();
    return support::runUntil([] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }, 60);
}

// Items of the files a test made, not of the fixtures' hidden base copies.
std::size_t visibleItemsIn(const std::string& folder) {
    std::size_t n = 0;
    for (auto& item : engine()->itemsForFolderPath(doc(folder)))
        if (item->lastPathComponent()[0] != '.') ++n;
    return n;
}

bool runUntilScannerEnds() {
    return support::runUntil([] { return !engine()->hasScannerThread() && !engine()->isScanning(); }, 60);
}

void songs(const std::string& folder, int n) {
    using namespace tagfixtures;
    fs::create_directories(doc(folder));
    for (int i = 0; i < n; ++i) {
        std::string title = "Scanned " + std::to_string(i);
        mp3WithFrames(doc(folder), "s" + std::to_string(i) + ".mp3",
                      {latin1Frame("TIT2", title), latin1Frame("TPE1", "Scanner band"),
                       latin1Frame("TALB", "Scanner album")},
                      3);
    }
}

class ScannerThread : public ::testing::Test {
protected:
    void SetUp() override {
        window = t::showWindow(ns::make<ui::ViewController>());
        engine();
        t::settle();
        ASSERT_TRUE(runUpdate());
    }
    void TearDown() override {
        engine()->setScanFilter(nullptr);
        ZeltoMediaEngine::setScannerStopWaitSeconds(60);
        engine()->stopScannerThread();
    }
    ns::Ref<ui::Window> window;
};

} // namespace

TEST_F(ScannerThread, ItsItemsReachTheMainContextWhileTheMainThreadWaits) {
    songs("Scan", 3);
    auto kept = makeItem({.path = "kept.mp3"});
    auto gone = makeItem({.path = "gone.mp3"});
    ASSERT_TRUE(kept && gone);
    fs::remove(doc("gone.mp3"));
    engine()->saveContext();

    NotificationCounter counter({ZeltoMediaEngineItemsListUpdatedNotification,
                                 ZeltoMediaEngineAlbumsListUpdatedNotification,
                                 ZeltoMediaEngineDidChangeScanStatusNotification,
                                 ZeltoMediaEngineDidChangeScanProgressNotification});
    engine()->runScannerThread();
    auto thread = engine()->scanThread();
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->name().rfind(ZeltoMediaEngine::scannerThreadNamePrefix(), 0), 0u) << thread->name();
    EXPECT_DOUBLE_EQ(thread->threadPriority(), 1.0);
    EXPECT_TRUE(engine()->isScanning());

    // Until the main thread learns that it ended, the main context stays out of use
    // (the run loop is not run here, so that holds however fast the thread is).
    EXPECT_TRUE(engine()->items().empty());
    EXPECT_TRUE(engine()->audioItems().empty());
    EXPECT_TRUE(engine()->albums().empty());
    EXPECT_FALSE(engine()->itemForPath(doc("kept.mp3")));
    EXPECT_TRUE(ZeltoMediaEnginePlaylists::playlists(*engine()).empty());
    EXPECT_FALSE(ZeltoMediaEnginePlaylists::emptyPlaylist(*engine()));
    kept->setRating(4);
    auto mainContext = kept->managedObjectContext();
    engine()->saveContext();
    engine()->sync();
    EXPECT_TRUE(mainContext->hasChanges()) << "nothing is saved while the scanner runs";

    ASSERT_TRUE(runUntilScannerEnds());
    EXPECT_TRUE(thread->isFinished());
    support::spin();

    for (int i = 0; i < 3; ++i) {
        auto item = engine()->itemForPath(doc("Scan/s" + std::to_string(i) + ".mp3"));
        ASSERT_TRUE(item) << i;
        EXPECT_EQ(item->managedObjectContext(), mainContext);
        EXPECT_EQ(item->title(), "Scanned " + std::to_string(i));
        ASSERT_TRUE(item->album());
        EXPECT_EQ(item->album()->title(), "Scanner album");
        ASSERT_TRUE(item->folder());
        EXPECT_EQ(item->folder()->fullPath(), doc("Scan"));
    }
    EXPECT_FALSE(gone->managedObjectContext()) << "the item the scanner deleted leaves the main context";
    EXPECT_FALSE(engine()->itemForPath(doc("gone.mp3")));
    EXPECT_FLOAT_EQ(kept->rating(), 4) << "the main context's own change survives the merges";
    engine()->saveContext();
    EXPECT_FALSE(mainContext->hasChanges());

    EXPECT_GE(counter.count(ZeltoMediaEngineDidChangeScanProgressNotification), 3);
    EXPECT_GE(counter.count(ZeltoMediaEngineItemsListUpdatedNotification), 1);
    EXPECT_GE(counter.count(ZeltoMediaEngineAlbumsListUpdatedNotification), 1);
    EXPECT_GE(counter.count(ZeltoMediaEngineDidChangeScanStatusNotification), 2);

    // The main context goes on after the merges: its own additions take fresh keys.
    writeFile(doc("after.mp3"), 64);
    engine()->addItemAtPath(doc("after.mp3"));
    EXPECT_TRUE(engine()->itemForPath(doc("after.mp3")));
    EXPECT_FALSE(mainContext->hasChanges());
    EXPECT_EQ(visibleItemsIn("Scan"), 3u);
}

TEST_F(ScannerThread, StoppingItEndsItAndFreesTheMainContext) {
    songs("Many", 5);
    std::atomic<int> filtered{0};
    // The first file holds the thread until it is cancelled.
    engine()->setScanFilter([&filtered](const std::string&) {
        ++filtered;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ns::Thread::currentThread()->isCancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    });
    engine()->runScannerThread();
    auto thread = engine()->scanThread();
    ASSERT_TRUE(thread);
    ASSERT_TRUE(support::runUntil([&] { return filtered.load() > 0; }, 20));
    engine()->stopScannerThread();
    EXPECT_FALSE(engine()->hasScannerThread());
    EXPECT_FALSE(engine()->scanThread());
    EXPECT_TRUE(thread->isCancelled());
    EXPECT_TRUE(thread->isFinished());
    EXPECT_FALSE(engine()->isScanning());
    EXPECT_EQ(filtered.load(), 1) << "no file after the stop";
    support::spin();
    // The main context is in use again, and holds at most the file that was let through.
    EXPECT_LE(visibleItemsIn("Many"), 1u);
    engine()->setScanFilter(nullptr);

    // A later update on the main thread finishes the job.
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(visibleItemsIn("Many"), 5u);
}

// A stop whose wait runs out while the thread is still busy gives up nothing the
// thread works with: its filter and the store stay its own, the main context
// stays closed, and an update asked for meanwhile runs once the thread has ended.
TEST_F(ScannerThread, AStopThatTimesOutReleasesNothingUntilTheThreadEnds) {
    songs("Held", 3);
    auto release = std::make_shared<std::atomic<bool>>(false);
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { flag->store(true); }
    } releaseAtTheEnd{release};
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> filterHeld = sentinel;
    // The first file holds the thread, cancelled or not, until the test lets it go.
    engine()->setScanFilter([release, calls, sentinel](const std::string&) {
        ++*calls;
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });
    sentinel.reset();
    engine()->runScannerThread();
    auto thread = engine()->scanThread();
    ASSERT_TRUE(thread);
    ASSERT_TRUE(support::runUntil([&] { return calls->load() > 0; }, 20));
    // The engine's own filter goes; the copy the thread runs must not.
    engine()->setScanFilter(nullptr);

    ZeltoMediaEngine::setScannerStopWaitSeconds(0.05);
    engine()->stopScannerThread();
    EXPECT_TRUE(thread->isCancelled());
    EXPECT_FALSE(thread->isFinished());
    EXPECT_FALSE(filterHeld.expired()) << "the running thread's filter is kept";
    EXPECT_TRUE(engine()->hasScannerThread());
    EXPECT_TRUE(engine()->mainThreadMustWaitForScanner()) << "the main context stays closed";
    EXPECT_TRUE(engine()->isScanning());
    EXPECT_TRUE(engine()->items().empty());
    engine()->saveContext();

    // Asked for while the thread still runs: it waits for the thread's end.
    engine()->updateLibrary();
    support::spin();
    EXPECT_TRUE(engine()->hasScannerThread());
    EXPECT_FALSE(thread->isFinished());

    release->store(true);
    ASSERT_TRUE(support::runUntil(
        [] { return !engine()->hasScannerThread() && !engine()->isScanning() && engine()->mainThreadQueue().empty(); },
        60));
    EXPECT_TRUE(thread->isFinished());
    EXPECT_TRUE(filterHeld.expired()) << "the filter goes back with the thread's state";
    EXPECT_FALSE(engine()->scanThread());
    EXPECT_EQ(visibleItemsIn("Held"), 3u) << "the update asked for meanwhile ran after it";
}

// The thread's context goes with it: what its last save could not write is lost,
// so the update has failed and the next one looks at the disk again.
TEST_F(ScannerThread, AFailedSaveEndsTheUpdateAsFailedAndTheNextOneAddsTheFiles) {
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) writeFile(doc(std::string("Saved/") + name), 64);
    support::FailingDisk disk(engine()->applicationDocumentsDirectory());
    // The disk fills up just before the last file: its item is made, but never saved.
    engine()->setScanFilter([&disk](const std::string& path) {
        if (path == doc("Saved/c.mp4")) disk.setMode(support::FailingDisk::Mode::Full);
        return true;
    });
    engine()->runScannerThread();
    ASSERT_TRUE(runUntilScannerEnds());
    support::spin();
    engine()->setScanFilter(nullptr);
    disk.setMode(support::FailingDisk::Mode::Healthy);
    EXPECT_FALSE(engine()->itemForPath(doc("Saved/c.mp4")));
    EXPECT_NE(engine()->md5OfDocs(), engine()->md5OfMediaFolders()) << "a failed update stores no signature";

    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(visibleItemsIn("Saved"), 3u);
}
