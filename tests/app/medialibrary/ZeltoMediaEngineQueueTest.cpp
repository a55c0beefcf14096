// Runs of queued operations: progress on the global display, touches and idle
// timer during a run, the end notifications, cancelling and saving.
#include <gtest/gtest.h>

#include "core/BPIdleTimerManager.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaArtwork.h"
#include "medialibrary/ZeltoMediaEngineBaseOperation.h"
#include "medialibrary/ZeltoMediaReadAhead.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "support/RunLoopHelpers.h"
#include "uikit/Application.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

struct Probe {
    int performed = 0;
    std::vector<bool> ignoringTouches;
    std::function<void(int)> onPerform;
};

class ProbeOperation : public ZeltoMediaEngineBaseOperation {
public:
    ProbeOperation(const ns::Ref<ZeltoMediaEngine>& e, Probe& probe, bool tagWriting = false)
        : ZeltoMediaEngineBaseOperation(e, tagWriting), probe_(probe) {}

protected:
    void perform() override {
        int index = probe_.performed++;
        probe_.ignoringTouches.push_back(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
        if (probe_.onPerform) probe_.onPerform(index);
    }

private:
    Probe& probe_;
};

// An engine whose tag-writing run is made of probe operations.
class TagWritingEngine : public ZeltoMediaEngine {
public:
    Probe* probe = nullptr;
    int count = 0;
    std::vector<ns::Ref<ZeltoMediaEngineBaseOperation>> makeSyncToFileOperations() override {
        std::vector<ns::Ref<ZeltoMediaEngineBaseOperation>> ops;
        for (int i = 0; i < count; ++i) ops.push_back(ns::make<ProbeOperation>(self<ZeltoMediaEngine>(), *probe, true));
        return ops;
    }
};

class ZeltoMediaEngineQueue : public ::testing::Test {
protected:
    void SetUp() override {
        window = t::showWindow(ns::make<ui::ViewController>());
        engine = ZeltoMediaEngine::sharedEngine();
        t::settle();
        auto& nc = ns::NotificationCenter::defaultCenter();
        for (auto* name : {ZeltoMediaEngineItemsListUpdatedNotification, ZeltoMediaEngineAlbumsListUpdatedNotification,
                           ZeltoMediaEngineArtistsListUpdatedNotification,
                           ZeltoMediaEnginePlaylistsListDidChangeNotification,
                           ZeltoMediaPlayerControllerDidChangeApplicationIdleTimerStateNotification,
                           ZeltoMediaEngineDidChangeScanStatusNotification})
            nc.addObserver(name, ns::Value(), [this](const ns::Notification& n) { posted[n.name]++; });
        nc.addObserver(ZeltoMediaEngineDidChangeScanProgressNotification, ns::Value(), [this](const ns::Notification& n) {
            progress.push_back(float(n.userInfo["progress"].asDouble()));
            if (auto hud = ZeltoMediaHud::existingGlobalHUD()) shown.push_back(hud->progress());
        });
    }

    void queue(int n, Probe& probe) {
        for (int i = 0; i < n; ++i) engine->addMainQueueOperation(ns::make<ProbeOperation>(engine, probe));
    }
    bool runEnded() { return !engine->isScanning() && engine->mainThreadQueue().empty(); }

    ns::Ref<ui::Window> window;
    ns::Ref<ZeltoMediaEngine> engine;
    std::map<std::string, int> posted;
    std::vector<float> progress, shown;
};

} // namespace

// A keep-awake request made during a run (a download starting) outlives the run's own.
TEST_F(ZeltoMediaEngineQueue, ARequestMadeDuringARunKeepsTheDeviceAwakeAfterIt) {
    Probe probe;
    queue(2, probe);
    ASSERT_TRUE(ui::Application::sharedApplication()->isIdleTimerDisabled());
    BPIdleTimerManager::instance()->requestDisableSleepTimer();
    engine->startMainQueueRun();
    ASSERT_TRUE(t::runUntil([&] { return runEnded(); }));
    t::settle();
    EXPECT_TRUE(ui::Application::sharedApplication()->isIdleTimerDisabled());
    EXPECT_EQ(BPIdleTimerManager::instance()->refCount(), 1u);
    BPIdleTimerManager::instance()->requestEnableSleepTimer();
    EXPECT_FALSE(ui::Application::sharedApplication()->isIdleTimerDisabled());
}

