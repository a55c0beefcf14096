#pragma once
// Operation queues: the main queue runs its operations one at a time on the main
// run loop (in the common modes); other queues run theirs on pool threads, at most
// maxConcurrentOperationCount at a time (1 makes the queue serial), in the order added.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Operation.h"

namespace ns {

class OperationQueue : public Object {
public:
    static constexpr int DefaultMaxConcurrentOperationCount = -1;

    static Ref<OperationQueue> mainQueue();

    OperationQueue();
    ~OperationQueue() override;

    void addOperation(const Ref<Operation>& op);
    void addOperationWithBlock(std::function<void()> block);
    void addOperation(std::function<void()> block) { addOperationWithBlock(std::move(block)); }

    // Cancels every queued and running operation; queued ones then finish without running.
    void cancelAllOperations();
    // Queued and running operations, oldest first.
    std::vector<Ref<Operation>> operations() const;
    std::size_t operationCount() const;
    // Blocks until the queue is empty. On the main queue from the main thread it
    // runs the main run loop meanwhile.
    void waitUntilAllOperationsAreFinished();

    // A suspended queue starts no further operations (running ones go on).
    bool isSuspended() const;
    void setSuspended(bool suspended);
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);
    std::string name() const;
    void setName(const std::string& name);

    struct State;

private:
    explicit OperationQueue(bool main);
    std::shared_ptr<State> state_;
};

} // namespace ns
