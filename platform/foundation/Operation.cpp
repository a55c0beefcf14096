#include "foundation/Operation.h"

namespace ns {

void Operation::start() {
    int expected = 0;
    if (!state_.compare_exchange_strong(expected, 1)) return;
    if (!cancelled_) main();
    std::function<void()> completion;
    {
        std::lock_guard l(mutex_);
        state_ = 2;
        completion = std::move(completion_);
    }
    finished_.notify_all();
    if (completion) completion();
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard l(mutex_);
    completion_ = std::move(block);
}

void Operation::waitUntilFinished() {
    std::unique_lock l(mutex_);
    finished_.wait(l, [this] { return state_ == 2; });
}

} // namespace ns
