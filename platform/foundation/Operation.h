#pragma once
// A unit of work with a cancel flag, run by an OperationQueue or by start().
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "foundation/Object.h"

namespace ns {

class Operation : public Object {
public:
    // Runs main() unless cancelled, then the completion block; once only.
    virtual void start();
    // The work; subclasses override it and look at isCancelled() as they go.
    virtual void main() {}

    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return state_ == 1; }
    bool isFinished() const { return state_ == 2; }

    // Runs on the thread that ran the operation, after it finished.
    void setCompletionBlock(std::function<void()> block);
    // Blocks until the operation finished (never from the thread that would run it).
    void waitUntilFinished();

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<int> state_{0}; // 0 ready, 1 executing, 2 finished
    std::mutex mutex_;
    std::condition_variable finished_;
    std::function<void()> completion_;
};

} // namespace ns
