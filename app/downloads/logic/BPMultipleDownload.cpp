/*
 * Fetches a list of parts one after another, each into its own temp file, and keeps a state from
 * which the list can be resumed. startPart sends the request for the part at index_,
 * didReceiveResponse checks the answer, didReceiveData stores the bytes, and
 * connectionDidFinishLoading moves index_ on and calls startPart again until the last part ends in
 * Finished. Bytes are appended directly to the temp file when resumesParts() is true and otherwise
 * go through writer_. A failed write is learned of from writer_ apart from the transfer, so status
 * changes and state saves ask for it first.
 */
#include "downloads/logic/BPMultipleDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/BPDownloadServices.h"
#include "foundation/Assert.h"
#include "foundation/FileManager.h"
#include "foundation/FileNames.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/URL.h"

BPMultipleDownload::~BPMultipleDownload() = default;

void BPMultipleDownload::closeWriteFile() {
    BPDownload::closeWriteFile();
    if (writer_) writer_->close();
}

// True means that a failed write was found and has already ended the download in Error, so a
// caller must give up what it was about to do. The call cannot loop through changeStatus, because
// the Error branch there does not come back here.
bool BPMultipleDownload::surfaceWriteFailure() {
    if (!writer_) return false;
    auto failure = writer_->takeFailure();
    if (!failure) return false;
    // A strong reference keeps this object alive through the cancel, the status change and the
    // notification, since those who hear of them may let go of the download.
    auto keep = self<BPDownload>();
    cancelConnection();
    // The failed part is the one to fetch again.
    index_ = failure->part;
    ns::Value info = ns::Value::dict();
    // A file that could not be opened gives its own error to both the status and the notification.
    // A failed write changes the status without an error and posts a file handle exception that
    // carries the original userInfo.
    if (failure->opening) {
        changeStatus(BPDownloadStatusError, failure->error);
        info["error"] = ns::make<BPDownloadErrorObject>(failure->error);
    } else {
        changeStatus(BPDownloadStatusError);
        info["error"] = ns::make<BPDownloadErrorObject>(
            ns::Error("NSFileHandleOperationException", 0, failure->error.userInfo()));
    }
    ns::NotificationCenter::defaultCenter().post(BPDownloadFileHandleOperationExceptionNotification, ns::Value(keep),
                                                 info);
    return true;
}

// The empty file is made at once, so the chosen path already exists when the next part asks for a
// unique one.
std::string BPMultipleDownload::newPartTempFile(const std::string& fileName, const std::string& folder) {
    std::string path = uniqueFilePath(ns::strings::appendingPathComponent(folder, safeFileName(fileName)));
    createEmptyFile(path);
    return path;
}

