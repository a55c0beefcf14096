#include "foundation/Notification.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/RunLoop.h"
#include "support/RunLoopHelpers.h"

using ns::Notification;
using ns::NotificationCenter;
using ns::NotificationQueue;
using ns::RunLoop;
using ns::Value;

namespace {

struct Sender : ns::Object {};

class NotificationTest : public ::testing::Test {
protected:
    NotificationCenter& center = NotificationCenter::defaultCenter();
    NotificationQueue& queue = NotificationQueue::defaultQueue();
    RunLoop& loop = RunLoop::main();
};

} // namespace

// --- center ---

TEST_F(NotificationTest, ObserverMatchesByNameAndSender) {
    auto a = ns::make<Sender>();
    auto b = ns::make<Sender>();
    struct Case {
        const char* what;
        std::string observedName;
        Value observedObject;
        std::string postedName;
        Value postedObject;
        bool delivered;
    };
    const std::vector<Case> cases = {
        {"same name, any sender", "N", Value(), "N", Value(a), true},
        {"other name", "N", Value(), "M", Value(), false},
        {"every name", "", Value(), "M", Value(7), true},
        {"same object", "N", Value(a), "N", Value(a), true},
        {"other object", "N", Value(a), "N", Value(b), false},
        {"object wanted, none sent", "N", Value(a), "N", Value(), false},
        {"string sender equal", "N", Value("x"), "N", Value("x"), true},
        {"string sender differs", "N", Value("x"), "N", Value("y"), false},
        {"numbers compare by value", "N", Value(1), "N", Value(1.0), true},
        {"every name from one sender", "", Value(b), "Z", Value(b), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        auto token = center.addObserver(c.observedName, c.observedObject, [&](const Notification&) { ++calls; });
        // Posters skip their user info on this answer, so it must agree with delivery.
        EXPECT_EQ(center.hasObserver(c.postedName, c.postedObject), c.delivered);
        center.post(c.postedName, c.postedObject);
        EXPECT_EQ(calls, c.delivered ? 1 : 0);
        center.removeObserver(token);
        EXPECT_FALSE(center.hasObserver(c.postedName, c.postedObject));
    }
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(NotificationTest, DeliveryInRegistrationOrderWithPayload) {
    std::vector<std::string> log;
    center.addObserver("N", Value(), [&](const Notification& n) { log.push_back("named " + n.userInfo["k"].asString()); });
    center.addObserver("", Value(), [&](const Notification& n) { log.push_back("any " + n.name); });
    center.addObserver("N", Value(), [&](const Notification&) { log.push_back("named2"); });
    center.post("N", Value(), Value::dict({{"k", "v"}}));
    EXPECT_EQ(log, (std::vector<std::string>{"named v", "any N", "named2"}));
}

TEST_F(NotificationTest, ObserverRemovingItselfOrOthersDuringDelivery) {
    std::vector<std::string> log;
    NotificationCenter::Token self = 0, later = 0;
    self = center.addObserver("N", Value(), [&](const Notification&) {
        log.push_back("self");
        center.removeObserver(self);
        center.removeObserver(later);
        // Added during the post: not called by it.
        center.addObserver("N", Value(), [&](const Notification&) { log.push_back("third"); });
    });
    later = center.addObserver("N", Value(), [&](const Notification&) { log.push_back("later"); });
    center.post("N");
    center.post("N");
    EXPECT_EQ(log, (std::vector<std::string>{"self", "third"}));
}

TEST_F(NotificationTest, TargetObservationsEndWithTheTargetAndByTargetRemoval) {
    auto target = ns::make<Sender>();
    auto sender = ns::make<Sender>();
    std::vector<std::string> log;
    center.addObserver(target, "A", Value(), [&](const Notification&) { log.push_back("A"); });
    center.addObserver(target, "B", Value(sender), [&](const Notification&) { log.push_back("B"); });
    center.addObserver(target, "", Value(), [&](const Notification& n) { log.push_back("any " + n.name); });
    // Removal by name leaves the every-name observation alone.
    center.removeObserver(target.get(), "A");
    center.post("A");
    EXPECT_EQ(log, (std::vector<std::string>{"any A"}));
    center.removeObserver(target.get(), "", Value(ns::make<Sender>())); // another sender: nothing
    center.post("B", Value(sender));
    EXPECT_EQ(log.size(), 3u);
    log.clear();
    target.reset();
    center.post("B", Value(sender));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(NotificationTest, TargetKeptAliveWhileItsBlockRuns) {
    auto target = ns::make<Sender>();
    std::weak_ptr<Sender> weak = target;
    bool aliveInside = false;
    center.addObserver(target, "N", Value(), [&](const Notification&) {
        target.reset();
        aliveInside = !weak.expired();
    });
    center.post("N");
    EXPECT_TRUE(aliveInside);
    EXPECT_TRUE(weak.expired());
}

TEST_F(NotificationTest, SenderIsHeldWeakly) {
    auto sender = ns::make<Sender>();
    std::weak_ptr<Sender> weak = sender;
    int calls = 0;
    center.addObserver("N", Value(sender), [&](const Notification&) { ++calls; });
    center.post("N", Value(sender));
    sender.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationTest, ThreadSafeRegistrationWhilePosting) {
    std::atomic<int> delivered{0};
    std::atomic<bool> done{false};
    std::thread poster([&] {
        while (!done) center.post("N");
    });
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t)
        adders.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                auto token = center.addObserver("N", Value(), [&](const Notification&) { ++delivered; });
                center.removeObserver(token);
            }
        });
    for (auto& t : adders) t.join();
    done = true;
    poster.join();
    EXPECT_EQ(center.observerCount(), 0u);
}

