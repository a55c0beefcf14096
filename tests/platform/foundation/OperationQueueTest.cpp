#include "foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Assert.h"
#include "foundation/BlockOperation.h"
#include "foundation/RunLoop.h"
#include "support/RunLoopHelpers.h"

using ns::OperationQueue;

TEST(OperationQueueTest, MainQueueRunsOperationsInOrderOnTheMainLoop) {
    auto q = OperationQueue::mainQueue();
    EXPECT_EQ(q, OperationQueue::mainQueue());
    EXPECT_EQ(q->maxConcurrentOperationCount(), 1);
    std::vector<std::string> log;
    for (int i = 0; i < 3; ++i)
        q->addOperation([&, i] { log.push_back(std::to_string(i) + (ns::isMainThread() ? " main" : " worker")); });
    EXPECT_EQ(q->operationCount(), 3u);
    EXPECT_TRUE(log.empty());
    q->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log, (std::vector<std::string>{"0 main", "1 main", "2 main"}));
    EXPECT_EQ(q->operationCount(), 0u);
}

TEST(OperationQueueTest, SerialBackgroundQueueWithCancelAndSuspend) {
    auto q = ns::make<OperationQueue>();
    q->setMaxConcurrentOperationCount(1);
    q->setSuspended(true);
    std::mutex m;
    std::vector<int> ran;
    std::vector<ns::Ref<ns::Operation>> ops;
    for (int i = 0; i < 5; ++i) {
        auto op = ns::BlockOperation::blockOperationWithBlock([&, i] {
            EXPECT_FALSE(ns::isMainThread());
            std::lock_guard l(m);
            ran.push_back(i);
        });
        ops.push_back(op);
        q->addOperation(op);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(q->operationCount(), 5u);
    EXPECT_TRUE(q->isSuspended());
    ops[1]->cancel();
    q->setSuspended(false);
    q->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, (std::vector<int>{0, 2, 3, 4}));
    for (auto& op : ops) EXPECT_TRUE(op->isFinished());

    ran.clear();
    q->setSuspended(true);
    for (int i = 0; i < 3; ++i) q->addOperation([&, i] { ran.push_back(i); });
    q->cancelAllOperations();
    q->setSuspended(false);
    q->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ran.empty());
}

TEST(OperationQueueTest, ConcurrentQueueRunsOperationsTogether) {
    auto q = ns::make<OperationQueue>();
    q->setMaxConcurrentOperationCount(2);
    std::atomic<int> arrived{0};
    std::atomic<bool> bothMet{true};
    for (int i = 0; i < 2; ++i)
        q->addOperation([&] {
            ++arrived;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (arrived < 2 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
            if (arrived < 2) bothMet = false;
        });
    q->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(bothMet);
}

TEST(OperationQueueTest, OperationStartRunsOnceAndCompletionFollows) {
    struct Counting : ns::Operation {
        int runs = 0;
        void main() override { ++runs; }
    };
    auto op = ns::make<Counting>();
    bool completed = false;
    op->setCompletionBlock([&] { completed = op->isFinished(); });
    op->start();
    op->start();
    EXPECT_EQ(op->runs, 1);
    EXPECT_TRUE(completed);
    auto cancelled = ns::make<Counting>();
    cancelled->cancel();
    cancelled->start();
    EXPECT_EQ(cancelled->runs, 0);
    EXPECT_TRUE(cancelled->isFinished());
}
