#include "foundation/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/Assert.h"
#include "foundation/BlockOperation.h"
#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"

namespace ns {

// Shared with the blocks in flight, so that a queue may go away while its operations finish.
struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
    bool isMain = false;
    mutable std::mutex m;
    std::condition_variable emptied;
    std::deque<Ref<Operation>> pending;
    std::vector<Ref<Operation>> running;
    bool suspended = false;
    int max = DefaultMaxConcurrentOperationCount;
    std::string name;

    std::size_t limit() const {
        if (isMain) return 1;
        if (max > 0) return static_cast<std::size_t>(max);
        return std::max(2u, std::thread::hardware_concurrency());
    }

    void pump() {
        std::vector<Ref<Operation>> launch;
        {
            std::lock_guard l(m);
            while (!suspended && !pending.empty() && running.size() < limit()) {
                running.push_back(pending.front());
                launch.push_back(pending.front());
                pending.pop_front();
            }
        }
        auto self = shared_from_this();
        for (auto& op : launch) {
            auto job = [self, op] { self->run(op); };
            if (isMain) RunLoop::main().performBlock(job, RunLoopCommonModes);
            else dispatch::async(dispatch::globalQueue(), job);
        }
    }

    void run(const Ref<Operation>& op) {
        op->start();
        {
            std::lock_guard l(m);
            running.erase(std::find(running.begin(), running.end(), op));
            if (running.empty() && pending.empty()) emptied.notify_all();
        }
        pump();
    }

    std::size_t count() const {
        std::lock_guard l(m);
        return pending.size() + running.size();
    }
};

Ref<OperationQueue> OperationQueue::mainQueue() {
    struct Maker : OperationQueue {
        Maker() : OperationQueue(true) {}
    };
    return Singleton<OperationQueue>::get([] { return std::static_pointer_cast<OperationQueue>(make<Maker>()); });
}

OperationQueue::OperationQueue() : OperationQueue(false) {}

OperationQueue::OperationQueue(bool main) : state_(std::make_shared<State>()) {
    state_->isMain = main;
    if (main) state_->name = "NSOperationQueue Main Queue";
}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(const Ref<Operation>& op) {
    if (!op) return;
    {
        std::lock_guard l(state_->m);
        state_->pending.push_back(op);
    }
    state_->pump();
}

void OperationQueue::addOperationWithBlock(std::function<void()> block) {
    addOperation(BlockOperation::blockOperationWithBlock(std::move(block)));
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard l(state_->m);
    for (auto& op : state_->pending) op->cancel();
    for (auto& op : state_->running) op->cancel();
}

std::vector<Ref<Operation>> OperationQueue::operations() const {
    std::lock_guard l(state_->m);
    std::vector<Ref<Operation>> all(state_->running.begin(), state_->running.end());
    all.insert(all.end(), state_->pending.begin(), state_->pending.end());
    return all;
}

std::size_t OperationQueue::operationCount() const { return state_->count(); }

void OperationQueue::waitUntilAllOperationsAreFinished() {
    if (state_->isMain && isMainThread()) {
        while (state_->count() > 0) RunLoop::main().runInMode(DefaultRunLoopMode, 0.05, true);
        return;
    }
    std::unique_lock l(state_->m);
    state_->emptied.wait(l, [&] { return state_->pending.empty() && state_->running.empty(); });
}

bool OperationQueue::isSuspended() const {
    std::lock_guard l(state_->m);
    return state_->suspended;
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard l(state_->m);
        state_->suspended = suspended;
    }
    if (!suspended) state_->pump();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard l(state_->m);
    return state_->isMain ? 1 : state_->max;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard l(state_->m);
        if (state_->isMain) return;
        state_->max = count;
    }
    state_->pump();
}

std::string OperationQueue::name() const {
    std::lock_guard l(state_->m);
    return state_->name;
}

void OperationQueue::setName(const std::string& name) {
    std::lock_guard l(state_->m);
    state_->name = name;
}

} // namespace ns
