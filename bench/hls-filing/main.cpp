// Downloads an HLS copy through the download queue into a fresh container, then
// times either its filing (until the segments are in place and the playlist is
// in the library) or, after leaving the layout an interrupted filing leaves,
// the replay at launch. Prints "<seconds> <segments>":
//   bench_hls_filing file|replay CONTAINER_BASE URL
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "downloads/logic/BPDownload.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/BPM3U8Download.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "shell/ZQTabBarController+Filing.h"

using Filing = ZQTabBarControllerFiling;
using Clock = std::chrono::steady_clock;

namespace {

bool hasMoveList() {
    for (const auto& n : ns::FileManager::defaultManager().contentsOfDirectoryAtPath(Filing::moveListFolder()))
        if (n.size() > 8 && n.compare(n.size() - 8, 8, ".restore") == 0) return true;
    return false;
}

// As a kill right after the list was written leaves it: playlist, folder, list.
bool leaveInterruptedFiling(const ns::Ref<BPM3U8Download>& d, const std::string& playlist) {
    std::string folder = BPUtils::documentsFolder() + "/clip";
    auto& fm = ns::FileManager::defaultManager();
    if (!d->m3u8Content() || !ns::DataIO::writeText(playlist, *d->m3u8Content(), true)) return false;
    if (!fm.createDirectoryAtPath(folder, true)) return false;
    ns::Value list = ns::Value::array();
    for (const auto& part : d->downloads()) {
        ns::Value entry = ns::Value::dict();
        entry["from"] = BPUtils::relativePathFromAbsolutePath(part["tmpFilePath"].asString());
        entry["to"] = BPUtils::relativePathFromAbsolutePath(folder + "/" + BPDownload::safeFileName(part["fileName"].asString()));
        list.push(std::move(entry));
    }
    fm.createDirectoryAtPath(Filing::moveListFolder(), true);
    return ns::PropertyList::writeFile(list, Filing::moveListFolder() + "/downloads_crash.restore",
                                       ns::PropertyList::Format::XML);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[1]) != "file" && std::string(argv[1]) != "replay")) {
        std::fprintf(stderr, "usage: %s file|replay CONTAINER_BASE URL\n", argv[0]);
        return 2;
    }
    bool replay = std::string(argv[1]) == "replay";
    ns::markMainThread();
    if (!ns::Container::setUp(argv[2])) return 1;
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->setSupportedVideoExtensions({"mp4", "m3u8", "ts"});
    MDSettings::instance()->setAutoRenameOnDownload(0);

    bool done = false, failed = false;
    Clock::time_point start;
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, ns::Value(), [&](const ns::Notification& n) {
        done = true;
        if (replay) return;
        start = Clock::now();
        Filing::finishedSingleDownload(n);
    });
    center.addObserver(DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD, ns::Value(), [&](const ns::Notification&) {
        failed = done = true;
    });
    auto manager = BPDownloadManager::instance();
    manager->setClearFinishedDownloads(0);
    auto d = ns::cast<BPM3U8Download>(manager->queueDownload(argv[3], "clip.m3u8", BPUtils::documentsFolder()));
    if (!d) return 1;
    auto& loop = ns::RunLoop::main();
    while (!done) loop.runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(1));
    if (failed) {
        std::fprintf(stderr, "the download failed\n");
        return 1;
    }
    std::string playlist = BPUtils::documentsFolder() + "/clip.m3u8";
    std::size_t segments = d->downloads().size();
    if (replay) {
        if (!leaveInterruptedFiling(d, playlist)) return 1;
        start = Clock::now();
        Filing::processForgottenFiles(nullptr);
    } else {
        // Looked at every 10 ms, not after each event, and the listing first: the
        // list goes right after the playlist is registered, so the library fetch
        // runs once at the end, not 100 times a second on the filing's thread.
        while (hasMoveList() || !engine->itemForPath(playlist))
            loop.runInMode(ns::DefaultRunLoopMode, 0.01, false);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!engine->itemForPath(playlist) || hasMoveList()) {
        std::fprintf(stderr, "the filing did not complete\n");
        return 1;
    }
    std::size_t inPlace = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(BPUtils::documentsFolder() + "/clip").size();
    if (inPlace != segments) {
        std::fprintf(stderr, "%zu of %zu segments in place\n", inPlace, segments);
        return 1;
    }
    std::printf("%.6f %zu\n", seconds, segments);
    return 0;
}