TEST_F(ZeltoMediaEngineQueue, FourOperationsReportProgressAndEndTheRun) {
    Probe probe;
    ns::Ref<ZeltoMediaHud> hud;
    probe.onPerform = [&](int) { hud = ZeltoMediaHud::existingGlobalHUD(); };
    queue(4, probe);
    // The first operation started the run: display up, touches off, device awake.
    EXPECT_TRUE(engine->isScanning());
    EXPECT_TRUE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
    EXPECT_TRUE(ui::Application::sharedApplication()->isIdleTimerDisabled());
    EXPECT_EQ(BPIdleTimerManager::instance()->refCount(), 1u);
    ASSERT_TRUE(ZeltoMediaHud::existingGlobalHUD());
    EXPECT_EQ(ZeltoMediaHud::existingGlobalHUD()->labelText(), "Initializing media library...");
    EXPECT_EQ(posted[ZeltoMediaEngineDidChangeScanStatusNotification], 1); // direct

    engine->startMainQueueRun();
    ASSERT_TRUE(t::runUntil([&] { return runEnded(); }));
    t::settle();
    EXPECT_EQ(probe.performed, 4);
    EXPECT_EQ(probe.ignoringTouches, std::vector<bool>(4, true));
    EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(shown, (std::vector<float>{0.25f, 0.5f, 0.75f}));
    ASSERT_TRUE(hud);
    EXPECT_FLOAT_EQ(hud->progress(), 1.0f);
    EXPECT_EQ(hud->mode(), ZeltoMediaHud::Determinate);
    EXPECT_FALSE(hud->superview()); // hidden and removed
    hud.reset();
    EXPECT_FALSE(ZeltoMediaHud::existingGlobalHUD());

    EXPECT_FALSE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
    EXPECT_FALSE(ui::Application::sharedApplication()->isIdleTimerDisabled());
    EXPECT_EQ(BPIdleTimerManager::instance()->refCount(), 0u);
    EXPECT_EQ(engine->initialOperationsCount(), ZeltoMediaEngine::kNoRun);
    EXPECT_FALSE(engine->isInitializingDatabase());
    for (auto* name : {ZeltoMediaEngineItemsListUpdatedNotification, ZeltoMediaEngineAlbumsListUpdatedNotification,
                       ZeltoMediaEngineArtistsListUpdatedNotification, ZeltoMediaEnginePlaylistsListDidChangeNotification,
                       ZeltoMediaPlayerControllerDidChangeApplicationIdleTimerStateNotification})
        EXPECT_EQ(posted[name], 1) << name;
    EXPECT_EQ(posted[ZeltoMediaEngineDidChangeScanStatusNotification], 2);
}

TEST_F(ZeltoMediaEngineQueue, CancelOnTheDisplayEndsATagWritingRun) {
    Probe probe;
    auto tagEngine = ZeltoMediaEngine::create<TagWritingEngine>();
    tagEngine->probe = &probe;
    tagEngine->count = 5;
    ns::Singleton<ZeltoMediaEngine>::set(tagEngine);
    engine = tagEngine;

    bool tapped = false;
    probe.onPerform = [&](int index) {
        if (index == 0) {
            // Tag writing leaves touches on so that Cancel can be tapped.
            tapped = t::tap("Cancel");
        }
    };
    engine->writeTagsToFile();
    EXPECT_TRUE(engine->isScanning());
    ASSERT_TRUE(t::runUntil([&] { return probe.performed > 0 && runEnded(); }));
    t::settle();
    EXPECT_TRUE(tapped);
    EXPECT_LT(probe.performed, 5);
    EXPECT_EQ(probe.ignoringTouches.front(), false);
    EXPECT_EQ(engine->liveOperationCount(), 0u);
    EXPECT_FALSE(ZeltoMediaHud::existingGlobalHUD());
    EXPECT_FALSE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
    EXPECT_EQ(BPIdleTimerManager::instance()->refCount(), 0u);
    EXPECT_EQ(posted[ZeltoMediaEngineItemsListUpdatedNotification], 1);
}

