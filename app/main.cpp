// The process entry: runs the application's main run loop until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "foundation/Assert.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }
} // namespace

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    ns::markMainThread();
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    // The run loop takes over once it lands.
    while (!gStop) pause();
    return 0;
}
