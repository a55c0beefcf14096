// The process entry: reads the command line, sets up the container, launches the
// application with its delegate, shows the screen in a desktop window where a
// display exists ($DISPLAY; headless otherwise) and runs the main run loop until
// SIGINT, SIGTERM or SIGHUP, until the window closes or until the console quits.
//   trovane [--container DIR] [--scale N] [--system-version X.Y] [--console | --script FILE] [FILE...]
//   trovane --help | --version
// Files named on the command line are handed over as another application's
// would be. One program runs per container, decided by the container's lock
// before anything in it is opened: a later run hands its files to the one that
// holds it (without files it asks it to come to the front) and ends.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Assert.h"
#include "foundation/Bundle.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "system/DesktopMediaControls.h"
#include "system/IdleTimer.h"
#include "media/SoundDevices.h"
#include "shell/TrovaneAppDelegate.h"
#include "shell/TrovaneFileIntake.h"
#include "system/ExternalScreenWindow.h"
#include "system/SessionLock.h"
#include "shell/ZQAppEngine.h"
#include "system/DesktopApps.h"
#include "uikit/Application.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/Device.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/DisplayWindow.h"
#include "uikit/Screen.h"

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
                        [](const std::string& arg, std::string& out) { return TrovaneFileIntake::handOver(arg, &out); });
}
#endif

void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: trovane [--container DIR] [--scale N] [--system-version X.Y]\n"
                 "               [--console | --script FILE] [FILE...]\n"
                 "       trovane --help | --version\n"
                 "\n"
                 "  FILE...          hand the files to the application (they land in Documents/Inbox);\n"
                 "                   an instance already running on the container takes them\n"
                 "  --container DIR  keep the application's documents, library and settings under DIR\n"
                 "                   (default: %s)\n"
                 "  --scale N        draw the window N times the screen's size in points (1 to 4;\n"
                 "                   default: from the display's Xft.dpi)\n"
                 "  --system-version X.Y\n"
                 "                   the system version the application sees (default 7.1); below 7.0\n"
                 "                   the screens take their older look\n"
                 "  --console        show the screen in this terminal and take typed commands\n"
                 "                   (type help there for the list)\n"
                 "  --script FILE    run the console commands of FILE, one per line, then quit\n"
                 "  -h, --help       print this text and exit\n"
                 "  --version        print the application's version and exit\n",
                 ns::Container::defaultBase().c_str());
}

struct Options {
    bool console = false, help = false, version = false;
    std::string script, container, systemVersion;
    int scale = 0;     // 0: from the display
    std::vector<std::string> files;
    std::string error; // set when the command line is wrong
};

// "7", "6.1", "7.1.2": numbers of at most three digits, up to three of them.
bool isSystemVersion(const std::string& v) {
    int parts = 0;
    std::size_t i = 0;
    while (i < v.size()) {
        std::size_t start = i;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
        if (i == start || i - start > 3 || ++parts > 3) return false;
        if (i < v.size() && (v[i] != '.' || i + 1 == v.size())) return false;
        if (i < v.size()) ++i;
    }
    return parts > 0;
}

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
        else if (valueOf(i, "--script", o.script) || valueOf(i, "--container", o.container) ||
                 valueOf(i, "--system-version", o.systemVersion))
            continue;
        else if (std::string scale; valueOf(i, "--scale", scale)) {
            if (!o.error.empty()) continue;
            if (scale.size() == 1 && scale[0] >= '1' && scale[0] <= '4') o.scale = scale[0] - '0';
            else o.error = "option --scale takes a whole number from 1 to 4";
        }
        else if (!a.empty() && a[0] != '-') o.files.push_back(a);
        else if (a == "--") {
            for (++i; i < argc; ++i) o.files.push_back(argv[i]);
        } else o.error = "unknown option " + a;
    }
    if (o.error.empty() && o.console && !o.script.empty()) o.error = "--console and --script exclude each other";
    if (o.error.empty() && !o.systemVersion.empty() && !isSystemVersion(o.systemVersion))
        o.error = "--system-version takes a version such as 6.1 or 7.1, not " + o.systemVersion;
    return o;
}