void BPMultipleDownload::initWithURLs(const std::vector<std::string>& urls, const std::vector<std::string>& fileNames,
                                      const std::string& saveDirectory, const std::string& saveFileName) {
    // The two lists run in parallel: the loop takes its bound from urls and uses the same index in
    // fileNames.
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

// Sets up the fields of a new download without saving them; the caller adds its parts first and
// then calls saveState. saveFileName_ has to be set before the restore path, which is built from
// it.
void BPMultipleDownload::beginNew(const std::string& saveDirectory, const std::string& saveFileName) {
    status_ = BPDownloadStatusWaiting;
    saveDirectory_ = saveDirectory;
    saveFileName_ = safeFileName(saveFileName);
    index_ = 0;
    fileSize_ = 0;
    auto& fm = ns::FileManager::defaultManager();
    // A folder that cannot be made is only logged here, and the setup goes on.
    for (const std::string& folder : {restoreFolder(), unfinishedFolder()})
        if (ns::Error error; !fm.createDirectoryAtPath(folder, true, &error))
            ns::log("BPMultipleDownload: cannot create {}: {}", folder, error.description());
    restoreFilePath_ = uniqueFilePath(ns::strings::appendingPathComponent(restoreFolder(), saveFileName_ + ".plist"));
}

// Works on copies: downloads_ keeps absolute temp paths, while the stored parts get relative ones.
// With a folder whose relative path is "Work", a temp file named 7.ts is stored as "Work/7.ts".
ns::Value::Array BPMultipleDownload::storedParts() const {
    ns::Value::Array parts;
    parts.reserve(downloads_.size());
    // Most parts share a folder: its relative path is made once per folder.
    std::string lastFolder, lastRelative;
    for (const auto& p : downloads_) {
        ns::Value part = p;
        std::string tmp = p["tmpFilePath"].asString();
        std::string folder = ns::strings::deletingLastPathComponent(tmp);
        // Both strings start empty, so a path without a folder skips this block and is made
        // relative as a whole below.
        if (folder != lastFolder) {
            lastFolder = folder;
            lastRelative = relativePath(folder);
        }
        part["tmpFilePath"] = lastRelative.empty() ? relativePath(tmp)
                                                   : lastRelative + "/" + ns::strings::lastPathComponent(tmp);
        parts.push_back(std::move(part));
    }
    return parts;
}

// Needs saveDirectory_ to be set, by beginNew or readState. When the parts live in a side file
// they are left out here, so this value alone does not restore the list.
ns::Value BPMultipleDownload::currentState() const {
    NS_ASSERT(saveDirectory_);
    ns::Value state = ns::Value::dict();
    state["saveDirectory"] = relativePath(*saveDirectory_);
    state["saveFileName"] = saveFileName_;
    state["index"] = index_;
    state["fileSize"] = fileSize_;
    state["status"] = std::int32_t(status_);
    if (!partsInSideFile()) state["downloads"] = storedParts();
    addQueueKeys(state);
    return state;
}

// Replaces downloads_ with the stored parts, turning their temp paths absolute again. It stops at
// the first bad entry, and downloads_ then holds just the parts before it, so after false the list
// must not be used.
bool BPMultipleDownload::readParts(const ns::Value& parts, const std::string& extraFolder) {
    std::string unfinished = unfinishedFolder();
    std::string relativeUnfinished = relativePath(unfinished) + "/";
    downloads_.clear();
    for (const auto& p : parts.asArray()) {
        if (!p.isDict() || !p["URL"].isString()) return false;
        ns::Value part = p;
        std::string stored = p["tmpFilePath"].asString();
        // A path below the work folder is attached to the present work folder: with "Work/" as the
        // relative prefix, "Work/3.ts" becomes the unfinished folder plus "/3.ts". The size test
        // rules out a prefix that is a bare slash, which means the folder has no relative path.
        std::string tmp = relativeUnfinished.size() > 1 && stored.rfind(relativeUnfinished, 0) == 0
                              ? unfinished + "/" + stored.substr(relativeUnfinished.size())
                              : absolutePath(stored);
        // Right inside the work folder (older copies) or inside this download's own folder.
        if (!isInside(tmp, unfinished) && (extraFolder.empty() || !isInside(tmp, extraFolder))) return false;
        part["tmpFilePath"] = tmp;
        // The name comes from a file on disk, so it is made safe again and not taken as stored.
        part["fileName"] = safeFileName(p["fileName"].asString());
        downloads_.push_back(std::move(part));
    }
    return true;
}

// Fills the fields from a stored state without starting anything. The main fields are set before
// the parts are checked, so after false the object is half filled.
bool BPMultipleDownload::readState(const ns::Value& state, const std::string& path, const std::string& partsFolder) {
    if (!state.isDict() || !state["saveDirectory"].isString() || !state["saveFileName"].isString()) return false;
    restoreFilePath_ = path;
    saveDirectory_ = absolutePath(state["saveDirectory"].asString());
    saveFileName_ = safeFileName(state["saveFileName"].asString());
    index_ = std::int32_t(state["index"].asInt(0));
    fileSize_ = state["fileSize"].asInt(0);
    std::int64_t s = state["status"].asInt(0);
    // A missing status reads as 0, and a number outside 0 to 4, such as 7, becomes Error.
    status_ = (s >= 0 && s <= 4) ? BPDownloadStatus(s) : BPDownloadStatusError;
    if (!readParts(state["downloads"], partsFolder)) return false;
    // An index past the end goes back to the first part. An empty list leaves a non-negative index
    // alone, so parts filled in later can still continue from it.
    if (index_ < 0 || (!downloads_.empty() && std::size_t(index_) >= downloads_.size())) index_ = 0;
    savedIndex_ = index_;
    readQueueKeys(state);
    return true;
}

bool BPMultipleDownload::restoreState(const std::string& path) {
    ns::Value state = ns::PropertyList::readFile(path);
    // Refusing an empty list matters for the next line: together with the range check in readState
    // it guarantees that index_ names a part.
    if (!readState(state, path) || downloads_.empty()) return false;
    if (auto size = sizeOfFile(downloads_[std::size_t(index_)]["tmpFilePath"].asString())) downloadedSize_ = *size;
    // Only a download saved as Active goes on by itself; the other states wait for a call to
    // start().
    if (status_ == BPDownloadStatusActive) start();
    return true;
}

// Counts from one for display: index_ 2 of 12 parts gives "name (3/12)". Without a part at index_
// the plain name is returned.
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

// Starts the part at index_, or the next one that still has to be fetched. The list must not be
// empty, since the loop below reads a part straight away; start() checks this.
void BPMultipleDownload::startPart() {
    startSpeedTimer();
    if (index_ < 0 || std::size_t(index_) >= downloads_.size()) index_ = 0;
    // Parts the download wrote itself are there already.
    const ns::Value::Array& parts = downloads_;
    // Passes over parts marked "written" as long as their files exist; a missing file is an error.
    // The end is tested before index_ grows, so the index stays in range, and a list that ends in
    // written parts finishes here without a request.
    while (parts[std::size_t(index_)]["written"].asBool(false)) {
        ns::Error fileError;
        if (!sizeOfFile(parts[std::size_t(index_)]["tmpFilePath"].asString(), &fileError)) {
            changeStatus(BPDownloadStatusError, fileError);
            return;
        }
        if (std::size_t(index_) + 1 >= downloads_.size()) {
            stopSpeedTimer();
            changeStatus(BPDownloadStatusFinished);
            return;
        }
        ++index_;
    }
    const ns::Value& part = downloads_[std::size_t(index_)];
    std::string url = part["URL"].asString();
    std::string tmp = part["tmpFilePath"].asString();
    ns::Error fileError;
    std::optional<std::int64_t> size;
    // A segment's file is made when its turn comes (a missing one is no error)
    // and stays open while it arrives.
    cancelConnection();
    // When parts resume, the size of the temp file is the offset to continue from, and a file that
    // cannot be measured is an error. Otherwise the part starts at 0 through the writer.
    if (resumesParts()) {
        size = sizeOfFile(tmp, &fileError);
    } else {
        // A write of an earlier part failed: that ends the download first.
        if (writer_ && writer_->hasFailed() && surfaceWriteFailure()) return;
        if (!writer_) {
            // The callback holds a weak reference because the download owns the writer; a strong
            // one would keep both alive for good.
            ns::Weak<BPDownload> weak = self<BPDownload>();
            writer_ = std::make_unique<BPPartWriter>([weak] {
                if (auto d = ns::cast<BPMultipleDownload>(weak.lock())) d->surfaceWriteFailure();
            });
        }
        // No result is checked here: a failed open is reported later through takeFailure, with
        // "opening" set.
        writer_->open(tmp, index_);
        size = 0;
    }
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
    // Parsed once for the check and the request.
    ns::Ref<ns::URL> parsedURL = ns::URL::URLWithString(url);
    if (!isFetchableURL(parsedURL)) {
        changeStatus(BPDownloadStatusError, unsupportedURLError(url));
        return;
    }
    downloadedSize_ = *size;
    // With contentEncoded_ set, the size on disk does not serve as a resume offset and the part
    // starts over.
    if (contentEncoded_) downloadedSize_ = 0;
    skipBytes_ = 0;
    // -1 means no limit: didReceiveData cuts the data only when keepBytes_ is zero or more.
    keepBytes_ = -1;
    std::int64_t sliceOffset = part["byteRangeOffset"].asInt(-1);
    std::int64_t sliceLength = part["byteRangeLength"].asInt(-1);
    ns::Ref<ns::MutableURLRequest> request;
    if (sliceOffset >= 0 && sliceLength > 0) {
        // A slice always starts again: its temp file is emptied.
        downloadedSize_ = 0;
        requestedOffset_ = 0;
        createEmptyFile(tmp);
        request = transferRequest(parsedURL, 0);
        // The last byte of an HTTP range is inclusive, hence the minus one: offset 1000 and length
        // 500 ask for "bytes=1000-1499".
        request->setValue("bytes=" + std::to_string(sliceOffset) + "-" + std::to_string(sliceOffset + sliceLength - 1),
                          "Range");
    } else {
        requestedOffset_ = downloadedSize_;
        validators_ = Validators::read(part);
        // The stored validators go along as the If-Range value, so that a resource changed since
        // then comes back whole and is not joined to old bytes.
        request = transferRequest(parsedURL, downloadedSize_, validators_.ifRange());
        // didReceiveData appends in this mode, so a part starting at 0 needs its old bytes removed
        // first.
        if (downloadedSize_ == 0 && resumesParts()) createEmptyFile(tmp);
    }
    changeStatus(BPDownloadStatusActive);
    // Listeners may stop the download from inside changeStatus, and then no request may go out.
    if (status_ != BPDownloadStatusActive) return;
    // Between parts the status is already Active and changeStatus returns at once, so the delegate
    // is told of the new part here.
    if (auto d = delegate_.lock()) d->downloadStatusChanged(*this);
    if (connection_) connection_->cancel();
    connection_ = ns::URLConnection::connectionWithRequest(request, self<BPDownload>());
    if (!connection_) changeStatus(BPDownloadStatusError);
}

// The transfer and the files are closed before the status changes. If a write has failed,
// changeStatus reports that and the download ends in Error, not Stopped.
void BPMultipleDownload::stop() {
    if (status_ == BPDownloadStatusActive) cancelConnection();
    closeWriteFile();
    stopSpeedTimer();
    changeStatus(BPDownloadStatusStopped);
}

// Unlike stop(), this leaves status_ alone, so a download saved as Active starts again in
// restoreState.
void BPMultipleDownload::freeze() {
    cancelConnection();
    closeWriteFile();
    stopSpeedTimer();
    // The saved state names no part past a failed one, so that part is fetched
    // again after the restore: nothing is left to announce.
    if (writer_) writer_->takeFailure();
}

void BPMultipleDownload::deletePartFiles() const {
    // Nothing queued may make a file again once it is gone.
    if (writer_) writer_->drain();
    auto& fm = ns::FileManager::defaultManager();
    for (const auto& p : downloads_) {
        std::string tmp = p["tmpFilePath"].asString();
        if (!tmp.empty() && fm.fileExistsAtPath(tmp)) fm.removeItemAtPath(tmp);
    }
}

void BPMultipleDownload::deleteTemporaryFiles() const { deletePartFiles(); }

// Does nothing unless the download is stopped or failed. Other kinds lose their part list here,
// and start() in this class ends in Error on an empty list, so such a kind needs a start() that
// builds the list anew.
void BPMultipleDownload::forceRestart() {
    if (status_ != BPDownloadStatusStopped && status_ != BPDownloadStatusError) return;
    // Every part is fetched again: an earlier failed write has nothing left to say.
    if (writer_) writer_->takeFailure();
    if (std::string(kind()) == "BPMultipleDownload") {
        // A plain multi-part download has no playlist to rebuild its parts from:
        // it keeps them and empties their temp files.
        for (const auto& p : downloads_) createEmptyFile(p["tmpFilePath"].asString());
    } else {
        deletePartFiles();
        downloads_.clear();
    }
    // Set directly: going through changeStatus would run the writer check and the base class's
    // handling for what is only a reset.
    status_ = BPDownloadStatusWaiting;
    index_ = 0;
    savedIndex_ = 0;
    fileSize_ = 0;
    downloadedSize_ = 0;
    contentEncoded_ = false;
    error_.reset();
    // Saved before the start, so the state on disk already names the first part and none of the
    // old progress.
    saveState();
    start();
}

void BPMultipleDownload::changeStatus(BPDownloadStatus status, const std::optional<ns::Error>& error) {
    if (status == status_) return;
    // Whoever hears of the new status finds the part files complete, and a
    // failed write comes first.
    if (writer_ && status != BPDownloadStatusActive) {
        if (status != BPDownloadStatusError) {
            // The requested status is dropped when a failed write turns up, because the nested
            // call has already set Error.
            if (surfaceWriteFailure()) return;
        } else if (auto failure = writer_->takeFailure()) {
            // Failing for another reason: the part that was not written is still the one to fetch again.
            index_ = std::min(index_, failure->part);
        }
    }
    // saveStateAfterPart measures its distance from this index.
    if (status != BPDownloadStatusActive) savedIndex_ = index_;
    BPDownload::changeStatus(status, error);
}

std::string BPMultipleDownload::uniqueFolderPath(const std::string& path) { return ns::freeFolderPath(path); }

// Saves once index_ has moved far enough from the last saved one: with a step of 10 and a saved
// index of 20, the next write comes at 30. A failed write leaves the status at Error, which the
// caller has to check before it goes on.
void BPMultipleDownload::saveStateAfterPart() {
    // A short list is written after every part; a longer one (in its side file) only now and then.
    if (index_ - savedIndex_ >= partsPerStateWrite()) {
        // The state names as done only parts that are on the disk.
        if (surfaceWriteFailure()) return;
        savedIndex_ = index_;
        saveState();
    }
}

// --- transfer of the current part ---

void BPMultipleDownload::didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                                            const ns::Ref<ns::URLResponse>& response) {
    if (connection != connection_) return;
    BPDownloadManager::instance()->fileSizeDetected(self<BPDownload>());
    // The manager's call may have cancelled or replaced the connection, so the test is made again
    // before the part is touched.
    if (connection != connection_) return;
    const ns::Value& part = downloads_[std::size_t(index_)];
    std::string tmp = part["tmpFilePath"].asString();
    std::int64_t sliceOffset = part["byteRangeOffset"].asInt(-1);
    std::int64_t sliceLength = part["byteRangeLength"].asInt(-1);
    if (sliceOffset >= 0 && sliceLength > 0) {
        auto http = ns::cast<ns::HTTPURLResponse>(response);
        // A response that is not HTTP counts as 200, so a slice is then cut out of the whole body.
        int code = http ? http->statusCode() : 200;
        if (code == 206) {
            ResponseCheck check = checkResponse(response, sliceOffset, 0);
            // A slice cannot be fetched in another way here, so even a Refetch verdict ends the
            // download with an error.
            if (check.verdict == ResponseVerdict::Mismatch || check.verdict == ResponseVerdict::Refetch) {
                cancelConnection();
                std::string why = check.reason.empty() ? "the server compressed the slice" : check.reason;
                changeStatus(BPDownloadStatusError, mismatchError(why, part["URL"].asString()));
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
        // The slice length becomes the expected size, which connectionDidFinishLoading compares
        // with the bytes received.
        fileSize_ = sliceLength;
        if (savesStateAtEachResponse()) saveState();
        return;
    }
    ResponseCheck check = checkResponse(response, requestedOffset_, fileSize_, validators_);
    std::string url = part["URL"].asString();
    // Remembered because the callback below can finish this part and move index_ on; the
    // validators must still go to the part that was answered.
    std::size_t at = std::size_t(index_);
    bool goesOn = applyResponseCheck(check, tmp, url, [this] { connectionDidFinishLoading(nullptr); });
    // The part keeps the validators of the bytes it holds, for its own resume.
    if (at < downloads_.size() && resumesParts()) {
        ns::Value& held = downloads_[at];
        held.remove("etag");
        held.remove("lastModified");
        validators_.write(held);
    }
    if (!goesOn) return;
    if (savesStateAtEachResponse()) saveState();
}

// Cuts a slice out of the stream before storing it. For offset 1000 and length 500 in a
// whole-resource answer, a first chunk of 1200 bytes loses 1000 and stores 200, leaving 300 to
// keep; a second chunk of 1200 stores 300 and completes the slice.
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
        downloadedSize_ += std::int64_t(n);
        if (writer_ && !resumesParts()) {
            writer_->write(p, n);
        } else {
            std::string tmp = downloads_[std::size_t(index_)]["tmpFilePath"].asString();
            if (!appendToFile(tmp, p, n, false, true)) return;
        }
        nButesPerSpeedInterval_ += std::int32_t(n);
        if (auto d = delegate_.lock()) d->downloadRecvData(*this);
    }
    // The delegate may have stopped the download or begun another transfer in the meantime, so the
    // part is finished only if this connection is still the current one.
    if (sliceDone && connection_ == connection) {
        // The rest of a whole-resource answer is not needed.
        cancelConnection();
        connectionDidFinishLoading(nullptr);
    }
}

// A null connection marks a call from within this class, for a part that is complete without the
// connection saying so, and passes the check for stale connections.
void BPMultipleDownload::connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& connection) {
    if (connection && connection != connection_) return;
    connection_ = nullptr;
    closeWriteFile();
    // A negative fileSize_ skips the comparison; otherwise a part that is too short or too long
    // fails and index_ stays on it.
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
    // The next part must not be checked against the size of the one just finished.
    fileSize_ = 0;
    contentEncoded_ = false; // that was the finished part's
    saveStateAfterPart();
    // Saving may have brought up a failed write, or a listener may have stopped the download; the
    // next part must not start then.
    if (status_ != BPDownloadStatusActive) return;
    startPart();
}

// index_ stays where it is, so a later start() tries the same part again.
void BPMultipleDownload::didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) {
    if (connection != connection_) return;
    connection_ = nullptr;
    closeWriteFile();
    changeStatus(BPDownloadStatusError, error);
}
