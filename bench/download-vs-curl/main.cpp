// Downloads one URL through the download queue into a fresh container and
// prints the seconds it took, the bytes and the temp file:
//   bench_download_vs_curl CONTAINER_BASE URL NAME   (also bench_hls_vs_ffmpeg, with a name ending .m3u8)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/BPMultipleDownload.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/Notification.h"
#include "foundation/RunLoop.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CONTAINER_BASE URL NAME\n", argv[0]);
        return 2;
    }
    ns::markMainThread();
    if (!ns::Container::setUp(argv[1])) return 1;
    bool done = false, failed = false;
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, ns::Value(), [&](const ns::Notification&) { done = true; });
    center.addObserver(DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD, ns::Value(), [&](const ns::Notification& n) {
        std::fprintf(stderr, "failed: %s\n", n.userInfo["ERROR"].isObject() ? n.userInfo["ERROR"].asObject()->description().c_str() : "");
        failed = done = true;
    });
    auto start = std::chrono::steady_clock::now();
    auto manager = BPDownloadManager::instance();
    manager->setClearFinishedDownloads(0);
    auto download = manager->queueDownload(argv[2], argv[3]);
    auto& loop = ns::RunLoop::main();
    while (!done) loop.runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(1));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) return 1;
    long long bytes = 0;
    if (auto multi = ns::cast<BPMultipleDownload>(download)) {
        // One stat per part: the count costs the process as little as the peers' nothing.
        for (const auto& part : multi->downloads()) {
            struct stat st {};
            if (::stat(part["tmpFilePath"].asString().c_str(), &st) == 0) bytes += st.st_size;
        }
        std::printf("%.6f %lld %zu\n", seconds, bytes, multi->downloads().size());
    } else {
        std::printf("%.6f %lld %s\n", seconds, (long long)download->downloadedSize(), download->tmpFilePath().c_str());
    }
    return 0;
}
