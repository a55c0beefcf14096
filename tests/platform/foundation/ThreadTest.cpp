#include "foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/Lock.h"
#include "foundation/Notification.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"
#include "support/RunLoopHelpers.h"

using ns::Thread;

TEST(ThreadTest, DetachedThreadRunsItsBlockAndAnnouncesItsExit) {
    EXPECT_TRUE(Thread::isMainThread());
    EXPECT_EQ(Thread::currentThread(), Thread::mainThread());
    std::atomic<bool> go{false};
    bool wasMain = true, sawCancel = false;
    ns::Ref<Thread> inside;
    std::string name;
    std::atomic<int> exits{0};
    ns::Value exitObject;
    ns::NotificationCenter::defaultCenter().addObserver(ns::ThreadWillExitNotification, ns::Value(),
                                                        [&](const ns::Notification& n) {
                                                            exitObject = n.object;
                                                            ++exits;
                                                        });
    auto t = Thread::detachNewThreadWithBlock([&] {
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        wasMain = Thread::isMainThread();
        inside = Thread::currentThread();
        Thread::currentThread()->setName("com.test.worker");
        name = inside->name();
        sawCancel = inside->isCancelled();
    });
    EXPECT_GE(Thread::liveCount(), 1);
    t->cancel();
    go = true;
    ASSERT_TRUE(t->waitUntilFinished(10));
    EXPECT_TRUE(t->isFinished());
    EXPECT_FALSE(wasMain);
    EXPECT_EQ(inside, t);
    EXPECT_EQ(name, "com.test.worker");
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exitObject.as<Thread>(), t);
}

TEST(ThreadTest, ThreadsRunLoopServesTimersAndBlocksFromOtherThreads) {
    support::useRealClock();
    std::atomic<ns::RunLoop*> loop{nullptr};
    std::atomic<bool> stop{false};
    std::vector<std::string> log; // written on the worker only until it finished
    auto t = Thread::detachNewThreadWithBlock([&] {
        ns::RunLoop& l = ns::RunLoop::current();
        auto keepAlive = ns::Timer::scheduledTimer(1000, true, [](ns::Timer&) {});
        ns::Timer::scheduledTimer(0.01, false, [&](ns::Timer&) { log.push_back("timer"); });
        loop = &l;
        while (!stop) l.runMode(ns::DefaultRunLoopMode, ns::Date::distantFuture());
        keepAlive->invalidate();
    });
    ASSERT_TRUE(support::runUntil([&] { return loop.load() != nullptr; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    loop.load()->performBlock([&] {
        log.push_back("block");
        stop = true;
    });
    ASSERT_TRUE(t->waitUntilFinished(10));
    EXPECT_EQ(log, (std::vector<std::string>{"timer", "block"}));
}

TEST(ThreadTest, ConditionSignalBroadcastAndTimeout) {
    ns::Condition c;
    int ready = 0;
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            c.lock();
            while (ready == 0) c.wait();
            ++woke;
            c.unlock();
        });
    c.lock();
    ready = 1;
    c.broadcast();
    c.unlock();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(woke, 3);

    c.lock();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.waitUntilDate(ns::Date::sinceNow(0.05)));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
    c.unlock();

    bool flag = false;
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard l(c);
        flag = true;
        c.signal();
    });
    c.lock();
    while (!flag) ASSERT_TRUE(c.waitUntilDate(ns::Date::sinceNow(10)));
    c.unlock();
    signaller.join();
}

TEST(ThreadTest, LocksExcludeAndRecursiveLockNests) {
    ns::Lock lock;
    lock.lock();
    std::thread other([&] {
        EXPECT_FALSE(lock.tryLock());
        EXPECT_FALSE(lock.lockBeforeDate(ns::Date::sinceNow(0.02)));
    });
    other.join();
    lock.unlock();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();

    ns::RecursiveLock r;
    r.lock();
    EXPECT_TRUE(r.tryLock());
    r.unlock();
    r.unlock();

    // Synchronized on one key excludes, and nests on one thread.
    int counter = 0;
    Thread* key = Thread::mainThread().get();
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            for (int j = 0; j < 1000; ++j) {
                ns::Synchronized s(key);
                ns::Synchronized again(key);
                ++counter;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 4000);
}