TEST_F(ZeltoMediaEngineQueue, ACancelledOperationWaitingInTheQueueNeverRuns) {
    Probe probe;
    queue(3, probe);
    engine->mainThreadQueue()[1]->cancel();
    engine->startMainQueueRun();
    ASSERT_TRUE(t::runUntil([&] { return runEnded(); }));
    EXPECT_EQ(probe.performed, 2);
}

TEST_F(ZeltoMediaEngineQueue, CancellingAScheduledUpdateClearsTheScanState) {
    bool started = false;
    engine->scheduleUpdateStart([&] { started = true; });
    EXPECT_TRUE(engine->isScanning());
    posted.clear();
    engine->stopAllMainQueueOperations();
    EXPECT_FALSE(engine->isScanning());
    t::settle();
    t::wait(0.1);
    EXPECT_FALSE(started);
    EXPECT_EQ(posted[ZeltoMediaEngineDidChangeScanStatusNotification], 1);
}

TEST_F(ZeltoMediaEngineQueue, TouchesComeBackAfterEveryKindOfRun) {
    // A tag-writing run without items turns touch ignoring off for its run; the
    // next run must still ignore touches and give them back at its end.
    Probe probe;
    engine->writeTagsToFile();
    ASSERT_TRUE(t::runUntil([&] { return runEnded(); }));
    EXPECT_FALSE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
    queue(2, probe);
    engine->startMainQueueRun();
    ASSERT_TRUE(t::runUntil([&] { return runEnded(); }));
    EXPECT_EQ(probe.ignoringTouches, (std::vector<bool>{true, true}));
    EXPECT_FALSE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());

    // Cancelled in the middle: the same.
    Probe second;
    second.onPerform = [&](int) { engine->stopAllMainQueueOperations(); };
    for (int i = 0; i < 3; ++i) engine->addMainQueueOperation(ns::make<ProbeOperation>(engine, second));
    engine->startMainQueueRun();
    ASSERT_TRUE(t::runUntil([&] { return runEnded(); }));
    EXPECT_EQ(second.performed, 1);
    EXPECT_FALSE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
    EXPECT_EQ(BPIdleTimerManager::instance()->refCount(), 0u);
}

TEST_F(ZeltoMediaEngineQueue, ChangeBracketsSaveOutsideARunOnly) {
    auto ctx = engine->managedObjectContext();
    engine->beginUpdateItem();
    engine->beginUpdateItem();
    ctx->insertNewObject("ZeltoMediaFolder");
    engine->endUpdateItem();
    EXPECT_TRUE(ctx->hasChanges());
    engine->endUpdateItem();
    EXPECT_FALSE(ctx->hasChanges());

    Probe probe;
    probe.onPerform = [&](int) {
        engine->beginUpdateItem();
        ctx->insertNewObject("ZeltoMediaFolder");
        engine->endUpdateItem();
        EXPECT_TRUE(ctx->hasChanges());
    };
    queue(1, probe);
    engine->startMainQueueRun();
    ASSERT_TRUE(t::runUntil([&] { return runEnded(); }));
    EXPECT_FALSE(ctx->hasChanges()); // the end of the run saved
    EXPECT_EQ(engine->folders().size(), 2u);
}

TEST_F(ZeltoMediaEngineQueue, ExpiredBackgroundTimeStopsTheRunAndSaves) {
    auto app = ui::Application::sharedApplication();
    Probe probe;
    bool heldTask = false;
    probe.onPerform = [&](int) {
        engine->managedObjectContext()->insertNewObject("ZeltoMediaFolder");
        engine->applicationWillResignActive();
        heldTask = engine->backgroundTask() != ui::BackgroundTaskInvalid;
        app->expireBackgroundTasks();
    };
    queue(3, probe);
    engine->startMainQueueRun();
    ASSERT_TRUE(t::runUntil([&] { return probe.performed > 0 && runEnded(); }));
    EXPECT_TRUE(heldTask);
    EXPECT_EQ(probe.performed, 1);
    EXPECT_EQ(engine->backgroundTask(), ui::BackgroundTaskInvalid);
    EXPECT_TRUE(app->backgroundTasks().empty());
    EXPECT_FALSE(engine->managedObjectContext()->hasChanges());
    EXPECT_FALSE(app->isIgnoringInteractionEvents());
}

