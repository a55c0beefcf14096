// Plays an audio file through the equaliser player in real time (null sink, a
// boosting preset) while other threads load every core, and records the render
// time of each slice and the render calls that found the reader behind.
//   bench_eq_render FILE.mp3 [LOAD_THREADS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "media/AudioOutput.h"
#include "player/lowlevel/ZeltoMediaLowEQAudioPlayer.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Ends : ZeltoMediaLowPlayerDelegate {
    bool ended = false;
    void player(ZeltoMediaLowPlayer&, bool) override { ended = true; }
};

// Preallocated: the observer runs on the output thread and must not allocate.
struct Times {
    std::vector<std::uint64_t> ns = std::vector<std::uint64_t>(1 << 16);
    std::atomic<std::size_t> n{0};
};

void record(void* context, std::uint64_t nanos) {
    auto* t = static_cast<Times*>(context);
    std::size_t i = t->n.fetch_add(1);
    if (i < t->ns.size()) t->ns[i] = nanos;
}

double percentile(std::vector<std::uint64_t> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))]) / 1000.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [LOAD_THREADS]\n", argv[0]);
        return 2;
    }
    ns::markMainThread();
    unsigned loadThreads = argc > 2 ? unsigned(std::atoi(argv[2])) : std::thread::hardware_concurrency();
    av::AudioOutput::setFactory([] { return std::make_unique<av::NullAudioOutput>(); });

    auto player = ZeltoMediaLowEQAudioPlayer::create(ns::URL::fileURLWithPath(argv[1]));
    if (!player) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    auto names = player->equalizerPresets();
    auto rock = std::find(names.begin(), names.end(), "Rock");
    player->setCurrentEqualizerPresetAtIndex(unsigned(rock - names.begin()));
    Times times;
    player->graph()->setRenderObserver(&record, &times);
    Ends ends;
    player->setDelegate(&ends);

    // Load: busy threads on every core, each also touching a few megabytes.
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < loadThreads; ++i)
        load.emplace_back([&stop] {
            std::vector<std::uint8_t> junk(4 << 20);
            std::size_t k = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                junk[k % junk.size()] += std::uint8_t(k);
                k += 4099;
            }
        });

    auto start = Clock::now();
    if (!player->play()) return 1;
    while (!ends.ended && Clock::now() - start < std::chrono::seconds(120))
        ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0.01, true);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (auto& t : load) t.join();

    std::size_t n = std::min(times.n.load(), times.ns.size());
    std::vector<std::uint64_t> v(times.ns.begin(), times.ns.begin() + long(n));
    std::printf("load threads: %u, played %.1f s in %.1f s, %zu slices of %u frames\n", loadThreads,
                player->duration(), seconds, n, player->graph() ? player->graph()->framesPerSlice() : 0);
    std::printf("render time per slice: p50 %.1f us, p99 %.1f us, max %.1f us\n", percentile(v, 0.5),
                percentile(v, 0.99), percentile(v, 1.0));
    std::printf("underruns: %llu\n", (unsigned long long)(player->ring() ? player->ring()->underruns() : 0));
    std::printf("eq-render: %.1f us\n", percentile(v, 0.99));
    return 0;
}
