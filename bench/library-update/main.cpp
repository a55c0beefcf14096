// A library update after a few changed files, over a store the product's own
// update made.
//   --phase make --count N --sample DIR [--video-every K]
//       fills Documents with N files in nested folders (show, season, 100 clips
//       each): one in K a copy of one of DIR's videos, the others copies of its
//       zip archives; lets the folders stand as those of a library in use do
//       and runs the first update with the engine configured as the product
//       configures it (its video and other extensions);
//   --phase change --count N --sample DIR [--video-every K]
//       a relaunch: before the engine starts, touches 20 files, rewrites 20
//       (another source of the same kind), adds 30 and deletes 30; then opens
//       the container as a launch does and times the update that follows;
//   --phase settle: a relaunch and an update with nothing changed (for a copied
//       container, whose folders' listings are then taken again).
// Prints the times, the milliseconds per changed file and the peak memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/BPUtils.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "shell/ZQAppEngineNuvalk.h"
#include "uikit/Screen.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTouched = 20, kRewritten = 20, kAdded = 30, kDeleted = 30;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// User and system time of the process, its threads included.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

long peakKB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Sources {
    std::vector<fs::path> videos, archives;
    explicit Sources(const std::string& dir) {
        for (auto& e : fs::directory_iterator(dir)) (e.path().extension() == ".zip" ? archives : videos).push_back(e.path());
        std::sort(videos.begin(), videos.end());
        std::sort(archives.begin(), archives.end());
        NS_ASSERT(!videos.empty() && !archives.empty());
    }
    const fs::path& forIndex(int i, int videoEvery) const {
        const auto& pool = i % videoEvery == 0 ? videos : archives;
        return pool[std::size_t(i / videoEvery) % pool.size()];
    }
    // Another source of the same container and a different size.
    const fs::path& otherThan(const fs::path& source) const {
        const auto& pool = source.extension() == ".zip" ? archives : videos;
        for (auto& p : pool)
            if (p.extension() == source.extension() && fs::file_size(p) != fs::file_size(source)) return p;
        NS_ASSERT(false && "one source of each size");
        return source;
    }
};

// Show, season and clip: three levels of folders, 100 files in each last one.
std::string clipPath(const std::string& docs, int i, const std::string& extension) {
    return (fs::path(docs) / ("Show " + std::to_string(i / 2000)) / ("Season " + std::to_string(i / 100 % 20)) /
            ("Clip " + std::to_string(i) + extension))
        .string();
}

void configure(const ns::Ref<ZeltoMediaEngine>& engine) {
    auto product = ns::make<ZQAppEngineNuvalk>();
    engine->setSupportedAudioExtensions(product->supportedAudioExtensions());
    engine->setSupportedVideoExtensions(product->supportedVideoExtensions());
    engine->setSupportedOtherExtensions(product->supportedOtherExtensions());
}

void runToEnd(const ns::Ref<ZeltoMediaEngine>& engine) {
    auto& loop = ns::RunLoop::main();
    while (engine->isScanning() || !engine->mainThreadQueue().empty()) loop.runInMode(ns::DefaultRunLoopMode, 0.01, true);
}

// The j-th of 100 changed files, spread over the whole tree; one in
// `videoEvery` a video, as in the tree.
int pick(int count, int videoEvery, int j) {
    int stride = std::max(1, count / 100 / videoEvery) * videoEvery;
    return j * stride + (j % videoEvery == 0 ? 0 : 1);
}

} // namespace

