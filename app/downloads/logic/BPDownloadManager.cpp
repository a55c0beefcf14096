#include "downloads/logic/BPDownloadManager.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "downloads/logic/BPDownloadServices.h"
#include "downloads/logic/BPM3U8Download.h"
#include "downloads/logic/BPMultipleDownload.h"
#include "foundation/ASCII.h"
#include "foundation/Assert.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"

namespace {
using Guard = std::lock_guard<ns::RecursiveLock>;

std::int32_t clampLimit(std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, 1, BPDownloadManager::kMaxSimultaneousCount));
}

// The destination folder of a new download, ending in a slash; Documents when none is given.
std::string saveFolder(const std::optional<std::string>& saveDirectory) {
    std::string folder = saveDirectory ? *saveDirectory : BPDownloadServices::shared()->documentsFolder();
    if (!ns::strings::hasSuffix(folder, "/")) folder += "/";
    return folder;
}
} // namespace

BPDownloadManager::BPDownloadManager() { loadSettings(); }

BPDownloadManager::~BPDownloadManager() {
    for (auto& d : downloads_) d->freeze();
}

ns::Ref<BPDownloadManager> BPDownloadManager::instance() { return ns::Singleton<BPDownloadManager>::get(); }

// --- settings ---

void BPDownloadManager::loadSettings() {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    ns::Value limit = defaults->objectForKey(SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT);
    if (limit.isNumber() || limit.isString()) simultaneousCount_ = std::int32_t(std::clamp<std::int64_t>(limit.asInt(5), INT32_MIN, INT32_MAX));
    ns::Value clear = defaults->objectForKey(SETINGS_DOWNLOADING_CLEARFINISHED);
    if (clear.isNumber() || clear.isString()) clearFinishedDownloads_ = std::int32_t(clear.asInt(1));
    simultaneousCount_ = clampLimit(simultaneousCount_);
}

void BPDownloadManager::saveSettings() {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setInteger(simultaneousCount_, SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT);
    defaults->setInteger(clearFinishedDownloads_, SETINGS_DOWNLOADING_CLEARFINISHED);
}

void BPDownloadManager::setSimultaneousCount(std::int32_t count) {
    simultaneousCount_ = clampLimit(count);
    saveSettings();
    checkQueueAndRun();
}

void BPDownloadManager::setClearFinishedDownloads(std::int32_t flag) {
    clearFinishedDownloads_ = flag;
    saveSettings();
}

// --- queueing ---

std::int64_t BPDownloadManager::nextQueueOrder() {
    Guard g(lock_);
    // Microseconds of the wall clock keep the order across launches; the counter
    // keeps it within one instant.
    auto now = std::int64_t(ns::Date::now().timeIntervalSince1970() * 1e6);
    lastQueueOrder_ = std::max(lastQueueOrder_ + 1, now);
    return lastQueueOrder_;
}

void BPDownloadManager::insertNew(const ns::Ref<BPDownload>& download) {
    {
        Guard g(lock_);
        downloads_.insert(downloads_.begin(), download);
        checkQueueAndRun();
    }
}

ns::Ref<BPDownload> BPDownloadManager::queueDownload(const std::string& url, const std::string& fileName,
                                                     const std::optional<std::string>& saveDirectory) {
    if (ns::ascii::lowercased(ns::strings::pathExtension(fileName)) == "m3u8") return queueM3U8Download(url, fileName, saveDirectory);
    std::string folder = saveFolder(saveDirectory);
    auto download = ns::make<BPDownload>();
    download->setQueueOrder(nextQueueOrder());
    download->initWithURL(url, fileName, folder);
    insertNew(download);
    return download;
}

ns::Ref<BPM3U8Download> BPDownloadManager::queueM3U8Download(const std::string& url, const std::string& fileName,
                                                             const std::optional<std::string>& saveDirectory) {
    std::string folder = saveFolder(saveDirectory);
    auto download = ns::make<BPM3U8Download>();
    download->setQueueOrder(nextQueueOrder());
    download->initWithM3U8URL(url, fileName, folder);
    insertNew(download);
    return download;
}

void BPDownloadManager::queueMultipleDownload(const std::vector<std::string>& urls,
                                              const std::vector<std::string>& fileNames,
                                              const std::string& saveDirectory, const std::string& saveFileName) {
    if (urls.empty() || urls.size() != fileNames.size()) {
        ns::log("BPDownloadManager: a multi-part download needs as many names as URLs");
        return;
    }
    std::string folder = saveFolder(saveDirectory);
    auto download = ns::make<BPMultipleDownload>();
    download->setQueueOrder(nextQueueOrder());
    download->initWithURLs(urls, fileNames, folder, saveFileName);
    insertNew(download);
}

