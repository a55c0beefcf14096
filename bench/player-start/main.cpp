// Times the player from play to the first decoded picture, through the libvlc
// player and the movie player, then runs start/stop cycles through the player
// controller and counts the threads and run-loop timers left afterwards.
//   bench_player_start CONTAINER_BASE VIDEO.mkv VIDEO.mp4 [CYCLES]
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/RunLoop.h"
#include "media/MoviePlayerController.h"
#include "media/VLCPlayer.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "player/lowlevel/ZeltoMediaLowMMPlayer.h"
#include "player/lowlevel/ZeltoMediaLowVLCPlayer.h"

using Clock = std::chrono::steady_clock;

namespace {

int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

template <class F> bool spinUntil(F cond, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (Clock::now() > end) return false;
        ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0.001, true);
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CONTAINER_BASE VIDEO.mkv VIDEO.mp4 [CYCLES]\n", argv[0]);
        return 2;
    }
    ns::markMainThread();
    av::VLCPlayer::setUseDummyOutputs(true);
    if (!ns::Container::setUp(argv[1])) return 1;
    int cycles = argc > 4 ? std::atoi(argv[4]) : 100;
    std::string docs = ns::Container::documentsDirectory();
    std::vector<std::string> files;
    for (int i = 2; i <= 3; ++i) {
        std::string dst = ns::strings::appendingPathComponent(docs, ns::strings::lastPathComponent(argv[i]));
        ns::FileManager::defaultManager().copyItemAtPath(argv[i], dst);
        files.push_back(dst);
    }

    // Play to the first decoded picture, ten times per player.
    for (int kind = 0; kind < 2; ++kind) {
        std::vector<double> ms;
        for (int round = 0; round < 10; ++round) {
            auto url = ns::URL::fileURLWithPath(files[kind]);
            auto start = Clock::now();
            ns::Ref<av::VLCPlayer> vlc;
            ns::Ref<ZeltoMediaLowPlayer> p;
            if (kind == 0) {
                auto v = ZeltoMediaLowVLCPlayer::create(url);
                vlc = v ? v->vlcPlayer() : nullptr;
                p = v;
            } else {
                auto m = ZeltoMediaLowMMPlayer::create(url);
                vlc = m ? m->moviePlayer()->vlcPlayer() : nullptr;
                p = m;
            }
            if (!p || !p->play()) return 1;
            if (!spinUntil([&] { return vlc->decodedFrames() > 0; }, 10)) {
                std::fprintf(stderr, "no picture within 10 s\n");
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            p->stop();
        }
        std::printf("%s: play to first picture, median of 10: %.1f ms\n", kind == 0 ? "libvlc player" : "movie player",
                    median(ms));
    }

    // Start/stop cycles through the controller, alternating the two players.
    auto engine = ZeltoMediaEngine::sharedEngine();
    std::vector<ns::Ref<ZeltoMediaItem>> items;
    for (auto& f : files) items.push_back(ZeltoMediaItem::createForPath(engine->managedObjectContext(), f, ZeltoMediaItem::kVideo));
    auto controller = ZeltoMediaPlayerController::sharedController();
    controller->setItems(items);
    spinUntil([] { return false; }, 0.3);
    int threadsBefore = threadCount();
    std::size_t timersBefore = ns::RunLoop::main().timerCount();
    auto start = Clock::now();
    for (int i = 0; i < cycles; ++i) {
        controller->setCurrentItemIndex(static_cast<unsigned>(i % 2));
        if (!controller->play()) return 1;
        auto p = controller->lowLevelPlayer();
        spinUntil([&] { return p->isPlaying(); }, 10);
        controller->stop();
    }
    double perCycle = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / cycles;
    // What libvlc ends on its own threads has a moment to go.
    spinUntil([&] { return threadCount() <= threadsBefore; }, 3);
    controller->waitForBackgroundWrites();
    spinUntil([] { return false; }, 0.2);
    int threadsLeft = threadCount() - threadsBefore;
    long timersLeft = static_cast<long>(ns::RunLoop::main().timerCount()) - static_cast<long>(timersBefore);
    std::printf("%d start/stop cycles: %.1f ms per cycle; threads left %d; timers left %ld\n", cycles, perCycle,
                threadsLeft, timersLeft);
    std::printf("THREADS_LEFT=%d TIMERS_LEFT=%ld\n", threadsLeft, timersLeft);
    return 0;
}
