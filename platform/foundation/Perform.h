#pragma once
// Calls on a run loop later: the delayed perform of an object (keyed by target
// and selector name, cancellable) and the perform on the main thread.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/RunLoop.h"

namespace ns {

// Runs block on the calling thread's run loop after delay seconds (0: on the
// next pass), in the given modes, through a timer (so it follows the virtual
// clock). The target is retained until then when it is owned by a Ref; target
// and selector only key the request for cancellation.
void performSelector(Object* target, const std::string& selector, double afterDelay, std::function<void()> block,
                     const std::vector<RunLoopMode>& modes = {DefaultRunLoopMode});
// Cancels the requests for target (and selector) made from the calling thread's run loop.
void cancelPreviousPerformRequestsWithTarget(const Object* target);
void cancelPreviousPerformRequestsWithTarget(const Object* target, const std::string& selector);

// Runs block on the main thread in the given modes. With waitUntilDone from the
// main thread it runs at once; from another thread it waits until the block ran
// (it runs also while the main thread sits in a nested run of one of the modes).
void performOnMainThread(std::function<void()> block, bool waitUntilDone,
                         const std::vector<RunLoopMode>& modes = {RunLoopCommonModes});

// Tests: cancels every delayed request on every run loop.
void cancelAllPerformRequests();

} // namespace ns
