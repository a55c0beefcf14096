#include "foundation/Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace ns {
namespace {
std::mutex gMutex;
bool gVirtual = false;
double gVirtualWall = 0;
double gVirtualMono = 0;

double realWall() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
double realMono() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

double Clock::now() {
    std::lock_guard l(gMutex);
    return gVirtual ? gVirtualWall : realWall();
}

double Clock::monotonic() {
    std::lock_guard l(gMutex);
    return gVirtual ? gVirtualMono : realMono();
}

bool Clock::isVirtual() {
    std::lock_guard l(gMutex);
    return gVirtual;
}

void Clock::setVirtual(bool on) {
    std::lock_guard l(gMutex);
    if (on == gVirtual) return;
    gVirtual = on;
    if (on) {
        gVirtualWall = realWall();
        gVirtualMono = realMono();
    }
}

void Clock::advance(double seconds) {
    std::lock_guard l(gMutex);
    if (!gVirtual || seconds <= 0) return;
    gVirtualWall += seconds;
    gVirtualMono += seconds;
}

void Clock::setWallTime(double unixSeconds) {
    std::lock_guard l(gMutex);
    if (gVirtual) gVirtualWall = unixSeconds;
}

} // namespace ns
