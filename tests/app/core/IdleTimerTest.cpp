// The counted idle-timer switch and the download keep-awake in front of it.
#include <gtest/gtest.h>

#include "core/BPIdleTimerManager.h"
#include "core/DReachability.h"
#include "core/ZQDownloadManagerServices.h"
#include "core/ZQIdleTimerManager.h"
#include "foundation/Notification.h"
#include "foundation/UserDefaults.h"
#include "net/InterfaceAddresses.h"
#include "net/NetworkFacts.h"
#include "uikit/testing/Testing.h"
#include "uikit/Application.h"

namespace {

struct FakeDownloads : ZQDownloadManagerServices {
    int active = 0;
    int activeCount() override { return active; }
};

bool awake() { return ui::Application::sharedApplication()->isIdleTimerDisabled(); }
void post(const char* name) { ns::NotificationCenter::defaultCenter().post(name); }

} // namespace

TEST(BPIdleTimerManager, CountsRequestsAndNeverGoesBelowZero) {
    auto m = BPIdleTimerManager::instance();
    m->requestDisableSleepTimer();
    m->requestDisableSleepTimer();
    m->requestEnableSleepTimer();
    EXPECT_TRUE(awake());
    m->requestEnableSleepTimer();
    EXPECT_FALSE(awake());
    m->requestEnableSleepTimer();
    EXPECT_EQ(m->refCount(), 0u);
    m->requestDisableSleepTimer();
    EXPECT_TRUE(awake());
}

TEST(ZQIdleTimerManager, DownloadsHoldOneRequestWhileAnyIsActive) {
    auto downloads = ns::make<FakeDownloads>();
    ZQDownloadManagerServices::setShared(downloads);
    auto m = ZQIdleTimerManager::instance();
    auto counter = BPIdleTimerManager::instance();

    // Switch off: notifications make no request.
    downloads->active = 1;
    post("DOWNLOADMANAGER_STARTED_SINGLE_DOWNLOAD");
    EXPECT_EQ(counter->refCount(), 0u);

    downloads->active = 2;
    m->activateForDownloads();
    EXPECT_EQ(counter->refCount(), 1u);
    EXPECT_TRUE(awake());
    // More starts than ends, repeated ends, ends of downloads that started before
    // the switch: the request follows the active count and cannot leak.
    post("DOWNLOADMANAGER_STARTED_SINGLE_DOWNLOAD");
    post("DOWNLOADMANAGER_STARTED_SINGLE_DOWNLOAD");
    EXPECT_EQ(counter->refCount(), 1u);
    downloads->active = 1;
    post("DOWNLOADMANAGER_STOPPED_SINGLE_DOWNLOAD");
    EXPECT_TRUE(awake());
    downloads->active = 0;
    post("DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD");
    post("DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD");
    EXPECT_EQ(counter->refCount(), 0u);
    EXPECT_FALSE(awake());

    // Another module's request is kept apart from the downloads'.
    downloads->active = 1;
    post("DOWNLOADMANAGER_STARTED_SINGLE_DOWNLOAD");
    post(ZELTOMEDIA_IDLE_TIMER_DISABLE);
    EXPECT_EQ(counter->refCount(), 2u);
    post(ZELTOMEDIA_IDLE_TIMER_RESTORE);
    post(ZELTOMEDIA_IDLE_TIMER_RESTORE);
    EXPECT_EQ(counter->refCount(), 1u);
    EXPECT_TRUE(awake());
    m->deactivateForDownloads();
    EXPECT_EQ(counter->refCount(), 0u);
    EXPECT_FALSE(awake());
}

TEST(DReachability, ReportsSetTheFlagsAndAlwaysPost) {
    auto r = DReachability::instance();
    int posts = 0;
    ns::NotificationCenter::defaultCenter().addObserver(REACHABILITYWIFICHANGEDNOTIFICATION, ns::Value(),
                                                        [&](const ns::Notification&) { ++posts; });
    r->reachabilityChanged(net::ReachableViaWWAN);
    EXPECT_TRUE(r->isWWAN());
    EXPECT_FALSE(r->isWIFI());
    r->reachabilityChanged(net::ReachableViaWiFi);
    EXPECT_TRUE(r->isWIFI());
    EXPECT_FALSE(r->isWWAN());
    r->reachabilityChanged(net::NotReachable);
    r->reachabilityChanged(net::NotReachable);
    EXPECT_FALSE(r->isWIFI() || r->isWWAN());
    EXPECT_EQ(posts, 4);
}

TEST(DReachability, FollowsTheMachinesOwnNetworkWithoutLookingTheHostUp) {
    // A name that no resolver answers: were it looked up, the monitor would say unreachable.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("watched.invalid"), DReachabilityWatchedHostKey);
    auto r = DReachability::instance();
    int posts = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(REACHABILITYWIFICHANGEDNOTIFICATION, ns::Value(),
                                                                     [&](const ns::Notification&) { ++posts; });
    ASSERT_TRUE(ui::testing::runUntil([&] { return posts > 0; }, 5));
    auto facts = net::NetworkFacts::read();
    const auto* lan = facts.lanLink();
    bool cellular = lan && net::InterfaceAddresses::isCellularName(lan->name);
    EXPECT_EQ(r->isWIFI(), lan && !cellular);
    EXPECT_EQ(r->isWWAN(), lan && cellular);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}
