#include "downloads/logic/BPMultipleDownload.h"

#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/BPDownloadServices.h"
#include "foundation/Assert.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/URL.h"

namespace {
// How many parts may pass between two state writes of a long list; a restore
// then fetches at most these again.
constexpr std::int32_t kPartsPerStateWrite = 64;
} // namespace

std::string BPMultipleDownload::newPartTempFile(const std::string& fileName, const std::string& folder) {
    std::string path = uniqueFilePath(ns::strings::appendingPathComponent(folder, safeFileName(fileName)));
    createEmptyFile(path);
    return path;
}

void BPMultipleDownload::initWithURLs(const std::vector<std::string>& urls, const std::vector<std::string>& fileNames,
                                      const std::string& saveDirectory, const std::string& saveFileName) {
    NS_ASSERT(!urls.empty() && urls.size() == fileNames.size());
    beginNew(saveDirectory, saveFileName);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        ns::Value part = ns::Value::dict();
        part["URL"] = urls[i];
        part["fileName"] = safeFileName(fileNames[i]);
        part["tmpFilePath"] = newPartTempFile(fileNames[i], unfinishedFolder());
        downloads_.push_back(std::move(part));
    }
    saveState();
}

void BPMultipleDownload::beginNew(const std::string& saveDirectory, const std::string& saveFileName) {
    status_ = BPDownloadStatusWaiting;
    saveDirectory_ = saveDirectory;
    saveFileName_ = safeFileName(saveFileName);
    index_ = 0;
    fileSize_ = 0;
    auto& fm = ns::FileManager::defaultManager();
    fm.createDirectoryAtPath(restoreFolder(), true);
    fm.createDirectoryAtPath(unfinishedFolder(), true);
    restoreFilePath_ = uniqueFilePath(ns::strings::appendingPathComponent(restoreFolder(), saveFileName_ + ".plist"));
}

ns::Value BPMultipleDownload::currentState() const {
    NS_ASSERT(saveDirectory_);
    ns::Value state = ns::Value::dict();
    state["saveDirectory"] = relativePath(*saveDirectory_);
    state["saveFileName"] = saveFileName_;
    state["index"] = index_;
    state["fileSize"] = fileSize_;
    state["status"] = std::int32_t(status_);
    ns::Value::Array parts;
    parts.reserve(downloads_.size());
    // Every part lives in the unfinished folder: its relative path is made once.
    std::string unfinished = unfinishedFolder();
    std::string relativeUnfinished = relativePath(unfinished);
    for (const auto& p : downloads_) {
        ns::Value part = p;
        std::string tmp = p["tmpFilePath"].asString();
        if (!relativeUnfinished.empty() && tmp.size() > unfinished.size() + 1 &&
            tmp.compare(0, unfinished.size(), unfinished) == 0 && tmp[unfinished.size()] == '/' &&
            tmp.find('/', unfinished.size() + 1) == std::string::npos)
            part["tmpFilePath"] = relativeUnfinished + "/" + ns::strings::lastPathComponent(tmp);
        else
            part["tmpFilePath"] = relativePath(tmp);
        parts.push_back(std::move(part));
    }
    state["downloads"] = std::move(parts);
    addQueueKeys(state);
    return state;
}

bool BPMultipleDownload::readState(const ns::Value& state, const std::string& path) {
    if (!state.isDict() || !state["saveDirectory"].isString() || !state["saveFileName"].isString()) return false;
    restoreFilePath_ = path;
    saveDirectory_ = absolutePath(state["saveDirectory"].asString());
    saveFileName_ = safeFileName(state["saveFileName"].asString());
    index_ = std::int32_t(state["index"].asInt(0));
    fileSize_ = state["fileSize"].asInt(0);
    std::int64_t s = state["status"].asInt(0);
    status_ = (s >= 0 && s <= 4) ? BPDownloadStatus(s) : BPDownloadStatusError;
    std::string unfinished = unfinishedFolder();
    std::string relativeUnfinished = relativePath(unfinished) + "/";
    downloads_.clear();
    for (const auto& p : state["downloads"].asArray()) {
        if (!p.isDict() || !p["URL"].isString()) return false;
        ns::Value part = p;
        std::string stored = p["tmpFilePath"].asString();
        std::string tmp = relativeUnfinished.size() > 1 && stored.rfind(relativeUnfinished, 0) == 0
                              ? unfinished + "/" + stored.substr(relativeUnfinished.size())
                              : absolutePath(stored);
        if (!isInside(tmp, unfinished)) return false;
        part["tmpFilePath"] = tmp;
        part["fileName"] = safeFileName(p["fileName"].asString());
        downloads_.push_back(std::move(part));
    }
    if (index_ < 0 || (!downloads_.empty() && std::size_t(index_) >= downloads_.size())) index_ = 0;
    savedIndex_ = index_;
    if (!downloads_.empty())
        if (auto size = sizeOfFile(downloads_[std::size_t(index_)]["tmpFilePath"].asString())) downloadedSize_ = *size;
    readQueueKeys(state);
    return true;
}

