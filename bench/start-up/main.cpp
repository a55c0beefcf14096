// The application's start-up, as a person sees it: the time from spawning the
// built program to its first settled screen.
//   --make-library --container DIR --count N --samples DIR
//       fills DIR's Documents with N copies of the files in --samples (videos
//       and archives; show, season and clip folders, 100 files in each last
//       one) and indexes them with the engine configured as the product
//       configures it, as a library in use holds them;
//   --program PATH --library DIR --documents DIR --samples DIR --work DIR
//   [--runs N] [--added N]
//       spawns PATH on a virtual X server, alternating a new empty container
//       with the library container DIR, and prints each run's times and the
//       medians ("MEDIAN empty|library SECONDS"). Each launch of the library
//       has an update due: its first update was cut off before --added new
//       files (copies of the samples, in a new folder of its Documents);
//   --check --container DIR --count N
//       opens the library again and fails unless it holds N items.
// The program runs the console script "wait 600, quit": the console prints the
// screen's tree whenever the main loop goes idle with a changed screen. Once 2 s
// have passed and the last screen printed shows no progress display, the run
// is ended with SIGTERM (the program's orderly end). The
// first screen is the first tree printed (the window drawn, nothing left to
// do); the settled screen is the first one printed after the last that still
// shows the library's progress display, which holds the screen while it is up.
// The page's own changes later on (the headless browser comes up behind the
// first screen and loads the blank page) do not count.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/BPUtils.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/RunLoop.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "shell/ZQAppEngineNuvalk.h"
#include "uikit/Screen.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string argument(int argc, char** argv, const char* name, const char* fallback = "") {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

bool flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

std::vector<fs::path> samplesIn(const std::string& folder) {
    std::vector<fs::path> samples;
    for (auto& e : fs::directory_iterator(folder)) samples.push_back(e.path());
    std::sort(samples.begin(), samples.end());
    return samples;
}

// Show, season and clip: three levels of folders, 100 files in each last one.
fs::path clipPath(const std::string& docs, int i, const fs::path& sample) {
    return fs::path(docs) / ("Show " + std::to_string(i / 2000)) / ("Season " + std::to_string(i / 100 % 20)) /
           ("Clip " + std::to_string(i) + sample.extension().string());
}

// The engine as the product sets it up at launch: its video and other
// extensions, no audio.
ns::Ref<ZeltoMediaEngine> productEngine() {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto product = ns::make<ZQAppEngineNuvalk>();
    engine->setSupportedAudioExtensions(product->supportedAudioExtensions());
    engine->setSupportedVideoExtensions(product->supportedVideoExtensions());
    engine->setSupportedOtherExtensions(product->supportedOtherExtensions());
    return engine;
}

void runToEnd(const ns::Ref<ZeltoMediaEngine>& engine) {
    auto& loop = ns::RunLoop::main();
    while (engine->isScanning() || !engine->mainThreadQueue().empty()) loop.runInMode(ns::DefaultRunLoopMode, 0.01, true);
}

void showWindow() {
    auto window = ns::make<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(ns::make<ui::ViewController>());
    window->makeKeyAndVisible();
}

int makeLibrary(int argc, char** argv) {
    ns::markMainThread();
    if (!ns::Container::setUpFromArguments(argc, argv)) return 1;
    int count = std::atoi(argument(argc, argv, "--count", "10000").c_str());
    auto samples = samplesIn(argument(argc, argv, "--samples"));
    NS_ASSERT(!samples.empty());
    showWindow();
    std::string docs = BPUtils::documentsFolder();
    for (int i = 0; i < count; ++i) {
        const fs::path& from = samples[std::size_t(i) % samples.size()];
        fs::path to = clipPath(docs, i, from);
        if (i % 100 == 0) fs::create_directories(to.parent_path());
        fs::copy_file(from, to);
    }
    // A library's folders have stood a while before it is indexed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    auto engine = productEngine();
    double start = now();
    engine->updateLibraryIfNeeded();
    runToEnd(engine);
    std::size_t items = engine->items().size(), videos = engine->videoItems().size();
    if (items != std::size_t(count)) {
        std::fprintf(stderr, "start-up: %zu of %d files indexed\n", items, count);
        return 1;
    }
    std::printf("library of %d items (%zu videos, the rest archives) made in %.1f s\n", count, videos, now() - start);
    std::fflush(stdout);
    _exit(0);
}