int main(int argc, char** argv) {
    ns::markMainThread();
    if (!ns::Container::setUpFromArguments(argc, argv)) return 1;
    int count = 1000, videoEvery = 10;
    std::string phase = "make", sample;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--phase") == 0) phase = argv[i + 1];
        if (std::strcmp(argv[i], "--sample") == 0) sample = argv[i + 1];
        if (std::strcmp(argv[i], "--video-every") == 0) videoEvery = std::max(1, std::atoi(argv[i + 1]));
    }
    auto window = ns::make<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(ns::make<ui::ViewController>());
    window->makeKeyAndVisible();
    Sources sources(sample);
    std::string docs = BPUtils::documentsFolder();
    auto pathOf = [&](int i) { return clipPath(docs, i, sources.forIndex(i, videoEvery).extension().string()); };

    if (phase == "make") {
        for (int i = 0; i < count; ++i) {
            std::string to = pathOf(i);
            if (i % 100 == 0) fs::create_directories(fs::path(to).parent_path());
            fs::copy_file(sources.forIndex(i, videoEvery), to);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        auto engine = ZeltoMediaEngine::sharedEngine();
        configure(engine);
        double start = now();
        engine->updateLibraryIfNeeded();
        runToEnd(engine);
        double seconds = now() - start;
        std::size_t items = engine->items().size(), videos = engine->videoItems().size();
        if (items != std::size_t(count)) {
            std::fprintf(stderr, "library-update: %zu of %d files indexed\n", items, count);
            return 1;
        }
        std::printf("store made: %d files (%zu videos) indexed in %.1f s, %.0f files/s\n", count, videos, seconds,
                    count / seconds);
        return 0;
    }

    if (phase == "settle") {
        auto engine = ZeltoMediaEngine::sharedEngine();
        configure(engine);
        engine->updateLibrary();
        runToEnd(engine);
        return 0;
    }

    // The changes, made while the program is not running: picks 0-19 touched,
    // 20-39 rewritten, 40-69 deleted, 70-99 added beside them (half into a new folder).
    NS_ASSERT(count >= 100 * videoEvery);
    std::vector<int> touched, rewritten, deleted;
    std::vector<std::string> added;
    auto& fm = ns::FileManager::defaultManager();
    for (int j = 0; j < kTouched + kRewritten + kDeleted + kAdded; ++j) {
        int i = pick(count, videoEvery, j);
        const fs::path& from = sources.forIndex(i, videoEvery);
        if (j < kTouched) {
            fm.setAttributes(ns::Value::dict({{ns::FileModificationDate, ns::Value(ns::Date::sinceNow(0))}}), pathOf(i));
            touched.push_back(i);
        } else if (j < kTouched + kRewritten) {
            // Another source of the same container, under the file's own name.
            fs::copy_file(sources.otherThan(from), pathOf(i), fs::copy_options::overwrite_existing);
            rewritten.push_back(i);
        } else if (j < kTouched + kRewritten + kDeleted) {
            fs::remove(pathOf(i));
            deleted.push_back(i);
        } else {
            std::string name = "New " + std::to_string(i) + from.extension().string();
            fs::path to = j % 2 ? fs::path(pathOf(i)).parent_path() / name : fs::path(docs) / "New Show" / name;
            fs::create_directories(to.parent_path());
            fs::copy_file(from, to);
            added.push_back(to.string());
        }
    }
    const int changed = kTouched + kRewritten + kAdded + kDeleted;

    double start = now();
    auto engine = ZeltoMediaEngine::sharedEngine();
    configure(engine);
    engine->updateLibraryIfNeeded();
    runToEnd(engine);
    double launch = now() - start;

    start = now();
    double cpuStart = cpuSeconds();
    engine->updateLibrary();
    runToEnd(engine);
    double seconds = now() - start, cpu = cpuSeconds() - cpuStart;

    // Every change was seen.
    int seen = 0;
    auto dateOf = [&](const std::string& path) { return fm.attributesOfItemAtPath(path)[ns::FileModificationDate].asDate(); };
    for (int i : touched) {
        auto item = engine->itemForPath(pathOf(i));
        auto stored = item ? item->modificationDate() : std::nullopt;
        seen += stored && std::fabs(stored->timeIntervalSince(dateOf(pathOf(i)))) < 1e-3;
    }
    for (int i : rewritten) {
        auto item = engine->itemForPath(pathOf(i));
        seen += item && item->size() == fs::file_size(pathOf(i));
    }
    for (int i : deleted) seen += !engine->itemForPath(pathOf(i));
    for (auto& path : added) seen += engine->itemForPath(path) != nullptr;
    if (std::getenv("LIBRARY_UPDATE_DEBUG")) {
        for (int i : touched) {
            auto item = engine->itemForPath(pathOf(i));
            std::fprintf(stderr, "touched %s: %s %f %f\n", pathOf(i).c_str(), item ? "item" : "none",
                         item && item->modificationDate() ? item->modificationDate()->timeIntervalSinceReferenceDate() : 0.0,
                         dateOf(pathOf(i)).timeIntervalSinceReferenceDate());
        }
        for (int i : rewritten) {
            auto item = engine->itemForPath(pathOf(i));
            std::fprintf(stderr, "rewritten %s: %llu %llu\n", pathOf(i).c_str(),
                         item ? (unsigned long long)item->size() : 0ull, (unsigned long long)fs::file_size(pathOf(i)));
        }
    }
    std::printf("%d items: launch %.3f s; update after %d changed files (%d touched, %d rewritten, %d added, "
                "%d deleted) %.3f s (CPU %.3f s), %.2f ms per changed file, peak memory %.1f MB\n",
                count, launch, changed, kTouched, kRewritten, kAdded, kDeleted, seconds, cpu, seconds * 1000 / changed,
                peakKB() / 1024.0);
    std::printf("PERFILE %.3f\n", seconds * 1000 / changed);
    std::size_t items = engine->items().size();
    if (seen != changed || items != std::size_t(count - kDeleted + kAdded)) {
        std::fprintf(stderr, "library-update: %d of %d changes seen, %zu items of %d files\n", seen, changed, items,
                     count - kDeleted + kAdded);
        return 1;
    }
    return 0;
}