// --- the read-ahead of videos ---

namespace {

void expectSameFacts(const ZeltoMediaVideoFacts& got, const ZeltoMediaVideoFacts& want) {
    EXPECT_EQ(got.readable, want.readable);
    EXPECT_EQ(got.duration, want.duration);
    EXPECT_EQ(got.artwork, want.artwork);
    EXPECT_EQ(got.thumb, want.thumb);
}

} // namespace

TEST(ZeltoMediaReadAhead, FactsAreTakenOnlyForTheFileAsItWasRead) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    support::media::VideoOptions options;
    options.seconds = 1;
    std::string a = support::media::makeVideo(dir.path(), "a.mkv", options);
    std::string b = support::media::makeVideo(dir.path(), "b.webm", options);
    ASSERT_FALSE(a.empty() || b.empty());
    auto& ahead = ZeltoMediaReadAhead::shared();
    ns::Date date;
    std::uint64_t size = 0;
    ASSERT_TRUE(ZeltoMediaUtils::fileFacts(a, &date, &size));
    auto serial = ZeltoMediaReadAhead::readVideoFacts(a);
    EXPECT_TRUE(serial.readable);
    EXPECT_FALSE(serial.artwork.empty());

    // Never asked for: nothing.
    EXPECT_FALSE(ahead.takeVideo(a, date, size));
    // Read while the file had another size: read again by the caller.
    ahead.readVideo(a);
    ASSERT_TRUE(support::runUntil([&] { return ahead.isRead(a); }, 60));
    EXPECT_FALSE(ahead.takeVideo(a, date, size + 1));
    EXPECT_EQ(ahead.count(), 0u);
    // As it was read: the serial read's facts, byte for byte.
    ahead.readVideo(a);
    ahead.readVideo(a); // asked twice, read once
    ASSERT_TRUE(support::runUntil([&] { return ahead.isRead(a); }, 60));
    auto taken = ahead.takeVideo(a, date, size);
    ASSERT_TRUE(taken);
    expectSameFacts(*taken, serial);
    EXPECT_FALSE(ahead.takeVideo(a, date, size)); // taken once
    // Cancelled: dropped, whether it was read already or not.
    ahead.readVideo(b);
    ahead.cancelAll();
    EXPECT_EQ(ahead.count(), 0u);
    ASSERT_TRUE(ZeltoMediaUtils::fileFacts(b, &date, &size));
    EXPECT_FALSE(ahead.takeVideo(b, date, size));
}

TEST(ZeltoMediaReadAhead, TheThumbnailIsThatOfTheDecodedArtwork) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    for (int rotation : {0, 90}) {
        SCOPED_TRACE(rotation);
        support::media::VideoOptions options;
        options.seconds = 1;
        options.rotation = rotation;
        options.width = 200; // wider than the thumbnail and not square
        std::string path = support::media::makeMP4(dir.path(), "r" + std::to_string(rotation) + ".mp4", options);
        auto facts = ZeltoMediaReadAhead::readVideoFacts(path);
        ASSERT_FALSE(facts.artwork.empty());
        auto decoded = ui::Image::imageWithData(facts.artwork);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size().width, rotation ? 120 : 200);
        EXPECT_EQ(facts.thumb, ZeltoMediaArtwork::thumbnailPNG(decoded));
    }
    // A file without a picture: readable, no artwork.
    auto audio = ZeltoMediaReadAhead::readVideoFacts(support::media::makeMP3(dir.path(), "tone.mp4", 1));
    EXPECT_TRUE(audio.artwork.empty() && audio.thumb.empty());
    auto junk = ZeltoMediaReadAhead::readVideoFacts(dir.write("junk.mp4", std::string(4000, '\x02')));
    EXPECT_FALSE(junk.readable);
}