int checkLibrary(int argc, char** argv) {
    ns::markMainThread();
    if (!ns::Container::setUpFromArguments(argc, argv)) return 1;
    int count = std::atoi(argument(argc, argv, "--count", "0").c_str());
    showWindow();
    auto engine = productEngine();
    std::size_t items = engine->items().size();
    if (items != std::size_t(count)) {
        std::fprintf(stderr, "start-up: the library holds %zu items after the runs, not %d\n", items, count);
        return 1;
    }
    std::printf("the library holds its %zu items after the runs\n", items);
    std::fflush(stdout);
    _exit(0);
}

// A launch compares the library with the disk only when an update is due: a
// store whose first update was cut off (by a kill, a crash) still carries the
// engine's marker, and the files that update had not reached yet are on the
// disk. Each round leaves that state again: new copies of the samples in a new
// folder, videos and archives alike, and the marker.
void addFiles(const std::string& docs, const std::vector<fs::path>& samples, int round, int added) {
    fs::path dir = fs::path(docs) / ("Added " + std::to_string(round));
    for (int k = 2; fs::exists(dir); ++k) dir = fs::path(docs) / ("Added " + std::to_string(round) + " " + std::to_string(k));
    fs::create_directories(dir);
    for (int i = 0; i < added; ++i) {
        const fs::path& from = samples[std::size_t(i * 7 + round) % samples.size()];
        fs::copy_file(from, dir / ("New " + std::to_string(i) + from.extension().string()));
    }
    std::ofstream(fs::path(docs).parent_path() / "Library" / "ZeltoMediaEngine" / "ZeltoMediaEngine.unfinished");
}

