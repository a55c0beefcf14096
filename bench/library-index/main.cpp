// The library update over a generated tree: --phase index fills Documents with
// --count copies of one small MP3 (100 per folder), lets the folders stand as
// those of a library in use do, and runs the first update; --phase videos does
// the same over copies of the files in --samples (videos of several containers
// and codecs, and archives) in nested folders, with the engine configured as
// the product configures it (its video and other extensions); --phase
// relaunch opens the same container again as a launch does, then touches one
// file in 500 and deletes one in 1,000 and runs a comparing update. Prints the
// times, the files per second, the folder listings and the peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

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

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long peakKB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::string songPath(const std::string& docs, int i) {
    return (fs::path(docs) / ("Folder " + std::to_string(i / 100)) / ("Song " + std::to_string(i) + ".mp3")).string();
}

void setModified(const std::string& path, double secondsFromNow) {
    ns::FileManager::defaultManager().setAttributes(
        ns::Value::dict({{ns::FileModificationDate, ns::Value(ns::Date::sinceNow(secondsFromNow))}}), path);
}

// Show, season and clip: three levels of folders, 100 files in each last one.
std::string clipPath(const std::string& docs, int i, const std::string& extension) {
    return (fs::path(docs) / ("Show " + std::to_string(i / 2000)) / ("Season " + std::to_string(i / 100 % 20)) /
            ("Clip " + std::to_string(i) + "." + extension))
        .string();
}

void runToEnd(const ns::Ref<ZeltoMediaEngine>& engine) {
    auto& loop = ns::RunLoop::main();
    while (engine->isScanning() || !engine->mainThreadQueue().empty()) loop.runInMode(ns::DefaultRunLoopMode, 0.01, true);
}

} // namespace

int main(int argc, char** argv) {
    ns::markMainThread();
    if (!ns::Container::setUpFromArguments(argc, argv)) return 1;
    int count = 10000;
    std::string phase = "index", sample;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--phase") == 0) phase = argv[i + 1];
        if (std::strcmp(argv[i], "--sample") == 0) sample = argv[i + 1];
    }
    auto window = ns::make<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(ns::make<ui::ViewController>());
    window->makeKeyAndVisible();

    if (phase == "videos") {
        std::vector<fs::path> samples;
        for (auto& e : fs::directory_iterator(sample)) samples.push_back(e.path());
        std::sort(samples.begin(), samples.end());
        NS_ASSERT(!samples.empty());
        std::string docs = BPUtils::documentsFolder();
        for (int i = 0; i < count; ++i) {
            const fs::path& from = samples[std::size_t(i) % samples.size()];
            std::string to = clipPath(docs, i, from.extension().string().substr(1));
            if (i % 100 == 0) fs::create_directories(fs::path(to).parent_path());
            fs::copy_file(from, to);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        auto engine = ZeltoMediaEngine::sharedEngine();
        auto product = ns::make<ZQAppEngineNuvalk>();
        engine->setSupportedAudioExtensions(product->supportedAudioExtensions());
        engine->setSupportedVideoExtensions(product->supportedVideoExtensions());
        engine->setSupportedOtherExtensions(product->supportedOtherExtensions());
        double start = now();
        engine->updateLibraryIfNeeded();
        runToEnd(engine);
        double seconds = now() - start;
        long peak = peakKB();
        std::size_t items = engine->items().size(), videos = engine->videoItems().size();
        if (items != std::size_t(count)) {
            std::fprintf(stderr, "library-index: %zu of %d files indexed\n", items, count);
            return 1;
        }
        std::printf("index %d videos and archives (%zu videos): %.2f s, %.0f files/s, peak memory %.1f MB\n", count,
                    videos, seconds, count / seconds, peak / 1024.0);
        std::printf("RATE %.0f\n", count / seconds);
    } else if (phase == "index") {
        std::string docs = BPUtils::documentsFolder();
        for (int i = 0; i < count; ++i) {
            fs::path dir = fs::path(songPath(docs, i)).parent_path();
            if (i % 100 == 0) fs::create_directories(dir);
            fs::copy_file(sample, songPath(docs, i));
        }
        // A library's folders have stood a while before it is indexed.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        auto engine = ZeltoMediaEngine::sharedEngine();
        double start = now();
        engine->updateLibraryIfNeeded();
        runToEnd(engine);
        double seconds = now() - start;
        // The memory of the indexing itself; the check below loads every item.
        long peak = peakKB();
        std::size_t items = engine->items().size();
        if (items != std::size_t(count)) {
            std::fprintf(stderr, "library-index: %zu of %d files indexed\n", items, count);
            return 1;
        }
        std::printf("index %d files: %.2f s, %.0f files/s, peak memory %.1f MB\n", count, seconds, count / seconds,
                    peak / 1024.0);
        std::printf("RATE %.0f\n", count / seconds);
    } else {
        auto before = ZeltoMediaEngine::directoryListingCount();
        double start = now();
        auto engine = ZeltoMediaEngine::sharedEngine();
        engine->updateLibraryIfNeeded();
        runToEnd(engine);
        double seconds = now() - start;
        std::printf("relaunch over %d files: %.3f s, %llu folder listings, peak memory %.1f MB\n", count, seconds,
                    static_cast<unsigned long long>(ZeltoMediaEngine::directoryListingCount() - before),
                    peakKB() / 1024.0);

        std::string docs = BPUtils::documentsFolder();
        int touched = 0, deleted = 0;
        for (int i = 0; i < count; ++i) {
            if (i % 500 == 250) {
                setModified(songPath(docs, i), 0);
                ++touched;
            } else if (i % 1000 == 7) {
                fs::remove(songPath(docs, i));
                ++deleted;
            }
        }
        before = ZeltoMediaEngine::directoryListingCount();
        start = now();
        engine->updateLibrary();
        runToEnd(engine);
        seconds = now() - start;
        int readAgain = 0;
        auto& fm = ns::FileManager::defaultManager();
        for (int i = 250; i < count; i += 500) {
            auto item = engine->itemForPath(songPath(docs, i));
            auto date = fm.attributesOfItemAtPath(songPath(docs, i))[ns::FileModificationDate].asDate();
            auto stored = item ? item->modificationDate() : std::nullopt;
            if (stored && std::fabs(stored->timeIntervalSince(date)) < 1e-3) ++readAgain;
        }
        std::size_t items = engine->items().size();
        if (items != std::size_t(count - deleted) || readAgain != touched) {
            std::fprintf(stderr, "library-index: %zu items of %d files, %d of %d touched files read again\n", items,
                         count - deleted, readAgain, touched);
            return 1;
        }
        std::printf("update after %d touched and %d deleted files: %.3f s, %llu folder listings of %d folders, "
                    "%d touched files read again\n",
                    touched, deleted, seconds,
                    static_cast<unsigned long long>(ZeltoMediaEngine::directoryListingCount() - before),
                    (count + 99) / 100 + 1, readAgain);
    }
    return 0;
}
