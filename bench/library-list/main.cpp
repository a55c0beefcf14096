// The songs list over --count library items: the time from a keystroke in the
// search field to the filtered list on the screen (the list filtered, its
// letter sections rebuilt and the table laid out), for each keystroke of a
// search typed, then deleted again. Prints the first keystroke (the whole list
// to its first filter), the keystrokes' median and slowest.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/BPUtils.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/RunLoop.h"
#include "libraryui/ZeltoMediaItemsViewController.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace T = ui::testing;

namespace {

// Seconds on a clock that never steps back; only the difference of two readings means anything.
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The titles index this table modulo 26, its length; a change to the number of words must be made
// there too.
const char* kWords[] = {"amber", "blue", "cedar", "dawn", "ember", "frost", "gold", "harbor", "iris", "jade",
                        "kite", "lunar", "maple", "night", "ocean", "pearl", "quiet", "river", "stone", "tide",
                        "umber", "velvet", "willow", "xenon", "yellow", "zephyr"};

// The first three fields of /proc/loadavg are the averages over 1, 5 and 15 minutes. The newline
// added here ends the "load:" line.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c + "\n";
}

} // namespace

int main(int argc, char** argv) {
    ns::markMainThread();
    if (!ns::Container::setUpFromArguments(argc, argv)) return 1;
    int count = 10000;
    std::string search = "er 12";
    // Stopping one short of argc keeps argv[i + 1] a real argument; a flag in last place, without
    // a value, is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--search") == 0) search = argv[i + 1];
    }
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto ctx = engine->managedObjectContext();
    std::string docs = BPUtils::documentsFolder();
    double made = now();
    // One update bracket over the whole batch: a single save at its end.
    engine->beginUpdateItem();
    for (int i = 0; i < count; ++i) {
        // 7 shares no factor with 26, so the first word runs through the whole table every 26
        // items, while the second moves on once per 26. Item 1 is "harbor amber 1" and item 30
        // "cedar blue 30"; the number keeps titles distinct.
        std::string title = std::string(kWords[(i * 7) % 26]) + " " + kWords[(i / 26) % 26] + " " + std::to_string(i);
        // A hundred paths to a folder: item 1234 gets Music/12/1234.mp3.
        ZeltoMediaItem::createForPath(ctx, docs + "/Music/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".mp3",
                                      ZeltoMediaItem::kAudio, [&](ZeltoMediaItem& item) { item.setSafeTitle(title); },
                                      false);
    }
    engine->endUpdateItem();
    engine->save();
    std::printf("%d items made in %.1f s\n", count, now() - made);

    auto screen = ns::make<ZeltoMediaItemsViewController>();
    auto tabs = ns::make<ui::TabBarController>();
    tabs->setViewControllers({ns::make<ui::NavigationController>(screen)});
    double opened = now();
    auto window = T::showWindow(tabs);
    T::settle();
    std::printf("list of %zu songs shown in %.0f ms\n", screen->allItems().size(), (now() - opened) * 1000);
    // The list must hold exactly --count songs, or the figures would describe a list of another
    // length.
    if (screen->allItems().size() != std::size_t(count)) {
        std::fprintf(stderr, "library-list: %zu of %d items listed\n", screen->allItems().size(), count);
        return 1;
    }
    // The scroll and the tap on the field are done before the first stroke, so neither is part of
    // a measured time.
    screen->tableView()->setContentOffset({0, 0});
    T::settle();
    if (!T::tap(screen->searchBar()->searchField())) {
        std::fprintf(stderr, "library-list: the search field cannot be tapped\n");
        return 1;
    }
    std::vector<double> times;
    // The time covers the key and the settling after it, in milliseconds, appended in the order
    // typed.
    auto stroke = [&](const std::function<void()>& key) {
        double start = now();
        key();
        T::settle();
        times.push_back((now() - start) * 1000);
    };
    // One stroke per character: the default "er 12" gives five here and five more from the
    // deletions below, ten times in all.
    for (char c : search) stroke([c] { T::type(std::string(1, c)); });
    // Read between typing and deleting, while the whole search text is still in the field.
    std::size_t shown = screen->visibleItems().size();
    for (std::size_t i = 0; i < search.size(); ++i) stroke([] { T::deleteBackward(); });
    std::printf("keystrokes (ms):");
    for (double t : times) std::printf(" %.1f", t);
    std::printf("\n");
    // Taken before the sort, which loses the order of the strokes.
    double first = times.front();
    std::sort(times.begin(), times.end());
    // With an even number of times this is the upper of the two middle ones: index 5 of ten.
    double median = times[times.size() / 2], slowest = times.back();
    std::printf("load: %s", loadAverage().c_str());
    std::printf("%d items, search \"%s\" (%zu shown at its end): first keystroke (the whole list to its first "
                "filter) %.1f ms, keystroke to list median %.1f ms, slowest %.1f ms\n",
                count, search.c_str(), shown, first, median, slowest);
    std::printf("MEDIAN %.1f\n", median);
    return 0;
}