// --- queries ---

std::vector<ns::Ref<BPDownload>> BPDownloadManager::downloads() const {
    Guard g(lock_);
    return downloads_;
}

int BPDownloadManager::count() const {
    Guard g(lock_);
    return int(downloads_.size());
}

int BPDownloadManager::activeCount() const {
    Guard g(lock_);
    return int(std::count_if(downloads_.begin(), downloads_.end(), [](auto& d) { return d->isActive(); }));
}

int BPDownloadManager::countWithStatus(BPDownloadStatus status) const {
    Guard g(lock_);
    return int(std::count_if(downloads_.begin(), downloads_.end(), [&](auto& d) { return d->status() == status; }));
}

int BPDownloadManager::waitCount() const { return countWithStatus(BPDownloadStatusWaiting); }
int BPDownloadManager::stoppedCount() const { return countWithStatus(BPDownloadStatusStopped); }
int BPDownloadManager::errorCount() const { return countWithStatus(BPDownloadStatusError); }
int BPDownloadManager::finishedCount() const { return countWithStatus(BPDownloadStatusFinished); }

ns::Ref<BPDownload> BPDownloadManager::downloadAtIndex(unsigned index) const {
    Guard g(lock_);
    NS_ASSERT(index < downloads_.size() && "index < [self.downloads count]");
    return downloads_[index];
}

bool BPDownloadManager::containsDownload(const BPDownload* download) const {
    Guard g(lock_);
    return std::any_of(downloads_.begin(), downloads_.end(), [&](auto& d) { return d.get() == download; });
}

// --- running ---

void BPDownloadManager::checkQueueAndRun() {
    {
        Guard g(lock_);
        unsigned active = unsigned(activeCount());
        unsigned limit = unsigned(simultaneousCount_);
        // Oldest first: from the end of the list. A start may change the list, so
        // every step looks at the list as it is now.
        for (int i = int(downloads_.size()) - 1; i >= 0; --i) {
            if (active >= limit) break;
            if (std::size_t(i) >= downloads_.size()) continue;
            auto d = downloads_[std::size_t(i)];
            if (d->status() == BPDownloadStatusWaiting) {
                ++active;
                d->start();
                // A start that fails at once runs the queue again from inside; what
                // that started counts here too.
                active = std::max(active, unsigned(activeCount()));
            }
        }
    }
    updateTabBarBadge();
}

void BPDownloadManager::updateTabBarBadge() {
    ns::NotificationCenter::defaultCenter().post(DOWNLOADMANAGER_UPDATE_UI_NOTIFICATION,
                                                 ns::Value(std::int32_t(activeCount())));
}

void BPDownloadManager::fileSizeDetected(const ns::Ref<BPDownload>& download) {
    ns::NotificationCenter::defaultCenter().post(DOWNLOADMANAGER_DOWNLOAD_SIZE_DETECTED, ns::Value(download));
}

void BPDownloadManager::finished(const ns::Ref<BPDownload>& download, bool announceLocally) {
    auto& center = ns::NotificationCenter::defaultCenter();
    bool cleared = false;
    if (clearFinishedDownloads_) {
        cleared = true;
        clearFinishedKeeping(download.get());
    }
    checkQueueAndRun();
    ns::Value info = ns::Value::dict();
    if (!ns::isKindOf<BPMultipleDownload>(download)) info["filePath"] = download->tmpFilePath();
    center.post(DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, ns::Value(download), info);
    // The shell could not file it and changed its status: it stays listed with its
    // state file, so that it can be retried.
    if (download->status() != BPDownloadStatusFinished) {
        if (!containsDownload(download.get())) insertNew(download);
        updateTabBarBadge();
        return;
    }
    // Only now that the shell has filed the file may its state file go: a process
    // killed before this point finds the download again at the next restore.
    if (cleared && !containsDownload(download.get())) download->deleteStateFile();
    if (announceLocally && activeCount() == 0)
        BPDownloadServices::shared()->showLocalNotification(ns::localized("Download complete", "BPDownloading"),
                                                            ns::localized("View", "BPDownloading"));
}

