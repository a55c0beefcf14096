// The process entry: sets up the container, launches the application with its
// delegate and runs the main run loop until SIGINT or SIGTERM, or until the
// console quits.
//   trovane [--container DIR] [--console | --script FILE]
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/RunLoop.h"
#include "shell/TrovaneAppDelegate.h"
#include "shell/ZQAppEngine.h"
#include "uikit/Application.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"

#if __has_include("uikit/testing/Console.h")
#include "uikit/testing/Console.h"
#define TROVANE_HAS_CONSOLE 1
#endif

int main(int argc, char** argv) {
    ns::markMainThread();
    // A dropped socket must not end the process.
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

    bool console = false;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--console") == 0) console = true;
        else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) script = argv[++i];
        else if (std::strncmp(argv[i], "--script=", 9) == 0) script = argv[i] + 9;
    }
    if (!ns::Container::setUpFromArguments(argc, argv)) {
        std::fprintf(stderr, "trovane: the application container cannot be made\n");
        return 1;
    }

    ns::RunLoop& loop = ns::RunLoop::main();
    bool quitting = false;
    auto source = loop.addFd(sfd, ns::RunLoop::Readable, [&](std::uint32_t) {
        signalfd_siginfo info;
        while (read(sfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) quitting = true;
        if (quitting) loop.stop();
    });

    // A quit that comes while a nested run is going on (a queued library step,
    // a waiting alert) stops only that run; the outermost run stops once the
    // loop is back at its level.
    auto quitObserver = loop.addObserver(ns::RunLoop::BeforeTimers | ns::RunLoop::BeforeWaiting,
                                         [&](ns::RunLoop::Activity) {
                                             if (quitting && loop.runDepth() == 1) loop.stop();
                                         });

    // Pages are shown by the headless browser; its death is marked for the next start.
    ui::ChromiumWebViewEngine::installAsDefault();
    ui::DevToolsBrowser::setDeathHandler([] { ns::DataIO::writeText(ZQAppEngine::crashMarkPath(), "1"); });

    auto app = ui::Application::sharedApplication();
    app->setDelegate(std::make_shared<AppDelegateNuvalk>());
    app->launch();

#ifdef TROVANE_HAS_CONSOLE
    ns::Ref<ui::testing::Console> driver;
    auto onQuit = [&] {
        quitting = true;
        loop.stop();
    };
    if (!script.empty()) driver = ui::testing::Console::startScript(script, STDOUT_FILENO, onQuit);
    else if (console) driver = ui::testing::Console::startInteractive(STDIN_FILENO, STDOUT_FILENO, onQuit);
#else
    if (console || !script.empty()) std::fprintf(stderr, "trovane: this build has no console\n");
#endif

    while (!quitting) loop.run();
#ifdef TROVANE_HAS_CONSOLE
    if (driver) driver->stop();
#endif
    app->terminate();
    loop.removeObserver(quitObserver);
    loop.removeFd(source);
    close(sfd);
    // Everything the application keeps is on disk by now (user defaults write
    // through, the library saved on terminate); the process ends without running
    // the destructors of its process-wide objects, whose order is not ours.
    std::fflush(nullptr);
    _exit(0);
}