// --- queue ---

TEST_F(NotificationTest, TenAsapPostsOfOneNameArriveOnceAfterTheCurrentSource) {
    std::vector<std::string> log;
    center.addObserver("Changed", Value(), [&](const Notification&) { log.push_back("delivered"); });
    loop.performBlock([&] {
        for (int i = 0; i < 10; ++i)
            queue.enqueue(Notification{"Changed", Value(), Value()}, NotificationQueue::PostASAP,
                          NotificationQueue::CoalescingOnName);
        log.push_back("source done");
    });
    loop.performBlock([&] { log.push_back("next source"); });
    support::spin();
    EXPECT_EQ(log, (std::vector<std::string>{"source done", "delivered", "next source"}));
}

TEST_F(NotificationTest, AsapPostedOutsideACalloutArrivesAtTheNextPass) {
    int calls = 0;
    center.addObserver("N", Value(), [&](const Notification&) { ++calls; });
    queue.enqueue(Notification{"N"}, NotificationQueue::PostASAP);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(queue.count(), 1u);
    loop.runInMode(ns::DefaultRunLoopMode, 0, true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(queue.count(), 0u);
}

TEST_F(NotificationTest, CoalescingKeepsTheFirstOfEachGroup) {
    auto s1 = ns::make<Sender>();
    auto s2 = ns::make<Sender>();
    struct Post {
        const char* name;
        Value object;
        int tag;
    };
    struct Case {
        const char* what;
        std::uint32_t mask;
        std::vector<Post> posts;
        std::vector<int> delivered;
    };
    const std::vector<Case> cases = {
        {"none", NotificationQueue::CoalescingNone, {{"A", Value(), 1}, {"A", Value(), 2}}, {1, 2}},
        {"on name", NotificationQueue::CoalescingOnName, {{"A", s1, 1}, {"A", s2, 2}, {"B", s1, 3}}, {1, 3}},
        {"on sender", NotificationQueue::CoalescingOnSender, {{"A", s1, 1}, {"B", s1, 2}, {"A", s2, 3}}, {1, 3}},
        {"on name and sender",
         NotificationQueue::CoalescingOnName | NotificationQueue::CoalescingOnSender,
         {{"A", s1, 1}, {"A", s2, 2}, {"A", s1, 3}, {"B", s1, 4}},
         {1, 2, 4}},
        {"string senders", NotificationQueue::CoalescingOnName | NotificationQueue::CoalescingOnSender,
         {{"A", "x", 1}, {"A", "x", 2}, {"A", "y", 3}},
         {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> got;
        auto token = center.addObserver("", Value(), [&](const Notification& n) {
            got.push_back(static_cast<int>(n.userInfo.asInt()));
        });
        for (const auto& p : c.posts)
            queue.enqueue(Notification{p.name, p.object, Value(p.tag)}, NotificationQueue::PostASAP, c.mask);
        support::spin();
        EXPECT_EQ(got, c.delivered);
        center.removeObserver(token);
    }
}

TEST_F(NotificationTest, PostNowDropsTheQueuedOnesItCoalescesWith) {
    std::vector<std::string> got;
    center.addObserver("", Value(), [&](const Notification& n) { got.push_back(n.name + n.userInfo.asString()); });
    queue.enqueue(Notification{"A", Value(), "queued"}, NotificationQueue::PostWhenIdle);
    queue.enqueue(Notification{"B", Value(), "queued"}, NotificationQueue::PostWhenIdle);
    queue.enqueue(Notification{"A", Value(), "now"}, NotificationQueue::PostNow);
    EXPECT_EQ(got, (std::vector<std::string>{"Anow"}));
    queue.dequeueMatching(Notification{"B"}, NotificationQueue::CoalescingOnName);
    support::spin();
    EXPECT_EQ(got, (std::vector<std::string>{"Anow"}));
}

TEST_F(NotificationTest, IdlePostsWaitForTheLoopToGoIdleInTheirModes) {
    std::vector<std::string> log;
    center.addObserver("", Value(), [&](const Notification& n) { log.push_back(n.name + " in " + loop.currentMode()); });
    queue.enqueue(Notification{"Idle"}, NotificationQueue::PostWhenIdle);
    loop.performBlock([&] { log.push_back("block"); });
    // The pass handled a source: not idle yet.
    loop.runInMode(ns::DefaultRunLoopMode, 0, true);
    EXPECT_EQ(log, (std::vector<std::string>{"block"}));
    // A tracking run going idle leaves default-mode notifications queued.
    loop.runInMode(ns::TrackingRunLoopMode, 0, false);
    EXPECT_EQ(log.size(), 1u);
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    EXPECT_EQ(log, (std::vector<std::string>{"block", "Idle in kCFRunLoopDefaultMode"}));
}

TEST_F(NotificationTest, PostsDuringANestedRunArriveWhenThatRunGoesIdle) {
    std::vector<std::string> log;
    center.addObserver("", Value(), [&](const Notification& n) { log.push_back(n.name + " in " + loop.currentMode()); });
    loop.performBlock([&] {
        queue.enqueue(Notification{"TrackingToo"}, NotificationQueue::PostWhenIdle,
                      NotificationQueue::CoalescingOnName, {ns::DefaultRunLoopMode, ns::TrackingRunLoopMode});
        queue.enqueue(Notification{"DefaultOnly"}, NotificationQueue::PostWhenIdle);
        queue.enqueue(Notification{"Common"}, NotificationQueue::PostWhenIdle, NotificationQueue::CoalescingOnName,
                      {ns::RunLoopCommonModes});
        loop.runInMode(ns::TrackingRunLoopMode, 0.01, false);
        log.push_back("nested returned");
    });
    support::spin();
    EXPECT_EQ(log, (std::vector<std::string>{"TrackingToo in UITrackingRunLoopMode", "Common in UITrackingRunLoopMode",
                                             "nested returned", "DefaultOnly in kCFRunLoopDefaultMode"}));
}

TEST_F(NotificationTest, ResetDropsQueuedNotifications) {
    int calls = 0;
    center.addObserver("N", Value(), [&](const Notification&) { ++calls; });
    queue.enqueue(Notification{"N"}, NotificationQueue::PostASAP);
    queue.reset();
    support::spin();
    EXPECT_EQ(calls, 0);
}

TEST_F(NotificationTest, WorkerThreadQueuePostsOnItsOwnLoop) {
    std::vector<std::string> got;
    std::thread t([&] {
        NotificationQueue& q = NotificationQueue::defaultQueue();
        EXPECT_NE(&q, &queue);
        auto token = center.addObserver("W", Value(), [&](const Notification&) { got.push_back("worker"); });
        RunLoop::current().performBlock([&] { q.enqueue(Notification{"W"}, NotificationQueue::PostASAP); });
        RunLoop::current().runInMode(ns::DefaultRunLoopMode, 0, false);
        center.removeObserver(token);
    });
    t.join();
    EXPECT_EQ(got, (std::vector<std::string>{"worker"}));
}

TEST_F(NotificationTest, EnqueuedFromAnotherThreadWakesTheSleepingLoop) {
    center.addObserver("Late", Value(), [&](const Notification&) { loop.stop(); });
    std::thread t([&] {
        while (!loop.isWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        queue.enqueue(Notification{"Late"}, NotificationQueue::PostWhenIdle);
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(loop.runInMode(ns::DefaultRunLoopMode, 20, false), RunLoop::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    t.join();
}
