#pragma once
// The one download queue of the process: the list of downloads (newest first),
// the simultaneous limit (waiting downloads start oldest first), the notifications
// by which the shell badges the Downloads tab, keeps the device awake and files
// finished downloads, and restore/freeze of the list through the downloads' state
// files. Main thread only; the list is guarded by one recursive lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "downloads/logic/BPDownload.h"
#include "foundation/Lock.h"
#include "foundation/Object.h"

class BPM3U8Download;

// Notifications (default center, main thread).
inline constexpr const char* DOWNLOADMANAGER_UPDATE_UI_NOTIFICATION = "DOWNLOADMANAGER_UPDATE_UI_NOTIFICATION";
inline constexpr const char* DOWNLOADMANAGER_STARTED_SINGLE_DOWNLOAD = "DOWNLOADMANAGER_STARTED_SINGLE_DOWNLOAD";
inline constexpr const char* DOWNLOADMANAGER_STOPPED_SINGLE_DOWNLOAD = "DOWNLOADMANAGER_STOPPED_SINGLE_DOWNLOAD";
inline constexpr const char* DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD = "DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD";
inline constexpr const char* DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD = "DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD";
inline constexpr const char* DOWNLOADMANAGER_DOWNLOAD_SIZE_DETECTED = "DOWNLOADMANAGER_DOWNLOAD_SIZE_DETECTED";

// User defaults.
inline constexpr const char* SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT = "SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT";
inline constexpr const char* SETINGS_DOWNLOADING_CLEARFINISHED = "SETINGS_DOWNLOADING_CLEARFINISHED";

class BPDownloadManager : public ns::Object {
public:
    BPDownloadManager();
    // Cancels what still runs (a running connection keeps its download alive).
    ~BPDownloadManager() override;
    static ns::Ref<BPDownloadManager> instance();

    // --- queueing ---
    // A BPM3U8Download when the name's extension is "m3u8" (any case). A missing
    // folder is Documents; a "/" is appended when missing.
    ns::Ref<BPDownload> queueDownload(const std::string& url, const std::string& fileName,
                                      const std::optional<std::string>& saveDirectory = std::nullopt);
    ns::Ref<BPM3U8Download> queueM3U8Download(const std::string& url, const std::string& fileName,
                                              const std::optional<std::string>& saveDirectory = std::nullopt);
    void queueMultipleDownload(const std::vector<std::string>& urls, const std::vector<std::string>& fileNames,
                               const std::string& saveDirectory, const std::string& saveFileName);

    // --- queries ---
    // A copy of the list, newest first.
    std::vector<ns::Ref<BPDownload>> downloads() const;
    int count() const;
    int activeCount() const;
    int waitCount() const;
    int stoppedCount() const;
    int errorCount() const;
    int finishedCount() const;
    // index < count() (asserted).
    ns::Ref<BPDownload> downloadAtIndex(unsigned index) const;
    bool containsDownload(const BPDownload* download) const;
    std::int32_t simultaneousCount() const { return simultaneousCount_; }
    std::int32_t clearFinishedDownloads() const { return clearFinishedDownloads_; }

    // --- changes ---
    void removeDownload(const ns::Ref<BPDownload>& download);
    void clearFinished();
    void clearInactiveDownloads();
    void clearActiveDownloads();
    void clearAllDownloads();
    void stop();
    void checkQueueAndRun();
    // Rebuilds an empty list from the state files, in queue order.
    void restore();
    // Drops the list, cancelling every transfer; the state files stay.
    void freeze();
    // Clamped to 1..10, saved, then the queue runs.
    void setSimultaneousCount(std::int32_t count);
    void setClearFinishedDownloads(std::int32_t flag);
    void loadSettings();
    void saveSettings();
    void updateTabBarBadge();

    // --- from the downloads ---
    void statusChanged(const ns::Ref<BPDownload>& download, const std::optional<ns::Error>& error);
    void statusChanged(const ns::Ref<BPDownload>& download) { statusChanged(download, std::nullopt); }
    void fileSizeDetected(const ns::Ref<BPDownload>& download);
    // The queue position for a new download (higher is newer).
    std::int64_t nextQueueOrder();

    static constexpr std::int32_t kMaxSimultaneousCount = 10;

private:
    int countWithStatus(BPDownloadStatus status) const;
    void insertNew(const ns::Ref<BPDownload>& download);
    // Takes the finished entries out of the list and deletes their state files,
    // but not the one of keepStateFileOf (deleted once the shell has filed it).
    void clearFinishedKeeping(const BPDownload* keepStateFileOf);
    void finished(const ns::Ref<BPDownload>& download, bool announceLocally);
    static bool payloadRemains(const BPDownload& download);
    // A state file that restore cannot use is moved aside ("NAME.corrupt") and logged.
    void setAside(const std::string& path, const std::string& why);
    // After a state file was set aside: the work files no download or pending
    // filing uses go beside the set-aside state ("NAME.corrupt.data"), never
    // deleted, and the user is told which downloads were lost.
    void removeOrphans();

    mutable ns::RecursiveLock lock_;
    std::vector<ns::Ref<BPDownload>> downloads_;
    std::int32_t clearFinishedDownloads_ = 1;
    std::int32_t simultaneousCount_ = 5;
    std::int64_t lastQueueOrder_ = 0;
    struct SetAside {
        std::string name;  // the download's file name, as its state file was named
        std::string aside; // where the state file went
    };
    std::vector<SetAside> setAside_;
};
