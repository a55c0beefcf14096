#include "foundation/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Assert.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "support/RunLoopHelpers.h"

namespace dispatch = ns::dispatch;
using ns::RunLoop;

namespace {

// Waits (with a bound) until n parties arrived; true when they all did.
class Rendezvous {
public:
    explicit Rendezvous(int n) : n_(n) {}
    bool arriveAndWait() {
        std::unique_lock l(m_);
        if (++arrived_ >= n_) cv_.notify_all();
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return arrived_ >= n_; });
    }

private:
    int n_;
    int arrived_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
};

} // namespace

TEST(DispatchTest, NestedRunReturnsAfterOnePassThatDrainsTheMainQueue) {
    RunLoop& loop = RunLoop::main();
    std::vector<std::string> log;
    loop.performBlock([&] {
        for (int i = 0; i < 3; ++i)
            dispatch::async(dispatch::mainQueue(), [&, i] { log.push_back("main " + std::to_string(i) + " " + loop.currentMode()); });
        bool r = loop.runMode(ns::TrackingRunLoopMode, ns::Date::distantFuture());
        log.push_back(std::string("nested returned ") + (r ? "true" : "false"));
    });
    loop.runMode(ns::DefaultRunLoopMode, ns::Date::distantFuture());
    EXPECT_EQ(log, (std::vector<std::string>{"main 0 UITrackingRunLoopMode", "main 1 UITrackingRunLoopMode",
                                             "main 2 UITrackingRunLoopMode", "nested returned true"}));
}

TEST(DispatchTest, MainQueueRunsInEveryMode) {
    RunLoop& loop = RunLoop::main();
    int ran = 0;
    dispatch::async(dispatch::mainQueue(), [&] { ++ran; });
    loop.runInMode("some.private.mode", 0, true);
    EXPECT_EQ(ran, 1);
}

TEST(DispatchTest, SyncToMainFromAWorkerWhileMainSitsInANestedRun) {
    RunLoop& loop = RunLoop::main();
    std::atomic<bool> workerDone{false};
    std::string ranIn;
    loop.performBlock([&] {
        std::thread worker([&] {
            dispatch::sync(dispatch::mainQueue(), [&] { ranIn = loop.currentMode() + " depth " + std::to_string(loop.runDepth()); });
            workerDone = true;
            loop.wakeUp();
        });
        // A modal wait, as an alert's: run the loop in slices until the worker is done.
        while (!workerDone) loop.runMode(ns::TrackingRunLoopMode, ns::Date::sinceNow(0.01));
        worker.join();
    });
    loop.runMode(ns::DefaultRunLoopMode, ns::Date::distantFuture());
    EXPECT_EQ(ranIn, "UITrackingRunLoopMode depth 2");
}