bool BPMultipleDownload::restoreState(const std::string& path) {
    ns::Value state = ns::PropertyList::readFile(path);
    if (!readState(state, path) || downloads_.empty()) return false;
    if (status_ == BPDownloadStatusActive) start();
    return true;
}

std::string BPMultipleDownload::fileName() const {
    if (downloads_.size() < std::size_t(index_) + 1) return saveFileName_;
    return saveFileName_ + " (" + std::to_string(index_ + 1) + "/" + std::to_string(downloads_.size()) + ")";
}

void BPMultipleDownload::start() {
    if (downloads_.empty()) {
        changeStatus(BPDownloadStatusError);
        return;
    }
    startPart();
}

void BPMultipleDownload::startPart() {
    startSpeedTimer();
    if (index_ < 0 || std::size_t(index_) >= downloads_.size()) index_ = 0;
    const ns::Value& part = downloads_[std::size_t(index_)];
    std::string url = part["URL"].asString();
    std::string tmp = part["tmpFilePath"].asString();
    ns::Error fileError;
    auto size = sizeOfFile(tmp, &fileError);
    if (!size) {
        changeStatus(BPDownloadStatusError, fileError);
        if (!resumesParts()) {
            ns::Value info = ns::Value::dict();
            info["error"] = ns::make<BPDownloadErrorObject>(fileError);
            ns::NotificationCenter::defaultCenter().post(BPDownloadFileHandleOperationExceptionNotification,
                                                         ns::Value(self<BPDownload>()), info);
        }
        return;
    }
    if (!isFetchableURL(url)) {
        changeStatus(BPDownloadStatusError, unsupportedURLError(url));
        return;
    }
    downloadedSize_ = resumesParts() ? *size : 0;
    auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(url),
                                                         ns::URLRequestReloadIgnoringLocalCacheData, 60);
    request->setValue(userAgent(), "User-Agent");
    skipBytes_ = 0;
    keepBytes_ = -1;
    std::int64_t sliceOffset = part["byteRangeOffset"].asInt(-1);
    std::int64_t sliceLength = part["byteRangeLength"].asInt(-1);
    if (sliceOffset >= 0 && sliceLength > 0) {
        // A slice always starts again: its temp file is emptied.
        downloadedSize_ = 0;
        requestedOffset_ = 0;
        createEmptyFile(tmp);
        request->setValue("bytes=" + std::to_string(sliceOffset) + "-" + std::to_string(sliceOffset + sliceLength - 1),
                          "Range");
    } else {
        requestedOffset_ = downloadedSize_;
        if (downloadedSize_ != 0)
            request->setValue("bytes=" + std::to_string(downloadedSize_) + "-", "Range");
        else
            createEmptyFile(tmp);
    }
    changeStatus(BPDownloadStatusActive);
    if (status_ != BPDownloadStatusActive) return;
    if (auto d = delegate_.lock()) d->downloadStatusChanged(*this);
    cancelConnection();
    connection_ = ns::URLConnection::connectionWithRequest(request, self<BPDownload>());
    if (!connection_) changeStatus(BPDownloadStatusError);
}

void BPMultipleDownload::stop() {
    if (status_ == BPDownloadStatusActive) cancelConnection();
    stopSpeedTimer();
    changeStatus(BPDownloadStatusStopped);
}

void BPMultipleDownload::freeze() {
    cancelConnection();
    stopSpeedTimer();
}

void BPMultipleDownload::deletePartFiles() const {
    auto& fm = ns::FileManager::defaultManager();
    for (const auto& p : downloads_) {
        std::string tmp = p["tmpFilePath"].asString();
        if (!tmp.empty() && fm.fileExistsAtPath(tmp)) fm.removeItemAtPath(tmp);
    }
}

void BPMultipleDownload::forceRestart() {
    if (status_ != BPDownloadStatusStopped && status_ != BPDownloadStatusError) return;
    if (std::string(kind()) == "BPMultipleDownload") {
        // A plain multi-part download has no playlist to rebuild its parts from:
        // it keeps them and empties their temp files.
        for (const auto& p : downloads_) createEmptyFile(p["tmpFilePath"].asString());
    } else {
        deletePartFiles();
        downloads_.clear();
    }
    status_ = BPDownloadStatusWaiting;
    index_ = 0;
    savedIndex_ = 0;
    fileSize_ = 0;
    downloadedSize_ = 0;
    saveState();
    start();
}

void BPMultipleDownload::changeStatus(BPDownloadStatus status, const std::optional<ns::Error>& error) {
    if (status == status_) return;
    if (status != BPDownloadStatusActive) savedIndex_ = index_;
    BPDownload::changeStatus(status, error);
}

