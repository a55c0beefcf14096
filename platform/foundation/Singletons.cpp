#include "foundation/Singletons.h"

#include <vector>

namespace ns {
namespace {
std::mutex& listMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::function<void()>>& resets() {
    static std::vector<std::function<void()>> r;
    return r;
}
} // namespace

void Singletons::registerReset(std::function<void()> reset) {
    std::lock_guard l(listMutex());
    resets().push_back(std::move(reset));
}

void Singletons::resetAll() {
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard l(listMutex());
        copy = resets();
    }
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) (*it)();
}

} // namespace ns
