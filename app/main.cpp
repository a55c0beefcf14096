// The process entry: runs the application's main run loop until SIGINT or SIGTERM.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

#include "foundation/Assert.h"
#include "foundation/RunLoop.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    ns::markMainThread();
    signal(SIGPIPE, SIG_IGN);
    // Blocked before any thread starts, so that every thread inherits the mask
    // and the signals arrive only through the signalfd, on the run loop.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    int sfd = signalfd(-1, &quit, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sfd < 0) return 1;

    ns::RunLoop& loop = ns::RunLoop::main();
    bool quitting = false;
    auto source = loop.addFd(sfd, ns::RunLoop::Readable, [&](std::uint32_t) {
        signalfd_siginfo info;
        while (read(sfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) quitting = true;
        if (quitting) loop.stop();
    });
    while (!quitting) loop.run();
    loop.removeFd(source);
    close(sfd);
    return 0;
}
