// Runs of queued library operations: each operation does a small piece of work
// in the library's context, and the queue gives the run loop one pass after it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/RunLoop.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaEngineBaseOperation.h"
#include "uikit/Screen.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"

namespace {

int gDone = 0;

// Inserts one folder row: about one item's worth of work in the context.
class InsertOperation : public ZeltoMediaEngineBaseOperation {
public:
    using ZeltoMediaEngineBaseOperation::ZeltoMediaEngineBaseOperation;

protected:
    void perform() override {
        if (auto ctx = engine()->managedObjectContext()) ctx->insertNewObject("ZeltoMediaFolder");
        ++gDone;
    }
};

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv) {
    ns::markMainThread();
    if (!ns::Container::setUpFromArguments(argc, argv)) return 1;
    int count = 5000, runs = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);

    auto window = ns::make<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(ns::make<ui::ViewController>());
    window->makeKeyAndVisible();
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto& loop = ns::RunLoop::main();

    double best = 0;
    for (int r = 0; r < runs; ++r) {
        gDone = 0;
        for (int i = 0; i < count; ++i) engine->addMainQueueOperation(ns::make<InsertOperation>(engine));
        double start = now();
        engine->startMainQueueRun();
        while (engine->isScanning() || !engine->mainThreadQueue().empty())
            loop.runInMode(ns::DefaultRunLoopMode, 0.01, true);
        double seconds = now() - start;
        if (gDone != count) {
            std::fprintf(stderr, "library-operations: %d of %d operations ran\n", gDone, count);
            return 1;
        }
        double rate = count / seconds;
        std::printf("run %d: %d operations in %.3f s (%.0f operations/s)\n", r + 1, count, seconds, rate);
        if (rate > best) best = rate;
    }
    std::printf("library-operations: %.0f operations/s\n", best);
    return 0;
}
