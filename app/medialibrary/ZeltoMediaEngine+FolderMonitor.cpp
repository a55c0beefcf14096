// The folder monitor: an inotify queue per media folder on the main run loop. A
// change directly inside a folder requests an update once the folder has been
// quiet for a few seconds, so a file being written is read when it is whole.
#include "medialibrary/ZeltoMediaEngine.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/Assert.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/RunLoop.h"
#include "foundation/Strings.h"

namespace {

// Entries added, removed or renamed, and the folder itself going away: the
// folder's own changes. Writes into its files are left out, since the library's
// own reading of a file opens it for writing and would ask for update after update.
constexpr std::uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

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
    for (auto& [path, folder] : monitoredPaths_) out.push_back(path);
    return out;
}

void ZeltoMediaEngine::setupFileMonitor() {
    ns::assertMainThread();
    if (!enableLiveSyncUpdate_) return;
    shutdownFileMonitor();
    ns::Weak<ZeltoMediaEngine> weak = self<ZeltoMediaEngine>();
    for (const std::string& path : mediaFolders()) {
        int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            ns::log("ZeltoMediaEngine: no change queue for {}: {}", path, std::strerror(errno));
            continue;
        }
        if (inotify_add_watch(fd, path.c_str(), kWatchedEvents) < 0) {
            ns::log("ZeltoMediaEngine: {} cannot be watched: {}", path, std::strerror(errno));
            ::close(fd);
            continue;
        }
        MonitoredFolder folder;
        folder.fd = fd;
        folder.source = ns::RunLoop::main().addFd(fd, ns::RunLoop::Readable, [weak, path](std::uint32_t) {
            if (auto e = weak.lock()) e->handleMonitorEvent(path);
        });
        monitoredPaths_[path] = folder;
    }
    pathUpdatesInLieu_.clear();
}

void ZeltoMediaEngine::handleMonitorEvent(const std::string& path) {
    auto it = monitoredPaths_.find(path);
    if (it == monitoredPaths_.end()) return;
    alignas(inotify_event) char buffer[16 * 1024];
    bool folderGone = false;
    for (;;) {
        ssize_t n = ::read(it->second.fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) folderGone = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    fileChanged(path);
    bool dir = false;
    if (folderGone || !ns::FileManager::defaultManager().fileExistsAtPath(path, &dir) || !dir) stopMonitoredFolder(path);
}

void ZeltoMediaEngine::stopMonitoredFolder(const std::string& path) {
    auto it = monitoredPaths_.find(path);
    if (it == monitoredPaths_.end()) return;
    if (it->second.source) ns::RunLoop::main().removeFd(it->second.source);
    if (it->second.fd >= 0) ::close(it->second.fd);
    monitoredPaths_.erase(it);
}

void ZeltoMediaEngine::shutdownFileMonitor() {
    while (!monitoredPaths_.empty()) stopMonitoredFolder(monitoredPaths_.begin()->first);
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