// A virtual X server on a free display, reported through -displayfd.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;
    VirtualDisplay() {
        int p[2];
        if (::pipe(p) != 0) return;
        ::fcntl(p[0], F_SETFD, FD_CLOEXEC);
        std::string fd = std::to_string(p[1]);
        const char* args[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(args), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[1]);
        std::string number;
        char c;
        while (pid > 0 && ::read(p[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(p[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

struct Run {
    double firstScreen = -1, settled = -1;
    bool updated = false; // the progress display was up
    bool ok = false;
};

const char kHeader[] = "--- screen ---\n";

Run launch(const std::string& program, const std::string& container, const std::string& script,
           const std::string& display, const std::string& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string c = container, s = script;
    std::string p = program;
    char* args[] = {p.data(), const_cast<char*>("--container"), c.data(), const_cast<char*>("--script"), s.data(), nullptr};

    int out[2];
    Run run;
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    double start = now();
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, args, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        std::fprintf(stderr, "start-up: cannot spawn %s: %s\n", program.c_str(), std::strerror(rc));
        return run;
    }
    // Each printed screen with the time its header arrived.
    std::vector<std::pair<double, std::string>> screens;
    std::string pending;
    double deadline = start + 300;
    bool ended = false;
    char buf[65536];
    while (true) {
        if (!ended && !screens.empty() && now() - start >= 2 &&
            screens.back().second.find("ZeltoMediaHud (") == std::string::npos) {
            ::kill(pid, SIGTERM);
            ended = true;
        }
        if (now() >= deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        // Until the 2 s are up the loop wakes to look at the last screen again.
        pollfd pfd{out[0], POLLIN, 0};
        double until = ended || now() - start >= 2 ? deadline : start + 2;
        int ready = ::poll(&pfd, 1, std::max(1, int((until - now()) * 1000)));
        if (ready < 0 && errno != EINTR) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (ready <= 0) continue;
        ssize_t n = ::read(out[0], buf, sizeof buf);
        double at = now() - start;
        if (n <= 0) break;
        pending.append(buf, std::size_t(n));
        std::size_t pos;
        while ((pos = pending.find(kHeader)) != std::string::npos) {
            if (!screens.empty()) screens.back().second += pending.substr(0, pos);
            screens.emplace_back(at, "");
            pending.erase(0, pos + sizeof kHeader - 1);
        }
        if (!screens.empty()) {
            screens.back().second += pending;
            pending.clear();
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (screens.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "start-up: the run in %s ended with status %d after %zu screens (see %s)\n",
                     container.c_str(), status, screens.size(), log.c_str());
        return run;
    }
    run.firstScreen = screens.front().first;
    std::size_t last = screens.size();
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screens[i].second.find("ZeltoMediaHud (") != std::string::npos) last = i;
    run.updated = last != screens.size();
    if (last == screens.size()) run.settled = run.firstScreen;
    else if (last + 1 < screens.size()) run.settled = screens[last + 1].first;
    else {
        std::fprintf(stderr, "start-up: the progress display in %s is still up at the end\n", container.c_str());
        return run;
    }
    run.ok = true;
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int measure(int argc, char** argv) {
    std::string program = argument(argc, argv, "--program");
    std::string library = argument(argc, argv, "--library");
    std::string work = argument(argc, argv, "--work");
    std::string documents = argument(argc, argv, "--documents");
    auto samples = samplesIn(argument(argc, argv, "--samples"));
    NS_ASSERT(!samples.empty());
    int added = std::max(0, std::atoi(argument(argc, argv, "--added", "15").c_str()));
    int runs = std::max(1, std::atoi(argument(argc, argv, "--runs", "9").c_str()));
    std::string script = work + "/script.txt";
    std::ofstream(script) << "wait 600\nquit\n";
    std::string log = work + "/trovane.log";

    VirtualDisplay display;
    if (display.name.empty()) std::printf("no Xvfb: the program runs headless\n");
    std::vector<double> first[2], settled[2];
    const char* kinds[] = {"empty", "library"};
    // One unmeasured launch of each first: the program's pages and the library's
    // store come into the page cache, and the library container is relaunched
    // as it is on every later start.
    for (int r = -1; r < runs; ++r) {
        for (int k = 0; k < 2; ++k) {
            std::string container = library;
            if (k == 1) addFiles(documents, samples, r + 1, added);
            if (k == 0) {
                container = work + "/empty" + std::to_string(r + 1);
                fs::remove_all(container);
                fs::create_directories(container);
            }
            Run run = launch(program, container, script, display.name, log);
            if (k == 0) fs::remove_all(container);
            if (!run.ok) return 1;
            if (k == 1 && added > 0 && !run.updated) {
                std::fprintf(stderr, "start-up: the library launch showed no update of its new files\n");
                return 1;
            }
            if (r < 0) continue;
            std::printf("%-7s run %d: first screen %.3f s, settled %.3f s\n", kinds[k], r + 1, run.firstScreen,
                        run.settled);
            std::fflush(stdout);
            first[k].push_back(run.firstScreen);
            settled[k].push_back(run.settled);
        }
    }
    for (int k = 0; k < 2; ++k) {
        std::printf("%s container: first screen %.3f s, settled %.3f s (medians of %d runs)\n", kinds[k],
                    median(first[k]), median(settled[k]), runs);
        std::printf("MEDIAN %s %.3f\n", kinds[k], median(settled[k]));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (flag(argc, argv, "--make-library")) return makeLibrary(argc, argv);
    if (flag(argc, argv, "--check")) return checkLibrary(argc, argv);
    return measure(argc, argv);
}