TEST(DispatchTest, SyncRunsInPlaceWhereItCan) {
    // Main queue from the main thread, and global queues from anywhere, run on the calling thread.
    std::thread::id mainId = std::this_thread::get_id(), ranOn;
    dispatch::sync(dispatch::mainQueue(), [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, mainId);
    dispatch::sync(dispatch::globalQueue(dispatch::Priority::Low), [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, mainId);
}

TEST(DispatchTest, GlobalQueuesRunBlocksConcurrently) {
    // Eight blocks that each wait for all the others finish only if they run at once.
    Rendezvous all(8);
    std::atomic<int> met{0}, finished{0};
    for (int i = 0; i < 8; ++i)
        dispatch::async(dispatch::globalQueue(), [&] {
            if (all.arriveAndWait()) ++met;
            ++finished;
        });
    ASSERT_TRUE(support::runUntil([&] { return finished == 8; }));
    EXPECT_EQ(met, 8);
    EXPECT_TRUE(support::runUntil([] { return dispatch::isIdle(); }));
}

TEST(DispatchTest, WaitingBlocksStartByPriority) {
    // Occupy every pool thread (the pool has at most 64), so that the next blocks wait in their queues.
    constexpr int kPool = 64;
    struct State {
        std::mutex m;
        std::condition_variable cv;
        int started = 0, released = 0;
        std::vector<std::string> order;
        bool waitFor(const std::function<bool()>& cond) {
            std::unique_lock l(m);
            return cv.wait_for(l, std::chrono::seconds(10), cond);
        }
        void release(int n) {
            std::lock_guard l(m);
            released += n;
            cv.notify_all();
        }
    };
    // Shared with the blocks, which may outlive a failed case.
    auto st = std::make_shared<State>();
    for (int i = 0; i < kPool; ++i)
        dispatch::async(dispatch::globalQueue(dispatch::Priority::High), [st] {
            std::unique_lock l(st->m);
            ++st->started;
            st->cv.notify_all();
            st->cv.wait(l, [&] { return st->released > 0; });
            --st->released;
        });
    struct ReleaseAll {
        std::shared_ptr<State> st;
        ~ReleaseAll() { st->release(kPool); }
    } releaseAll{st};
    ASSERT_TRUE(st->waitFor([&] { return st->started == kPool; }));
    const std::pair<dispatch::Priority, const char*> jobs[] = {{dispatch::Priority::Background, "background"},
                                                               {dispatch::Priority::Low, "low"},
                                                               {dispatch::Priority::Default, "default"},
                                                               {dispatch::Priority::High, "high"}};
    for (const auto& [priority, name] : jobs)
        dispatch::async(dispatch::globalQueue(priority), [st, name = name] {
            std::lock_guard l(st->m);
            st->order.push_back(name);
            st->cv.notify_all();
        });
    // One thread comes free and takes the waiting blocks one by one.
    st->release(1);
    ASSERT_TRUE(st->waitFor([&] { return st->order.size() == 4; }));
    EXPECT_EQ(st->order, (std::vector<std::string>{"high", "default", "low", "background"}));
}

TEST(DispatchTest, GlobalBlockWaitingOnTheMainQueue) {
    std::atomic<bool> done{false};
    std::thread::id ranOn;
    dispatch::async(dispatch::globalQueue(dispatch::Priority::Background), [&] {
        dispatch::sync(dispatch::mainQueue(), [&] { ranOn = std::this_thread::get_id(); });
        done = true;
    });
    ASSERT_TRUE(support::runUntil([&] { return done.load(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(DispatchTest, SerialQueueRunsInOrderOneAtATime) {
    auto q = dispatch::createSerialQueue("com.test.serial");
    EXPECT_EQ(dispatch::label(q), "com.test.serial");
    std::vector<int> order; // touched only from the queue
    std::atomic<int> inside{0}, maxInside{0};
    for (int i = 0; i < 200; ++i)
        dispatch::async(q, [&, i] {
            int now = ++inside;
            int seen = maxInside;
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
            }
            order.push_back(i);
            --inside;
        });
    std::size_t size = 0;
    dispatch::sync(q, [&] { size = order.size(); });
    EXPECT_EQ(size, 200u);
    EXPECT_EQ(maxInside, 1);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(order[i], i);
}

TEST(DispatchDeathTest, SyncOntoTheSerialQueueOneRunsOnAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto q = dispatch::createSerialQueue("self");
            dispatch::sync(q, [&] { dispatch::sync(q, [] {}); });
        },
        "assertion failed");
}

TEST(DispatchTest, AfterOnTheMainQueueFollowsTheVirtualClockInEveryMode) {
    ns::Clock::setVirtual(true);
    std::vector<std::string> log;
    dispatch::after(2, dispatch::mainQueue(), [&] { log.push_back("two " + RunLoop::main().currentMode()); });
    dispatch::after(1, dispatch::mainQueue(), [&] { log.push_back("one " + RunLoop::main().currentMode()); });
    support::advance(0.5);
    EXPECT_TRUE(log.empty());
    support::advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"one kCFRunLoopDefaultMode"}));
    ns::Clock::advance(1);
    RunLoop::main().runInMode(ns::TrackingRunLoopMode, 0, true);
    EXPECT_EQ(log.back(), "two UITrackingRunLoopMode");
}

TEST(DispatchTest, AfterOnOtherQueues) {
    support::useRealClock();
    // Real clock: the block comes on its own.
    std::atomic<bool> real{false};
    dispatch::after(0.02, dispatch::globalQueue(), [&] { real = true; });
    EXPECT_TRUE(support::runUntil([&] { return real.load(); }));
    // Virtual clock: only once time is moved.
    ns::Clock::setVirtual(true);
    std::atomic<bool> virt{false};
    auto q = dispatch::createSerialQueue("after");
    dispatch::after(60, q, [&] { virt = true; });
    support::runFor(0.1);
    EXPECT_FALSE(virt);
    ns::Clock::advance(60);
    EXPECT_TRUE(support::runUntil([&] { return virt.load(); }));
}

TEST(DispatchTest, CancelPendingAfterDropsTimersOfOtherQueues) {
    ns::Clock::setVirtual(true);
    std::atomic<bool> ran{false};
    dispatch::after(1, dispatch::globalQueue(), [&] { ran = true; });
    dispatch::cancelPendingAfter();
    ns::Clock::advance(5);
    support::runFor(0.15);
    EXPECT_FALSE(ran);
}

TEST(DispatchTest, OnceRunsOnceAcrossThreads) {
    dispatch::OnceFlag flag;
    std::atomic<int> runs{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i) ts.emplace_back([&] { dispatch::once(flag, [&] { ++runs; }); });
    for (auto& t : ts) t.join();
    EXPECT_EQ(runs, 1);
}