void BPDownloadManager::statusChanged(const ns::Ref<BPDownload>& download, const std::optional<ns::Error>& error) {
    if (!download) return;
    auto& center = ns::NotificationCenter::defaultCenter();
    {
        Guard g(lock_);
        switch (download->status()) {
        case BPDownloadStatusFinished:
            finished(download, true);
            break;
        case BPDownloadStatusError:
            if (error) {
                ns::Value info = ns::Value::dict();
                info["ERROR"] = ns::make<BPDownloadErrorObject>(*error);
                center.post(DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD, ns::Value(download), info);
            } else {
                center.post(DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD, ns::Value(download));
            }
            checkQueueAndRun();
            break;
        case BPDownloadStatusStopped:
            center.post(DOWNLOADMANAGER_STOPPED_SINGLE_DOWNLOAD, ns::Value(download));
            checkQueueAndRun();
            break;
        case BPDownloadStatusActive:
            center.post(DOWNLOADMANAGER_STARTED_SINGLE_DOWNLOAD, ns::Value(download));
            break;
        case BPDownloadStatusWaiting:
            break;
        }
    }
    updateTabBarBadge();
}

// --- removal ---

void BPDownloadManager::removeDownload(const ns::Ref<BPDownload>& download) {
    if (!download || !containsDownload(download.get())) return;
    auto keep = download;
    if (download->status() == BPDownloadStatusActive) download->stop();
    if (download->status() != BPDownloadStatusFinished) download->deleteTemporaryFiles();
    download->deleteStateFile();
    {
        Guard g(lock_);
        auto it = std::find(downloads_.begin(), downloads_.end(), download);
        if (it != downloads_.end()) downloads_.erase(it);
        checkQueueAndRun();
    }
    updateTabBarBadge();
}

void BPDownloadManager::clearFinishedKeeping(const BPDownload* keepStateFileOf) {
    {
        Guard g(lock_);
        std::vector<ns::Ref<BPDownload>> kept;
        kept.reserve(downloads_.size());
        for (auto& d : downloads_) {
            if (d->status() == BPDownloadStatusFinished) {
                if (d.get() != keepStateFileOf) d->deleteStateFile();
            } else {
                kept.push_back(d);
            }
        }
        downloads_.swap(kept);
    }
    updateTabBarBadge();
}

void BPDownloadManager::clearFinished() { clearFinishedKeeping(nullptr); }

void BPDownloadManager::clearInactiveDownloads() {
    Guard g(lock_);
    std::vector<ns::Ref<BPDownload>> matching;
    for (auto& d : downloads_)
        if (d->status() != BPDownloadStatusActive) matching.push_back(d);
    for (auto& d : matching) removeDownload(d);
}

void BPDownloadManager::clearActiveDownloads() {
    Guard g(lock_);
    std::vector<ns::Ref<BPDownload>> matching;
    for (auto& d : downloads_)
        if (d->status() == BPDownloadStatusActive) matching.push_back(d);
    for (auto& d : matching) removeDownload(d);
}

void BPDownloadManager::clearAllDownloads() {
    Guard g(lock_);
    auto all = downloads_;
    for (auto& d : all) removeDownload(d);
}

void BPDownloadManager::stop() {
    Guard g(lock_);
    auto all = downloads_;
    for (auto& d : all)
        if (d->status() == BPDownloadStatusWaiting || d->status() == BPDownloadStatusActive) d->stop();
}

// --- restore and freeze ---

bool BPDownloadManager::payloadRemains(const BPDownload& download) {
    auto& fm = ns::FileManager::defaultManager();
    if (auto multi = dynamic_cast<const BPMultipleDownload*>(&download)) {
        for (const auto& part : multi->downloads())
            if (fm.fileExistsAtPath(part["tmpFilePath"].asString())) return true;
        return false;
    }
    return !download.tmpFilePath().empty() && fm.fileExistsAtPath(download.tmpFilePath());
}

void BPDownloadManager::restore() {
    if (count() != 0) return;
    std::string folder = BPDownload::restoreFolder();
    auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(folder);
    struct Entry {
        std::string path;
        std::string kind;
        std::int64_t order;
        std::size_t listed;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!ns::strings::hasSuffix(names[i], ".plist")) continue;
        std::string path = folder + "/" + names[i];
        ns::Error error;
        ns::Value state = ns::PropertyList::readFile(path, &error);
        if (!state.isDict()) {
            setAside(path, "unreadable: " + error.description());
            continue;
        }
        std::string kind = state["kind"].asString();
        if (kind.empty()) kind = path.find(".m3u8") != std::string::npos ? "BPM3U8Download" : "BPDownload";
        entries.push_back({path, kind, state["queueOrder"].asInt(0), i});
    }
    // Oldest first; files without an order keep the listing's order, before the others.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });

    {
        Guard g(lock_);
        downloads_.clear();
    }
    std::vector<ns::Ref<BPDownload>> finishedOnes;
    for (const auto& e : entries) {
        ns::Ref<BPDownload> d;
        if (e.kind == "BPM3U8Download")
            d = ns::make<BPM3U8Download>();
        else if (e.kind == "BPMultipleDownload")
            d = ns::make<BPMultipleDownload>();
        else
            d = ns::make<BPDownload>();
        if (!d->restoreState(e.path)) {
            setAside(e.path, "no usable download in it");
            continue;
        }
        {
            Guard g(lock_);
            lastQueueOrder_ = std::max(lastQueueOrder_, d->queueOrder());
            downloads_.insert(downloads_.begin(), d);
        }
        if (d->status() == BPDownloadStatusFinished && payloadRemains(*d)) finishedOnes.push_back(d);
    }
    if (!setAside_.empty()) removeOrphans();
    checkQueueAndRun();
    // Finished downloads whose filing a killed process never did are handed over again.
    for (auto& d : finishedOnes) {
        {
            Guard g(lock_);
            finished(d, false);
        }
        updateTabBarBadge();
    }
}

