// Runs of queued library operations that add real files of the product's own
// kinds: copies of the files in --samples (videos of several containers and
// codecs, and archives), with the engine configured as the product configures
// it (its video and other extensions). Each operation reads its file's facts
// (a video's duration and size), creates its item and saves it, and the queue
// gives the run loop one pass after it. --rounds runs of --count new files each
// (a fresh folder per round); prints every round and the median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/BPUtils.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/RunLoop.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaEngineAddItemOperation.h"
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

} // namespace

int main(int argc, char** argv) {
    ns::markMainThread();
    if (!ns::Container::setUpFromArguments(argc, argv)) return 1;
    int count = 2000, rounds = 5;
    std::string samples;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--samples") == 0) samples = argv[i + 1];
    }
    std::vector<fs::path> sources;
    if (!samples.empty())
        for (auto& e : fs::directory_iterator(samples)) sources.push_back(e.path());
    if (sources.empty()) {
        std::fprintf(stderr, "usage: %s --container DIR --samples FOLDER [--count N] [--rounds N]\n", argv[0]);
        return 2;
    }
    std::sort(sources.begin(), sources.end());
    auto window = ns::make<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(ns::make<ui::ViewController>());
    window->makeKeyAndVisible();
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto product = ns::make<ZQAppEngineNuvalk>();
    engine->setSupportedAudioExtensions(product->supportedAudioExtensions());
    engine->setSupportedVideoExtensions(product->supportedVideoExtensions());
    engine->setSupportedOtherExtensions(product->supportedOtherExtensions());
    auto& loop = ns::RunLoop::main();
    std::string docs = BPUtils::documentsFolder();

    std::size_t videosBefore = engine->videoItems().size();
    std::vector<double> rates;
    for (int r = 0; r < rounds; ++r) {
        fs::path dir = fs::path(docs) / ("Round " + std::to_string(r + 1));
        fs::create_directories(dir);
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const fs::path& from = sources[std::size_t(i) % sources.size()];
            fs::path p = dir / ("Clip " + std::to_string(i) + from.extension().string());
            fs::copy_file(from, p);
            paths.push_back(p.string());
        }
        std::size_t before = engine->items().size();
        for (auto& p : paths) {
            auto op = ns::make<ZeltoMediaEngineAddItemOperation>(engine);
            op->setPath(p);
            engine->addMainQueueOperation(op);
        }
        double start = now();
        engine->startMainQueueRun();
        while (engine->isScanning() || !engine->mainThreadQueue().empty())
            loop.runInMode(ns::DefaultRunLoopMode, 0.01, true);
        double seconds = now() - start;
        std::size_t added = engine->items().size() - before;
        if (added != std::size_t(count)) {
            std::fprintf(stderr, "library-operations: %zu of %d files added\n", added, count);
            return 1;
        }
        double rate = count / seconds;
        rates.push_back(rate);
        std::printf("round %d: %d files added and saved in %.3f s (%.0f operations/s)\n", r + 1, count, seconds, rate);
    }
    std::sort(rates.begin(), rates.end());
    double median = rates.size() % 2 ? rates[rates.size() / 2]
                                     : (rates[rates.size() / 2 - 1] + rates[rates.size() / 2]) / 2;
    std::printf("%zu of the added items are videos\n", engine->videoItems().size() - videosBefore);
    std::printf("library-operations: %.0f operations/s\n", median);
    return 0;
}