// The container's base as the container takes it: absolute, without trailing slashes.
std::string absoluteBase(std::string base) {
    if (base.empty() || base[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) base = std::string(cwd) + "/" + base;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

// True when this process now holds the container. Otherwise another program
// holds it: the files went to it (or it asked it to come to the front), and
// status is what this one ends with.
bool holdContainer(const std::string& base, const std::vector<std::string>& files, int& status) {
    using Clock = std::chrono::steady_clock;
    constexpr double kPatience = 60;
    auto giveUp = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::string why;
        switch (TrovaneFileIntake::lockContainer(base, &why)) {
        case TrovaneFileIntake::Lock::Held: return true;
        case TrovaneFileIntake::Lock::Failed:
            std::fprintf(stderr, "trovane: %s\n", why.c_str());
            status = 1;
            return false;
        case TrovaneFileIntake::Lock::Taken: break;
        }
        std::string answer;
        auto handing = TrovaneFileIntake::sendToRunningInstance(base, files, &answer, kPatience, [] {
            std::fprintf(stderr, "trovane: the program already running on this container has not answered yet; "
                                 "waiting for it\n");
        });
        if (handing == TrovaneFileIntake::Handing::Answered) {
            if (files.empty()) {
                std::fprintf(stderr, "trovane: the program already running on this container comes to the front\n");
                status = 0;
            } else {
                std::fprintf(stderr, "trovane: handed to the running instance: %s", answer.c_str());
                status = answer.rfind("taken " + std::to_string(files.size()) + "\n", 0) == 0 ? 0 : 1;
            }
            return false;
        }
        if (handing == TrovaneFileIntake::Handing::Busy) {
            std::fprintf(stderr, "trovane: the program already running on this container is busy: it has not "
                                 "answered in %.0f s%s\n",
                         kPatience, files.empty() ? "" : "; it may still take the files once it answers");
            status = 1;
            return false;
        }
        // Held, but nobody takes requests: that program is just starting or ending.
        if (Clock::now() >= giveUp) {
            std::fprintf(stderr, "trovane: another program holds this container (%s) but takes no requests\n",
                         TrovaneFileIntake::lockPath(base).c_str());
            status = 1;
            return false;
        }
        ::usleep(100 * 1000);
    }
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

    // Before anything opens the container: another program may hold it.
    const std::string base =
        absoluteBase(options.container.empty() ? ns::Container::defaultBase() : options.container);
    if (ns::Error error; !ns::FileManager::defaultManager().createDirectoryAtPath(base, true, &error)) {
        std::fprintf(stderr, "trovane: the application container cannot be made: %s\n",
                     error.localizedDescription().c_str());
        return 1;
    }
    if (int status = 0; !holdContainer(base, options.files, status)) return status;
    // Later `trovane [FILE...]` runs on this container reach this one here; what
    // they send waits until the application has launched.
    auto intake = ns::make<TrovaneFileIntake>();
    if (std::string why; !intake->listen(base, &why)) std::fprintf(stderr, "trovane: %s\n", why.c_str());

    // Blocked before any thread starts, so that every thread inherits the mask
    // and the signals arrive only through the signalfd, on the run loop. A
    // closed terminal (SIGHUP) ends the program as SIGTERM does.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    int sfd = signalfd(-1, &quit, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sfd < 0) return 1;

    bool console = options.console;
    const std::string& script = options.script;
    if (!ns::Container::setUp(base)) {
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

    // Before anything asks which look to take.
    if (!options.systemVersion.empty()) ui::Device::currentDevice()->setSystemVersion(options.systemVersion);

    // The window's factor is the screen's scale, known before any image is loaded.
    const char* displayName = std::getenv("DISPLAY");
    bool haveDisplay = displayName && *displayName;
    int scale = options.scale ? options.scale : haveDisplay ? ui::DisplayWindow::densityScale(displayName) : 1;
    ui::Screen::mainScreen()->setScale(scale);

    // Addresses the application opens go to the desktop's handlers.
    sys::DesktopApps::installAsURLOpener();
    // What keeps the device awake keeps the desktop's screen saver and idle action away.
    sys::IdleTimer::install();
    auto app = ui::Application::sharedApplication();
    app->setDelegate(std::make_shared<AppDelegateNuvalk>());
    app->launch();

    intake->start();
    for (auto& file : options.files)
        if (std::string why; !TrovaneFileIntake::handOver(file, &why)) std::fprintf(stderr, "trovane: %s\n", why.c_str());

    // The desktop's media controls and sound devices; each is optional and says
    // once in the log when it is missing.
    sys::DesktopMediaControls::start();
    if (std::string why; !av::SoundDevices::start(&why)) ns::log("sound devices: {}; the route stays as it is", why);
    // The session's lock sends the application to the background, as the window's hiding does.
    sys::SessionLock::start();

    ns::Ref<ui::DisplayWindow> display;
    if (haveDisplay) {
        std::string why;
        display = ui::DisplayWindow::open(displayName, [&] {
            quitting = true;
            loop.stop();
        }, &why);
        if (!display) std::fprintf(stderr, "trovane: %s; running without a window\n", why.c_str());
        // A second screen shows in a second window.
        else sys::ExternalScreenWindow::follow(displayName);
        // Another start on this container without files wants this window.
        if (display) intake->setFrontHandler([weak = ns::Weak<ui::DisplayWindow>(display)] {
            if (auto d = weak.lock()) d->bringToFront();
        });
        // Files dropped on the window are handed over as another application's would be.
        if (display)
            display->setFileDropHandler([](const std::vector<std::string>& paths) {
                for (auto& p : paths)
                    if (std::string why; !TrovaneFileIntake::handOver(p, &why))
                        std::fprintf(stderr, "trovane: %s\n", why.c_str());
            });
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
    sys::ExternalScreenWindow::stop();
    sys::SessionLock::stop();
    if (display) display->close();
    intake->stop();
    app->terminate();
    av::SoundDevices::stop();
    sys::DesktopMediaControls::stop();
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
