// The folder monitor: one inotify queue on the main run loop watching every
// media folder. A change directly inside a folder requests an update once the
// folder has been quiet for a few seconds, so a file being written is read when
// it is whole.
#include "medialibrary/ZeltoMediaEngine.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "foundation/Assert.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/RunLoop.h"
#include "foundation/Strings.h"

namespace {

// Entries added, removed or renamed, a file written to or closed after writing,
// and the folder itself going away. The library only ever reads media files, so
// its own reading asks for no update; a copy under way keeps the folder from
// being quiet until its last write and close.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                         IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isBelow(const std::string& path, const std::string& folder) {
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    return folder.back() == '/' || path[folder.size()] == '/';
}

} // namespace

void ZeltoMediaEngine::setEnableLiveSyncUpdate(bool on) {
    if (on == enableLiveSyncUpdate_) return;
    enableLiveSyncUpdate_ = on;
    if (!isInitialized_) return;
    if (on && !someFileOperationIsInProgress()) setupFileMonitor();
    else if (!on) shutdownFileMonitor();
}

std::vector<std::string> ZeltoMediaEngine::monitoredPaths() const {
    std::vector<std::string> out;
    for (auto& [path, watch] : monitoredPaths_) out.push_back(path);
    return out;
}

std::optional<ns::Date> ZeltoMediaEngine::fileChangeReportDate(const std::string& path) const {
    auto it = pendingReports_.find(path);
    if (it == pendingReports_.end() || !it->second || !it->second->isValid()) return std::nullopt;
    return it->second->fireDate();
}

void ZeltoMediaEngine::setupFileMonitor() {
    ns::assertMainThread();
    if (!enableLiveSyncUpdate_) return;
    shutdownFileMonitor();
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        ns::log("ZeltoMediaEngine: no change queue for the media folders: {}", std::strerror(errno));
        return;
    }
    for (const std::string& path : mediaFolders()) {
        int watch = inotify_add_watch(fd, path.c_str(), kWatchedEvents);
        if (watch < 0) {
            ns::log("ZeltoMediaEngine: {} cannot be watched: {}", path, std::strerror(errno));
            continue;
        }
        monitoredPaths_[path] = watch;
    }
    if (monitoredPaths_.empty()) {
        ::close(fd);
        return;
    }
    monitorFd_ = fd;
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    monitorSource_ = ns::RunLoop::main().addFd(fd, ns::RunLoop::Readable, [weak](std::uint32_t) {
        if (auto e = weak.lock()) e->handleMonitorEvents();
    });
    pathUpdatesInLieu_.clear();
}

void ZeltoMediaEngine::handleMonitorEvents() {
    if (monitorFd_ < 0) return;
    alignas(inotify_event) char buffer[16 * 1024];
    // Folders in the order their first change came, each reported once per pass.
    std::vector<std::string> changed;
    std::set<std::string> gone;
    for (;;) {
        ssize_t n = ::read(monitorFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            auto it = std::find_if(monitoredPaths_.begin(), monitoredPaths_.end(),
                                   [&](const auto& entry) { return entry.second == event->wd; });
            if (it == monitoredPaths_.end()) continue;
            if (std::find(changed.begin(), changed.end(), it->first) == changed.end()) changed.push_back(it->first);
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) gone.insert(it->first);
        }
    }
    for (const std::string& path : changed) {
        if (!monitoredPaths_.count(path)) continue;
        fileChanged(path);
        bool dir = false;
        if (gone.count(path) || !ns::FileManager::defaultManager().fileExistsAtPath(path, &dir) || !dir)
            stopMonitoredFolder(path, gone.count(path) > 0);
    }
}

void ZeltoMediaEngine::stopMonitoredFolder(const std::string& path, bool watchGone) {
    auto it = monitoredPaths_.find(path);
    if (it == monitoredPaths_.end()) return;
    if (!watchGone && monitorFd_ >= 0) inotify_rm_watch(monitorFd_, it->second);
    monitoredPaths_.erase(it);
    // The queue goes with its last watch.
    if (monitoredPaths_.empty() && monitorFd_ >= 0) {
        if (monitorSource_) ns::RunLoop::main().removeFd(monitorSource_);
        ::close(monitorFd_);
        monitorSource_ = 0;
        monitorFd_ = -1;
    }
}

void ZeltoMediaEngine::shutdownFileMonitor() {
    if (monitorSource_) ns::RunLoop::main().removeFd(monitorSource_);
    if (monitorFd_ >= 0) ::close(monitorFd_);
    monitorSource_ = 0;
    monitorFd_ = -1;
    monitoredPaths_.clear();
    for (auto& [path, timer] : pendingReports_)
        if (timer) timer->invalidate();
    pendingReports_.clear();
    pathUpdatesInLieu_.clear();
}

void ZeltoMediaEngine::fileChanged(const std::string& path) {
    ns::assertMainThread();
    for (auto& waiting : pathUpdatesInLieu_)
        if (isBelow(path, waiting)) return;
    // A report for a folder above covers the folders below it.
    for (auto it = pathUpdatesInLieu_.begin(); it != pathUpdatesInLieu_.end();) {
        if (isBelow(*it, path) || *it == path) {
            if (auto timer = pendingReports_.find(*it); timer != pendingReports_.end()) {
                if (timer->second) timer->second->invalidate();
                pendingReports_.erase(timer);
            }
            it = pathUpdatesInLieu_.erase(it);
        } else {
            ++it;
        }
    }
    pathUpdatesInLieu_.push_back(path);
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    pendingReports_[path] = ns::Timer::scheduledTimer(kFileChangeReportDelay, false, [weak, path](ns::Timer&) {
        if (auto e = weak.lock()) e->tellDelegateFileChanged(path);
    });
}

void ZeltoMediaEngine::tellDelegateFileChanged(const std::string& path) {
    ns::assertMainThread();
    pendingReports_.erase(path);
    pathUpdatesInLieu_.erase(std::remove(pathUpdatesInLieu_.begin(), pathUpdatesInLieu_.end(), path),
                             pathUpdatesInLieu_.end());
    if (subFoldersToSkip_.count(ns::strings::lastPathComponent(path))) return;
    // One update for what changed: a request already scheduled starts over.
    updateLibrary();
}
