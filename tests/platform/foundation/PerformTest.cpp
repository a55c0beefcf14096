#include "foundation/Perform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "support/RunLoopHelpers.h"

using ns::RunLoop;

namespace {
struct Target : ns::Object {};
} // namespace

TEST(PerformTest, DelayedPerformsFireByTimeAndCancelByTargetAndSelector) {
    ns::Clock::setVirtual(true);
    auto a = ns::make<Target>();
    auto b = ns::make<Target>();
    struct Case {
        const char* what;
        std::function<void()> cancel;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing cancelled", [] {}, {"a.now", "a.x", "a.y", "b.x"}},
        {"one selector of one target", [&] { ns::cancelPreviousPerformRequestsWithTarget(a.get(), "x"); },
         {"a.now", "a.y", "b.x"}},
        {"every selector of one target", [&] { ns::cancelPreviousPerformRequestsWithTarget(a.get()); }, {"b.x"}},
        {"unknown selector", [&] { ns::cancelPreviousPerformRequestsWithTarget(b.get(), "nope"); },
         {"a.now", "a.x", "a.y", "b.x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> fired;
        ns::performSelector(a.get(), "y", 2, [&] { fired.push_back("a.y"); });
        ns::performSelector(a.get(), "x", 1, [&] { fired.push_back("a.x"); });
        ns::performSelector(b.get(), "x", 3, [&] { fired.push_back("b.x"); });
        ns::performSelector(a.get(), "now", 0, [&] { fired.push_back("a.now"); });
        c.cancel();
        support::advance(5);
        EXPECT_EQ(fired, c.expected);
    }
}

TEST(PerformTest, CancelFromInsideAnotherPerformAndRepeatedRequests) {
    ns::Clock::setVirtual(true);
    auto t = ns::make<Target>();
    int later = 0;
    ns::performSelector(t.get(), "later", 1, [&] { ++later; });
    ns::performSelector(t.get(), "later", 1.5, [&] { ++later; });
    ns::performSelector(t.get(), "first", 0.5, [&] { ns::cancelPreviousPerformRequestsWithTarget(t.get(), "later"); });
    support::advance(3);
    EXPECT_EQ(later, 0);
    // Two requests of one key both run when not cancelled.
    ns::performSelector(t.get(), "later", 1, [&] { ++later; });
    ns::performSelector(t.get(), "later", 1, [&] { ++later; });
    support::advance(1);
    EXPECT_EQ(later, 2);
}

TEST(PerformTest, TargetIsRetainedUntilThePerformRan) {
    ns::Clock::setVirtual(true);
    auto t = ns::make<Target>();
    std::weak_ptr<Target> weak = t;
    bool aliveInside = false;
    ns::performSelector(t.get(), "x", 1, [&] { aliveInside = !weak.expired(); });
    t.reset();
    EXPECT_FALSE(weak.expired());
    support::advance(1);
    EXPECT_TRUE(aliveInside);
    EXPECT_TRUE(weak.expired());
}

TEST(PerformTest, DelayedPerformRunsOnlyInItsModes) {
    auto t = ns::make<Target>();
    std::vector<std::string> ran;
    ns::performSelector(t.get(), "d", 0, [&] { ran.push_back("default"); });
    ns::performSelector(t.get(), "c", 0, [&] { ran.push_back("common"); }, {ns::RunLoopCommonModes});
    RunLoop::main().runInMode(ns::TrackingRunLoopMode, 0, false);
    EXPECT_EQ(ran, (std::vector<std::string>{"common"}));
    support::spin();
    EXPECT_EQ(ran.back(), "default");
}

TEST(PerformTest, PerformOnMainThreadFromMainWithAndWithoutWait) {
    std::vector<std::string> log;
    ns::performOnMainThread([&] { log.push_back("queued"); }, false);
    ns::performOnMainThread([&] { log.push_back("at once"); }, true);
    EXPECT_EQ(log, (std::vector<std::string>{"at once"}));
    support::spin();
    EXPECT_EQ(log.back(), "queued");
}

TEST(PerformTest, PerformOnMainThreadWithWaitFromAWorkerDuringANestedRun) {
    RunLoop& loop = RunLoop::main();
    std::atomic<bool> workerDone{false};
    std::vector<std::string> log;
    loop.performBlock([&] {
        std::thread worker([&] {
            ns::performOnMainThread([&] { log.push_back("on main in " + loop.currentMode()); }, true);
            // The block ran before the wait returned.
            log.push_back("worker resumed");
            workerDone = true;
            loop.wakeUp();
        });
        while (!workerDone) loop.runMode(ns::TrackingRunLoopMode, ns::Date::sinceNow(0.01));
        worker.join();
    });
    support::spin();
    EXPECT_EQ(log, (std::vector<std::string>{"on main in UITrackingRunLoopMode", "worker resumed"}));
}
