/*
 * Runs the comparisons on a global queue and hands the result back on the main queue. The closure
 * owns the passcode, the digests and the callback, so the caller need not keep them alive.
 */
#include "core/lock/BPPasscodeCheck.h"

#include "core/BPUtils.h"
#include "foundation/Dispatch.h"

void BPPasscodeCheck::matchInBackground(std::string passcode, std::vector<std::string> stored,
                                        std::function<void(int index, bool outdated)> done) {
    ns::dispatch::async(ns::dispatch::globalQueue(), [passcode = std::move(passcode), stored = std::move(stored),
                                                      done = std::move(done)]() mutable {
        int index = -1;
        bool outdated = false;
        // The search ends once index is set, so later digests cost no time.
        for (std::size_t i = 0; i < stored.size() && index < 0; ++i)
            if (BPUtils::passcodeMatches(passcode, stored[i], &outdated)) index = int(i);
        ns::dispatch::async(ns::dispatch::mainQueue(),
                            [index, outdated, done = std::move(done)] { done(index, outdated); });
    });
}
