// The Files tab's folder screen over a tree the library indexed: --files small
// text files in one folder ("Big") and --search more spread over folders of 100
// below "Deep". Measures rebuilding, sorting and sectioning the big folder's
// listing (five rounds of the eight orders), and a search over every folder
// below the root typed into the search field. Prints each figure and a last line "RESULT <ms>" with the
// median rebuild of the big folder.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/BPUtils.h"
#include "files/MDFolderViewController.h"
#include "files/ZQFileManagerNavigationControllerForTabBar.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/Notification.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "uikit/Screen.h"
#include "uikit/SearchBar.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace fs = std::filesystem;
namespace T = ui::testing;

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void runToEnd(const ns::Ref<ZeltoMediaEngine>& engine) {
    auto& loop = ns::RunLoop::main();
    while (engine->isScanning() || !engine->mainThreadQueue().empty()) loop.runInMode(ns::DefaultRunLoopMode, 0.01, true);
}

void settle() {
    auto& loop = ns::RunLoop::main();
    for (int i = 0; i < 20; ++i) loop.runInMode(ns::DefaultRunLoopMode, 0, true);
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c + "\n";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Names that spread over the letters, digits and other first characters.
std::string nameFor(int i) {
    static const char* stems[] = {"alpha", "Beta", "cello", "Delta", "echo", "4track", "_mix", "zeta", "\u00e9t\u00e9"};
    return std::string(stems[i % 9]) + " " + std::to_string(i) + (i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".pdf" : ".doc");
}

} // namespace

int main(int argc, char** argv) {
    ns::markMainThread();
    if (!ns::Container::setUpFromArguments(argc, argv)) return 1;
    int files = 10000, search = 50000, rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--search") == 0) search = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    std::string docs = BPUtils::documentsFolder();
    fs::create_directories(fs::path(docs) / "Big");
    for (int i = 0; i < files; ++i) std::ofstream(fs::path(docs) / "Big" / nameFor(i)) << i;
    for (int i = 0; i < search; ++i) {
        fs::path dir = fs::path(docs) / "Deep" / ("Part " + std::to_string(i / 1000)) / ("Box " + std::to_string(i / 100));
        if (i % 100 == 0) fs::create_directories(dir);
        std::ofstream(dir / nameFor(i)) << i;
    }

    auto window = ns::make<ui::Window>(ui::Screen::mainScreen()->bounds());
    auto nav = ZQFileManagerNavigationControllerForTabBar::makeFilesTab();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto engine = ZeltoMediaEngine::sharedEngine();
    double start = now();
    engine->updateLibraryIfNeeded();
    runToEnd(engine);
    std::printf("indexed %zu files in %.1f s\n", engine->items().size(), now() - start);

    auto big = ZeltoMediaFolder::folderForPath(docs + "/Big");
    NS_ASSERT(big);
    auto screen = ns::make<MDFolderViewController>();
    screen->setCurrentFolder(big);
    nav->pushViewController(screen, false);
    settle();

    std::vector<double> rebuild, sorts, sections;
    for (int r = 0; r < rounds; ++r) {
        ns::UserDefaults::standardUserDefaults()->setInteger(0, FILEMANAGER_SORTTYPE);
        ns::NotificationCenter::defaultCenter().post(FILEMANAGER_SORTTYPE_CHANGED);
        double t0 = now();
        screen->reloadItems();
        double t1 = now();
        rebuild.push_back((t1 - t0) * 1000);
        if (screen->filteredItems().size() != std::size_t(files) || !screen->isSectioned()) {
            std::fprintf(stderr, "files-list: %zu rows, sectioned %d\n", screen->filteredItems().size(),
                         screen->isSectioned());
            return 1;
        }
        // Each order in turn, through the notification every screen follows.
        double t2 = now();
        for (int type = 1; type < 8; ++type) {
            ns::UserDefaults::standardUserDefaults()->setInteger(type, FILEMANAGER_SORTTYPE);
            ns::NotificationCenter::defaultCenter().post(FILEMANAGER_SORTTYPE_CHANGED);
        }
        sorts.push_back((now() - t2) * 1000 / 7);
        ns::UserDefaults::standardUserDefaults()->setInteger(1, FILEMANAGER_SORTTYPE);
        double t3 = now();
        ns::NotificationCenter::defaultCenter().post(FILEMANAGER_SORTTYPE_CHANGED);
        sections.push_back((now() - t3) * 1000);
        std::printf("round %d: rebuild %.1f ms, one re-sort %.1f ms, re-sort with sections %.1f ms\n", r + 1,
                    rebuild.back(), sorts.back(), sections.back());
    }

    nav->popToRootViewControllerAnimated(false);
    settle();
    auto root = ns::cast<MDFolderViewController>(nav->topViewController());
    NS_ASSERT(root);
    // A search as a person makes it: the field tapped (the listing of every file
    // below the root is built), then "cello 1" typed key by key and deleted again.
    // The first search is the tap and the first key together.
    std::vector<double> searches, keys;
    std::size_t found = 0;
    const std::string typed = "cello 1";
    for (int r = 0; r < rounds; ++r) {
        // The search bar sits above the first row, scrolled out of sight at first.
        root->tableView()->setContentOffset({0, -root->tableView()->contentInset().top});
        T::settle();
        double t0 = now();
        if (!T::tap(root->searchBar()->searchField())) {
            std::fprintf(stderr, "files-list: the search field cannot be tapped\n");
            return 1;
        }
        for (std::size_t k = 0; k < typed.size(); ++k) {
            double k0 = now();
            T::type(typed.substr(k, 1));
            if (k == 0) searches.push_back((now() - t0) * 1000);
            else keys.push_back((now() - k0) * 1000);
        }
        found = root->filteredItems().size();
        for (std::size_t k = 0; k < typed.size(); ++k) {
            double k0 = now();
            T::deleteBackward();
            keys.push_back((now() - k0) * 1000);
        }
        root->searchBar()->resignFirstResponder();
        T::settle();
    }
    std::printf("load: %s", loadAverage().c_str());
    // The first round is the first search over this library; later rounds search it again unchanged.
    std::printf("search below the root over %d + %d files, \"%s\" typed (%zu results): first search (tap and first "
                "key) %.1f ms (median), slowest %.1f ms, the very first %.1f ms; each further key %.1f ms (median)\n",
                files, search, typed.c_str(), found, median(searches),
                *std::max_element(searches.begin(), searches.end()), searches.front(), median(keys));
    std::printf("%d-file folder: rebuild %.1f ms, re-sort %.1f ms, re-sort with sections %.1f ms (medians)\n",
                files, median(rebuild), median(sorts), median(sections));
    std::printf("RESULT %.1f %.1f\n", median(rebuild), median(searches));
    return 0;
}
