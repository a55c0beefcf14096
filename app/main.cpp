// The process entry: reads the command line, sets up the container, launches the
// application with its delegate, shows the screen in a desktop window where a
// display exists ($DISPLAY; headless otherwise) and runs the main run loop until
// SIGINT or SIGTERM, until the window closes or until the console quits.
//   trovane [--container DIR] [--console | --script FILE] | --help | --version
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/Assert.h"
#include "foundation/Bundle.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/RunLoop.h"
#include "shell/TrovaneAppDelegate.h"
#include "shell/ZQAppEngine.h"
#include "uikit/Application.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/DisplayWindow.h"

#if __has_include("uikit/testing/Console.h")
#include "uikit/testing/Console.h"
#define TROVANE_HAS_CONSOLE 1
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/URL.h"
#include "system/ExternalScreen.h"
#include "uikit/WebView.h"
#endif

namespace {

#ifdef TROVANE_HAS_CONSOLE
// What the system around the application does, for a person at the console: a
// TV plugged in or out, and a file another application hands over.
void addSystemCommands() {
    using ui::testing::Console;
    Console::addCommand({"tv", "tv WxH | tv off | tv", "connect a second screen of that size, take it away, or say what it shows"},
                        [](const std::string& arg, std::string& out) {
                            if (arg == "off") {
                                sys::ExternalScreen::disconnect();
                                return true;
                            }
                            int w = 0, h = 0;
                            if (!arg.empty()) {
                                if (std::sscanf(arg.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
                                    out = "tv takes WIDTHxHEIGHT or off";
                                    return false;
                                }
                                sys::ExternalScreen::connect(ui::Size{double(w), double(h)});
                            }
                            auto screen = sys::ExternalScreen::connected();
                            if (!screen) {
                                out = "no second screen";
                                return true;
                            }
                            auto view = screen->contentView();
                            auto web = std::dynamic_pointer_cast<ui::WebView>(view);
                            char line[128];
                            std::snprintf(line, sizeof line, "second screen %gx%g: %s", screen->bounds().width(),
                                          screen->bounds().height(),
                                          !view ? "black" : web ? "playing the video page" : "showing a view");
                            out = line;
                            return true;
                        });
    Console::addCommand({"openin", "openin FILE", "another application hands FILE over (it lands in Documents/Inbox)"},
                        [](const std::string& arg, std::string& out) {
                            auto& fm = ns::FileManager::defaultManager();
                            if (arg.empty() || !fm.fileExistsAtPath(arg)) {
                                out = "no file " + arg;
                                return false;
                            }
                            std::string inbox = ns::strings::appendingPathComponent(ns::Container::homeDirectory(),
                                                                                    "Documents/Inbox");
                            std::string target =
                                ns::strings::appendingPathComponent(inbox, ns::strings::lastPathComponent(arg));
                            ns::Error error;
                            if (!fm.createDirectoryAtPath(inbox, true) || !fm.copyItemAtPath(arg, target, &error)) {
                                out = "cannot hand over " + arg + ": " + error.localizedDescription();
                                return false;
                            }
                            auto app = ui::Application::sharedApplication();
                            if (auto d = app->delegate())
                                d->openURL(*app, ns::URL::fileURLWithPath(target)->absoluteString(), "console", ns::Value());
                            return true;
                        });
}
#endif

void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: trovane [--container DIR] [--console | --script FILE]\n"
                 "       trovane --help | --version\n"
                 "\n"
                 "  --container DIR  keep the application's documents, library and settings under DIR\n"
                 "                   (default: %s)\n"
                 "  --console        show the screen in this terminal and take typed commands\n"
                 "                   (type help there for the list)\n"
                 "  --script FILE    run the console commands of FILE, one per line, then quit\n"
                 "  -h, --help       print this text and exit\n"
                 "  --version        print the application's version and exit\n",
                 ns::Container::defaultBase().c_str());
}

struct Options {
    bool console = false, help = false, version = false;
    std::string script, container;
    std::string error; // set when the command line is wrong
};

// Takes "--name VALUE" and "--name=VALUE" for the options with a value.
Options parseOptions(int argc, char** argv) {
    Options o;
    auto valueOf = [&](int& i, const char* name, std::string& into) {
        std::string a = argv[i];
        std::string eq = std::string(name) + "=";
        if (a == name) {
            if (i + 1 >= argc) {
                o.error = std::string("option ") + name + " needs an argument";
                return true;
            }
            into = argv[++i];
        } else if (a.rfind(eq, 0) == 0) {
            into = a.substr(eq.size());
        } else {
            return false;
        }
        if (into.empty() && o.error.empty()) o.error = std::string("option ") + name + " needs an argument";
        return true;
    };
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        std::string a = argv[i] ? argv[i] : "";
        if (a == "--console") o.console = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else if (valueOf(i, "--script", o.script) || valueOf(i, "--container", o.container)) continue;
        else o.error = "unknown option " + a;
    }
    if (o.error.empty() && o.console && !o.script.empty()) o.error = "--console and --script exclude each other";
    return o;
}

} // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "trovane: %s\n", options.error.c_str());
        printUsage(stderr);
        return 2;
    }
    if (options.help) {
        printUsage(stdout);
        return 0;
    }
    if (options.version) {
        std::printf("trovane %s\n", ns::Bundle::mainBundle()->shortVersion().c_str());
        return 0;
    }
    if (!options.script.empty() && access(options.script.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "trovane: cannot read the script %s: %s\n", options.script.c_str(), std::strerror(errno));
        return 2;
    }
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

    bool console = options.console;
    const std::string& script = options.script;
    if (!ns::Container::setUp(options.container.empty() ? ns::Container::defaultBase() : options.container)) {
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

    ns::Ref<ui::DisplayWindow> display;
    if (const char* name = std::getenv("DISPLAY"); name && *name) {
        std::string why;
        display = ui::DisplayWindow::open(name, [&] {
            quitting = true;
            loop.stop();
        }, &why);
        if (!display) std::fprintf(stderr, "trovane: %s; running without a window\n", why.c_str());
    }

#ifdef TROVANE_HAS_CONSOLE
    addSystemCommands();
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
    // Nothing shows the screen without a console or a display: say how to see it.
    if (!console && script.empty() && !display)
        std::fprintf(stderr, "trovane: running without a screen; start it with --console to see and drive it "
                             "(Ctrl-C ends it)\n");

    while (!quitting) loop.run();
#ifdef TROVANE_HAS_CONSOLE
    if (driver) driver->stop();
#endif
    if (display) display->close();
    app->terminate();
    // The headless browser goes with its profile (its cache and cookies are ours to keep, not its).
    ui::DevToolsBrowser::shared()->shutdown();
    loop.removeObserver(quitObserver);
    loop.removeFd(source);
    close(sfd);
    // Everything the application keeps is on disk by now (user defaults write
    // through, the library saved on terminate); the process ends without running
    // the destructors of its process-wide objects, whose order is not ours.
    std::fflush(nullptr);
    _exit(0);
}
