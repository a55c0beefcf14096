#include "foundation/Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ns {
namespace {
std::thread::id& mainId() {
    static std::thread::id id = std::this_thread::get_id();
    return id;
}
// The first static initialiser runs on the process's main thread.
const bool kMarked = (mainId(), true);
} // namespace

void assertionFailed(const char* file, int line, const char* expr) {
    std::fprintf(stderr, "assertion failed: %s at %s:%d\n", expr, file, line);
    std::fflush(stderr);
    std::abort();
}

bool isMainThread() { return std::this_thread::get_id() == mainId(); }
void markMainThread() { mainId() = std::this_thread::get_id(); }

void assertMainThreadAt(const char* file, int line) {
    if (!isMainThread()) assertionFailed(file, line, "ns::isMainThread()");
}

} // namespace ns