void BPMultipleDownload::speedTimerHandler() {
    speed_ = std::uint32_t(double(float(nBytesPerSpeedInterval_) * (1.0f / 1024.0f)) * 0.5);
    nBytesPerSpeedInterval_ = 0;
}

std::string BPMultipleDownload::uniqueFolderPath(const std::string& path) {
    auto& fm = ns::FileManager::defaultManager();
    if (!fm.fileExistsAtPath(path)) return path;
    std::string folder = ns::strings::deletingLastPathComponent(path);
    std::string last = ns::strings::lastPathComponent(path);
    for (int n = 1;; ++n) {
        std::string p = ns::strings::appendingPathComponent(folder, last + " (" + std::to_string(n) + ")");
        if (!fm.fileExistsAtPath(p)) return p;
    }
}

void BPMultipleDownload::saveStateAfterPart() {
    if (downloads_.size() <= std::size_t(kPartsPerStateWrite) * 2 || index_ - savedIndex_ >= kPartsPerStateWrite) {
        savedIndex_ = index_;
        saveState();
    }
}

// --- transfer of the current part ---

void BPMultipleDownload::didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                                            const ns::Ref<ns::URLResponse>& response) {
    if (connection != connection_) return;
    BPDownloadManager::instance()->fileSizeDetected(self<BPDownload>());
    if (connection != connection_) return;
    const ns::Value& part = downloads_[std::size_t(index_)];
    std::string tmp = part["tmpFilePath"].asString();
    std::int64_t sliceOffset = part["byteRangeOffset"].asInt(-1);
    std::int64_t sliceLength = part["byteRangeLength"].asInt(-1);
    if (sliceOffset >= 0 && sliceLength > 0) {
        auto http = ns::cast<ns::HTTPURLResponse>(response);
        int code = http ? http->statusCode() : 200;
        if (code == 206) {
            ResponseCheck check = checkResponse(response, sliceOffset, 0);
            if (check.verdict == ResponseVerdict::Mismatch) {
                cancelConnection();
                changeStatus(BPDownloadStatusError);
                return;
            }
            keepBytes_ = sliceLength;
        } else if (code >= 200 && code <= 299) {
            // The whole resource: keep only the slice.
            skipBytes_ = sliceOffset;
            keepBytes_ = sliceLength;
        } else {
            cancelConnection();
            changeStatus(BPDownloadStatusError, httpError(code, part["URL"].asString()));
            return;
        }
        fileSize_ = sliceLength;
        if (savesStateAtEachResponse()) saveState();
        return;
    }
    ResponseCheck check = checkResponse(response, requestedOffset_, fileSize_);
    if (!applyResponseCheck(check, tmp, part["URL"].asString(), [this] { connectionDidFinishLoading(nullptr); }))
        return;
    if (savesStateAtEachResponse()) saveState();
}

void BPMultipleDownload::didReceiveData(const ns::Ref<ns::URLConnection>& connection, const ns::Bytes& data) {
    if (connection != connection_) return;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    if (skipBytes_ > 0) {
        std::size_t skip = std::size_t(std::min<std::int64_t>(skipBytes_, std::int64_t(n)));
        skipBytes_ -= std::int64_t(skip);
        p += skip;
        n -= skip;
    }
    bool sliceDone = false;
    if (keepBytes_ >= 0) {
        if (std::int64_t(n) >= keepBytes_) {
            n = std::size_t(keepBytes_);
            sliceDone = true;
        }
        keepBytes_ -= std::int64_t(n);
    }
    if (n > 0) {
        std::string tmp = downloads_[std::size_t(index_)]["tmpFilePath"].asString();
        downloadedSize_ += std::int64_t(n);
        if (!appendToFile(tmp, p, n, false)) return;
        nBytesPerSpeedInterval_ += std::int32_t(n);
        if (auto d = delegate_.lock()) d->downloadRecvData(*this);
    }
    if (sliceDone && connection_ == connection) {
        // The rest of a whole-resource answer is not needed.
        cancelConnection();
        connectionDidFinishLoading(nullptr);
    }
}

void BPMultipleDownload::connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& connection) {
    if (connection && connection != connection_) return;
    connection_ = nullptr;
    if (fileSize_ >= 0 && fileSize_ != downloadedSize_) {
        changeStatus(BPDownloadStatusError);
        return;
    }
    if (std::size_t(index_) + 1 >= downloads_.size()) {
        stopSpeedTimer();
        changeStatus(BPDownloadStatusFinished);
        return;
    }
    index_ += 1;
    fileSize_ = 0;
    saveStateAfterPart();
    startPart();
}

void BPMultipleDownload::didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) {
    if (connection != connection_) return;
    connection_ = nullptr;
    changeStatus(BPDownloadStatusError, error);
}
