#pragma once
// The status of a download as stored under "status" in its state file, and the
// protocol of the list cell that follows one download.
#include <cstdint>

enum BPDownloadStatus : std::int32_t {
    BPDownloadStatusWaiting = 0,
    BPDownloadStatusActive = 1,
    BPDownloadStatusStopped = 2,
    BPDownloadStatusError = 3,
    BPDownloadStatusFinished = 4,
};

class BPDownload;

// Both optional; the argument is the download.
class BPDownloadDelegate {
public:
    virtual ~BPDownloadDelegate() = default;
    virtual void downloadStatusChanged(BPDownload&) {}
    virtual void downloadRecvData(BPDownload&) {}
};