void BPDownloadManager::setAside(const std::string& path, const std::string& why) {
    auto& fm = ns::FileManager::defaultManager();
    std::string aside = path + ".corrupt";
    for (int n = 1; fm.fileExistsAtPath(aside) && n < 1000; ++n) aside = path + ".corrupt." + std::to_string(n);
    ns::Error error;
    bool moved = fm.moveItemAtPath(path, aside, &error);
    // A long parts list kept beside it goes with it.
    if (moved && fm.fileExistsAtPath(path + ".parts")) fm.moveItemAtPath(path + ".parts", aside + ".parts");
    std::string name = ns::strings::lastPathComponent(path);
    if (ns::strings::hasSuffix(name, ".plist")) name.resize(name.size() - 6);
    setAside_.push_back({name, moved ? aside : path});
    ns::log("BPDownloadManager: damaged state file {} ({}); {}", path, why,
            moved ? "moved it to " + aside : "could not move it aside: " + error.description());
}

void BPDownloadManager::removeOrphans() {
    auto& fm = ns::FileManager::defaultManager();
    std::string unfinished = BPDownload::unfinishedFolder();
    std::set<std::string> used;
    auto use = [&](const std::string& path) {
        used.insert(path);
        used.insert(ns::strings::deletingLastPathComponent(path));
    };
    {
        Guard g(lock_);
        for (const auto& d : downloads_) {
            if (auto multi = ns::cast<BPMultipleDownload>(d)) {
                for (const auto& part : multi->downloads()) use(part["tmpFilePath"].asString());
                if (auto hls = ns::cast<BPM3U8Download>(d); hls && !hls->segmentFolder().empty())
                    use(hls->segmentFolder() + "/x");
            } else {
                use(d->tmpFilePath());
            }
        }
    }
    // Files an interrupted filing still has to move are not orphans.
    std::string restore = BPDownload::restoreFolder();
    for (const auto& name : fm.contentsOfDirectoryAtPath(restore)) {
        if (!ns::strings::hasSuffix(name, ".restore")) continue;
        ns::Value list = ns::PropertyList::readFile(restore + "/" + name);
        for (const auto& entry : list.asArray())
            use(BPDownloadServices::shared()->absolutePathFromRelativePath(entry["from"].asString()));
    }
    // What no download names is the data of a damaged state file: without its
    // address it cannot be resumed, but it may be all a user has of it, so it goes
    // beside the state it most likely belongs to (same name, else the first).
    auto ownerOf = [&](const std::string& name) -> const SetAside& {
        for (const auto& s : setAside_)
            if (s.name == name || ns::strings::deletingPathExtension(s.name) == name) return s;
        return setAside_.front();
    };
    for (const auto& name : fm.contentsOfDirectoryAtPath(unfinished)) {
        std::string path = unfinished + "/" + name;
        if (used.count(path)) continue;
        std::string keep = ownerOf(name).aside + ".data";
        std::string to = keep + "/" + name;
        ns::Error error;
        if (fm.createDirectoryAtPath(keep, true, &error) && !fm.fileExistsAtPath(to) && fm.moveItemAtPath(path, to, &error))
            ns::log("BPDownloadManager: {}, which no download uses, kept as {}", path, to);
        else
            ns::log("BPDownloadManager: {}, which no download uses, left in place: {}", path, error.description());
    }
    std::vector<std::string> lost;
    for (const auto& s : setAside_) lost.push_back(s.name);
    setAside_.clear();
    BPDownloadServices::shared()->showLostDownloads(lost);
}

void BPDownloadManager::freeze() {
    {
        Guard g(lock_);
        for (auto& d : downloads_) d->freeze();
    }
    {
        Guard g(lock_);
        downloads_.clear();
    }
    updateTabBarBadge();
}
