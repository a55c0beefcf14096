/*
 * Fetches one URL into a temporary file and keeps a property list with its state, so that an
 * interrupted transfer can go on from the bytes already held. initWithURL or restoreState sets the
 * paths before start, which measures the temporary file and requests the rest. checkResponse
 * judges the answer, applyResponseCheck acts on the verdict, and the chunks are appended until the
 * connection ends. changeStatus saves the state and tells the queue manager, which may call back
 * into the download. Response, data, finish and failure callbacks count only when they come from
 * connection_, the current transfer.
 */
#include "downloads/logic/BPDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "core/BPUtils.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/BPDownloadServices.h"
#include "foundation/ASCII.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/FileNames.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/PercentEscapes.h"
#include "foundation/PropertyList.h"
#include "foundation/Strings.h"
#include "foundation/URL.h"

namespace {

// One mutex for all downloads; it guards the choice of file names in initWithURL.
std::mutex& classLock() {
    static std::mutex m;
    return m;
}

// Shared by all downloads; while it is empty, initWithURL escapes no URL.
std::string& escapedURLSiteWord() {
    static std::string word;
    return word;
}

// "bytes a-b/T" or "bytes */T"; T may be "*".
struct ContentRange {
    // -1 stands for a number the header does not give. Check valid first: a parse that fails
    // halfway may leave some fields filled.
    std::int64_t first = -1, last = -1, total = -1;
    bool valid = false;
};

ContentRange parseContentRange(const std::string& value) {
    ContentRange r;
    std::string v = value;
    auto pos = ns::ascii::lowercased(v).find("bytes");
    if (pos == std::string::npos) return r;
    v = v.substr(pos + 5);
    while (!v.empty() && (v[0] == ' ' || v[0] == '=')) v.erase(0, 1);
    auto slash = v.find('/');
    if (slash == std::string::npos) return r;
    std::string range = v.substr(0, slash), total = v.substr(slash + 1);
    auto parse = [](const std::string& t, std::int64_t& out) {
        if (t.empty()) return false;
        std::int64_t x = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return false;
            // Stops before x * 10 plus a digit could pass INT64_MAX, so an absurdly long number
            // makes the header invalid instead of overflowing.
            if (x > (INT64_MAX - 9) / 10) return false;
            x = x * 10 + (c - '0');
        }
        out = x;
        return true;
    };
    if (total != "*" && !parse(total, r.total)) return r;
    if (range != "*") {
        auto dash = range.find('-');
        if (dash == std::string::npos || !parse(range.substr(0, dash), r.first) ||
            !parse(range.substr(dash + 1), r.last))
            return r;
    }
    r.valid = true;
    return r;
}

} // namespace

BPDownload::BPDownload() = default;

// Ends the activity but leaves the temporary file and the state file on disk, where restoreState
// can pick them up again.
BPDownload::~BPDownload() {
    if (timer_) timer_->invalidate();
    if (connection_) connection_->cancel();
    closeWriteFile();
}

// --- folders and names ---

std::string BPDownload::unfinishedFolder() {
    return ns::strings::appendingPathComponent(BPDownloadServices::shared()->libraryFolder(),
                                               "Private Documents/Downloads/Unfinished");
}

std::string BPDownload::restoreFolder() {
    return ns::strings::appendingPathComponent(BPDownloadServices::shared()->libraryFolder(),
                                               "Private Documents/Downloads/Restore");
}

std::string BPDownload::userAgent() {
    if (BPDownloadServices::shared()->isIPad())
        return "Mozilla/5.0 (iPad; U; CPU OS 4_2 like Mac OS X; ru-ru) AppleWebKit/533.17.9 (KHTML, like Gecko) "
               "Mobile/8C134";
    return "Mozilla/5.0 (iPhone; U; CPU iPhone OS 4_1 like Mac OS X; en-us) AppleWebKit/532.9 (KHTML, like Gecko) "
           "Mobile/8J2";
}

void BPDownload::setEscapedURLSiteWord(std::string word) { escapedURLSiteWord() = std::move(word); }

std::string BPDownload::uniqueFilePath(const std::string& path) { return ns::freeFilePath(path); }

std::string BPDownload::safeFileName(const std::string& name) { return ns::safeFileName(name); }

bool BPDownload::isFetchableURL(const std::string& url) { return BPUtils::isWebURL(url); }

bool BPDownload::isFetchableURL(const ns::Ref<ns::URL>& url) { return BPUtils::isWebURL(url); }

std::string BPDownload::relativePath(const std::string& absolute) const {
    return BPDownloadServices::shared()->relativePathFromAbsolutePath(absolute);
}

// An empty path stays empty, one that is still absolute is returned as it is, and the rest is
// resolved against the library folder. The result can therefore lie anywhere, which is why
// restoreState tests it with isInside.
std::string BPDownload::absolutePath(const std::string& stored) const {
    std::string value = stored;
    // Absolute paths written by older versions.
    if (ns::strings::hasPrefix(value, "/var/")) value = relativePath(value);
    if (value.empty()) return "";
    if (ns::strings::hasPrefix(value, "/")) return value;
    return BPDownloadServices::shared()->absolutePathFromRelativePath(value);
}

// Compares the path texts after standardizing them; depth is the largest number of components
// allowed below the folder. For folder /a/b, the path /a/b/c has one component and passes with
// depth 1, while /a/b/c/d needs depth 2. The folder itself is not inside.
bool BPDownload::isInside(const std::string& path, const std::string& folder, int depth) {
    std::string p = ns::strings::standardizingPath(path);
    std::string f = ns::strings::standardizingPath(folder);
    // The slash right after the prefix is what keeps /a/bc from counting as inside /a/b.
    if (!(p.size() > f.size() + 1 && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/')) return false;
    std::string rest = p.substr(f.size() + 1);
    int components = 1;
    for (char c : rest) components += c == '/';
    for (const auto& c : ns::strings::pathComponents(rest))
        if (c == ".." || c == ".") return false;
    return components <= depth;
}

// O_TRUNC empties a file that already exists, so this serves both to create the temporary file and
// to throw away its bytes before a fetch from byte 0.
bool BPDownload::createEmptyFile(const std::string& path, ns::Error* error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = ns::Error::posix(errno, path);
        return false;
    }
    ::close(fd);
    return true;
}

void BPDownload::deleteStateFile() const {
    auto& fm = ns::FileManager::defaultManager();
    // The existence test follows links, so a link whose target is gone looks absent; the second
    // test catches it and the link itself is removed.
    if (!restoreFilePath_.empty() && (fm.fileExistsAtPath(restoreFilePath_) || fm.isSymbolicLinkAtPath(restoreFilePath_)))
        if (ns::Error error; !fm.removeItemAtPath(restoreFilePath_, &error))
            ns::log("BPDownload: cannot remove {}: {}", restoreFilePath_, error.description());
}

void BPDownload::deleteTemporaryFiles() const {
    auto& fm = ns::FileManager::defaultManager();
    if (!tmpFilePath_.empty() && (fm.fileExistsAtPath(tmpFilePath_) || fm.isSymbolicLinkAtPath(tmpFilePath_)))
        if (ns::Error error; !fm.removeItemAtPath(tmpFilePath_, &error))
            ns::log("BPDownload: cannot remove {}: {}", tmpFilePath_, error.description());
}

// Nullopt means the size could not be read or the path is no regular file. An empty file gives 0,
// a valid size from which start fetches everything.
std::optional<std::int64_t> BPDownload::sizeOfFile(const std::string& path, ns::Error* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (error) *error = ns::Error::posix(errno, path);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = ns::Error(ns::CocoaErrorDomain, ns::FileReadUnknownError, "Not a regular file");
        return std::nullopt;
    }
    return std::int64_t(st.st_size);
}

// --- creation and state ---

void BPDownload::initWithURL(const std::string& url, const std::string& fileName,
                             const std::optional<std::string>& saveDirectory) {
    status_ = BPDownloadStatusWaiting;
    originalFileName_ = safeFileName(fileName);
    URL_ = url;
    const std::string& word = escapedURLSiteWord();
    if (!word.empty() && url.find(word) != std::string::npos) URL_ = ns::strings::addingPercentEscapes(url);
    if (saveDirectory) saveDirectory_ = *saveDirectory;

    auto& fm = ns::FileManager::defaultManager();
    std::string unfinished = unfinishedFolder();
    std::string restore = restoreFolder();
    // A folder that cannot be created is only logged; start reports the trouble later, when it
    // finds no temporary file to measure.
    for (const std::string& folder : {unfinished, restore})
        if (ns::Error error; !fm.createDirectoryAtPath(folder, true, &error))
            ns::log("BPDownload: cannot create {}: {}", folder, error.description());
    {
        // The temporary name is chosen and its file created under one lock, so another download
        // with the same file name finds it taken. Without the lock both could pick the same path
        // and write into one file.
        std::lock_guard lock(classLock());
        tmpFilePath_ = uniqueFilePath(ns::strings::appendingPathComponent(unfinished, originalFileName_));
        restoreFilePath_ = uniqueFilePath(ns::strings::appendingPathComponent(restore, originalFileName_ + ".plist"));
        createEmptyFile(tmpFilePath_);
    }
    saveState();
}

void BPDownload::addQueueKeys(ns::Value& state) const {
    state["queueOrder"] = queueOrder_;
    state["kind"] = kind();
}

// Reads more than addQueueKeys writes: the encoding flag and the validators are stored by
// currentState itself. Missing keys give 0, false and empty validators.
void BPDownload::readQueueKeys(const ns::Value& state) {
    queueOrder_ = state["queueOrder"].asInt(0);
    contentEncoded_ = state["contentEncoded"].asBool(false);
    validators_ = Validators::read(state);
}

// Gives the value for If-Range. A weak tag (W/ prefix) does not promise identical bytes, so HTTP
// does not allow it there and the modification date is used instead. With neither, the result is
// empty and transferRequest leaves the header out.
std::string BPDownload::Validators::ifRange() const {
    if (!etag.empty() && !ns::strings::hasPrefix(etag, "W/")) return etag;
    return lastModified;
}

// The tags decide when both sides have one, otherwise the dates when both have one. A validator
// missing on either side is no evidence of a change, so the answer is then false.
bool BPDownload::Validators::differFrom(const Validators& answer) const {
    if (!etag.empty() && !answer.etag.empty()) return etag != answer.etag;
    if (!lastModified.empty() && !answer.lastModified.empty()) return lastModified != answer.lastModified;
    return false;
}

BPDownload::Validators BPDownload::Validators::of(const ns::Ref<ns::URLResponse>& response) {
    Validators v;
    if (auto http = ns::cast<ns::HTTPURLResponse>(response)) {
        v.etag = ns::ascii::trimmed(http->valueForHTTPHeaderField("ETag"));
        v.lastModified = ns::ascii::trimmed(http->valueForHTTPHeaderField("Last-Modified"));
    }
    return v;
}

void BPDownload::Validators::write(ns::Value& into) const {
    if (!etag.empty()) into["etag"] = etag;
    if (!lastModified.empty()) into["lastModified"] = lastModified;
}

BPDownload::Validators BPDownload::Validators::read(const ns::Value& from) {
    // State files written before validators were kept have none: nothing to compare.
    Validators v;
    if (from["etag"].isString()) v.etag = from["etag"].asString();
    if (from["lastModified"].isString()) v.lastModified = from["lastModified"].asString();
    return v;
}

// Paths are stored relative to the library folder and resolved again by absolutePath on restore.
// The downloaded size is not stored: restoreState and start take it from the temporary file, which
// also counts bytes written after the last save.
ns::Value BPDownload::currentState() const {
    ns::Value state = ns::Value::dict();
    state["URL"] = URL_;
    if (saveDirectory_) state["saveDirectory"] = relativePath(*saveDirectory_);
    state["tmpFilePath"] = relativePath(tmpFilePath_);
    state["fileSize"] = fileSize_;
    state["status"] = std::int32_t(status_);
    state["originalFileName"] = originalFileName_;
    if (contentEncoded_) state["contentEncoded"] = true;
    validators_.write(state);
    addQueueKeys(state);
    return state;
}

void BPDownload::saveState() {
    // Without a path, before initWithURL or restoreState has set one, there is nowhere to save. A
    // failed write is logged and the download goes on.
    if (restoreFilePath_.empty()) return;
    ns::Error error;
    if (!ns::PropertyList::writeFile(currentState(), restoreFilePath_, ns::PropertyList::Format::XML, &error))
        ns::log("BPDownload: cannot write state file {}: {}", restoreFilePath_, error.description());
}

// False means the download must not be used: the URL is missing or the temporary path is outside
// the unfinished folder. In the second case some fields are already set.
bool BPDownload::restoreState(const std::string& path) {
    ns::Value state = ns::PropertyList::readFile(path);
    if (!state.isDict() || !state["URL"].isString()) return false;
    restoreFilePath_ = path;
    URL_ = state["URL"].asString();
    if (state.contains("saveDirectory")) saveDirectory_ = absolutePath(state["saveDirectory"].asString());
    tmpFilePath_ = absolutePath(state["tmpFilePath"].asString());
    // A temp path that leads anywhere else is not ours to write or delete.
    if (!isInside(tmpFilePath_, unfinishedFolder())) return false;
    fileSize_ = state["fileSize"].asInt(0);
    std::int64_t s = state["status"].asInt(0);
    // A number outside 0 to 4 cannot be cast to a known status; 7, for example, becomes an error.
    status_ = (s >= 0 && s <= 4) ? BPDownloadStatus(s) : BPDownloadStatusError;
    if (auto size = sizeOfFile(tmpFilePath_)) downloadedSize_ = *size;
    if (state["originalFileName"].isString())
        originalFileName_ = safeFileName(state["originalFileName"].asString());
    else
        originalFileName_ = ns::strings::lastPathComponent(tmpFilePath_);
    readQueueKeys(state);
    // Comes last because start needs the URL, the path, the encoding flag and the validators, the
    // last two set by readQueueKeys just above.
    if (status_ == BPDownloadStatusActive) start();
    return true;
}

// --- transfer ---

void BPDownload::startSpeedTimer() {
    if (timer_) return;
    // The repeating timer holds its closure and the download holds the timer; a strong reference
    // here would close the circle and the destructor would never run.
    ns::Weak<BPDownload> weak = self<BPDownload>();
    timer_ = ns::Timer::scheduledTimer(2.0, true, [weak](ns::Timer&) {
        if (auto d = weak.lock()) d->speedTimerHandler();
    });
}

void BPDownload::stopSpeedTimer() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

// Clearing connection_ is what silences the old transfer: a late callback no longer matches it and
// is dropped. The kept descriptor is closed too, so the next transfer opens its own file.
void BPDownload::cancelConnection() {
    if (connection_) connection_->cancel();
    connection_ = nullptr;
    closeWriteFile();
}

ns::Error BPDownload::httpError(int statusCode, const std::string& url) {
    ns::Value info = ns::Value::dict();
    info[ns::LocalizedDescriptionKey] =
        "HTTP " + std::to_string(statusCode) + " " + ns::HTTPURLResponse::localizedStringForStatusCode(statusCode);
    info[ns::URLErrorFailingURLStringErrorKey] = url;
    return ns::Error(BPDownloadHTTPErrorDomain, statusCode, info);
}

ns::Error BPDownload::unsupportedURLError(const std::string& url) {
    ns::Value info = ns::Value::dict();
    info[ns::LocalizedDescriptionKey] = "unsupported URL";
    info[ns::URLErrorFailingURLStringErrorKey] = url;
    return ns::Error(ns::URLErrorDomain, ns::URLErrorUnsupportedURL, info);
}

ns::Ref<ns::MutableURLRequest> BPDownload::transferRequest(const std::string& url, std::int64_t from,
                                                           const std::string& ifRange) {
    return transferRequest(ns::URL::URLWithString(url), from, ifRange);
}

ns::Ref<ns::MutableURLRequest> BPDownload::transferRequest(const ns::Ref<ns::URL>& url, std::int64_t from,
                                                           const std::string& ifRange) {
    auto request = ns::MutableURLRequest::requestWithURL(url, ns::URLRequestReloadIgnoringLocalCacheData, 60);
    request->setValue(userAgent(), "User-Agent");
    // Sizes and ranges then count the bytes that reach the file.
    request->setValue("identity", "Accept-Encoding");
    // Offset 0 asks for the whole file without a Range header; offset 1000 sends "bytes=1000-".
    if (from > 0) {
        request->setValue("bytes=" + std::to_string(from) + "-", "Range");
        // A server whose file is not that version any more sends the whole new one.
        if (!ifRange.empty()) request->setValue(ifRange, "If-Range");
    }
    return request;
}

// The reason goes to the log and to error_, but the queue manager gets the status change without
// an error. The state is still saved and the local notification still shown, as changeStatus does
// both.
void BPDownload::failQuietly(ns::Error reason) {
    ns::log("download {}: {}", fileName(), reason.localizedDescription());
    error_ = std::move(reason);
    changeStatus(BPDownloadStatusError);
}

void BPDownload::start() {
    startSpeedTimer();
    // The size on disk is the resume offset. A missing file is an error here, even for a download
    // that has received nothing yet, since initWithURL and forceRestart create an empty one.
    auto size = sizeOfFile(tmpFilePath_);
    if (!size) {
        changeStatus(BPDownloadStatusError);
        return;
    }
    if (!isFetchableURL(URL_)) {
        changeStatus(BPDownloadStatusError, unsupportedURLError(URL_));
        return;
    }
    downloadedSize_ = *size;
    // Decoded bytes of a compressed answer have no offset in what the server sends.
    if (contentEncoded_ && downloadedSize_ != 0) downloadedSize_ = 0;
    // Stays fixed while downloadedSize_ grows with each chunk; checkResponse must judge the answer
    // against the offset that was asked for.
    requestedOffset_ = downloadedSize_;
    auto request = transferRequest(URL_, downloadedSize_, validators_.ifRange());
    // appendToFile only adds at the end, so the file has to be empty before byte 0 arrives.
    // Otherwise the bytes kept from a compressed answer would stay in front of the new ones.
    if (downloadedSize_ == 0) createEmptyFile(tmpFilePath_);
    error_.reset();
    changeStatus(BPDownloadStatusActive);
    if (status_ != BPDownloadStatusActive) return; // stopped from inside the status change
    // An earlier transfer has to end before connection_ is replaced, or both would go on loading
    // at once.
    cancelConnection();
    connection_ = ns::URLConnection::connectionWithRequest(request, self<BPDownload>());
    if (!connection_) changeStatus(BPDownloadStatusError);
}

// The connection is gone before the status change is announced, so no more data arrives while the
// queue reacts to it. The held bytes stay for a later start.
void BPDownload::stop() {
    cancelConnection();
    stopSpeedTimer();
    changeStatus(BPDownloadStatusStopped);
}

// Ends the transfer without touching the status or the state file. A download saved as active
// therefore stays active on disk, and restoreState starts it again.
void BPDownload::freeze() {
    cancelConnection();
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

// Works only from stopped or error; in the other states the call does nothing. What was known of
// the old file goes as well: an old size or validator would make checkResponse compare the new
// answer with a version no longer held.
void BPDownload::forceRestart() {
    if (status_ != BPDownloadStatusStopped && status_ != BPDownloadStatusError) return;
    auto& fm = ns::FileManager::defaultManager();
    if (fm.fileExistsAtPath(tmpFilePath_)) fm.removeItemAtPath(tmpFilePath_);
    status_ = BPDownloadStatusWaiting;
    fileSize_ = 0;
    downloadedSize_ = 0;
    contentEncoded_ = false;
    validators_ = {};
    error_.reset();
    createEmptyFile(tmpFilePath_);
    saveState();
    start();
}

// The order matters: the state is on disk before the queue hears of the change. The manager may
// stop or restart the download from inside the call, so callers that go on afterwards must check
// the status again, as start does. Without an error argument the earlier error_ is kept.
void BPDownload::changeStatus(BPDownloadStatus status, const std::optional<ns::Error>& error) {
    status_ = status;
    if (error) error_ = error;
    saveState();
    auto keep = self<BPDownload>(); // the queue may drop its entry while it is told
    BPDownloadManager::instance()->statusChanged(keep, error);
    if (status == BPDownloadStatusError)
        BPDownloadServices::shared()->showLocalNotification(ns::localized("Download error", "BPDownloading"),
                                                            ns::localized("View", "BPDownloading"));
}

void BPDownload::speedTimerHandler() {
    // The timer fires every 2 seconds, so half the kibibytes counted since the last tick is the
    // speed per second: 204800 bytes are 200 KiB, giving 100.
    speed_ = std::uint32_t(double(float(nButesPerSpeedInterval_) * (1.0f / 1024.0f)) * 0.5);
    nButesPerSpeedInterval_ = 0;
}

// Only judges and changes nothing in the download; applyResponseCheck carries the verdict out. A
// total of -1 means the size is unknown, and a knownSize of 0 or less is not compared on a resume
// that gets a 206.
BPDownload::ResponseCheck BPDownload::checkResponse(const ns::Ref<ns::URLResponse>& response,
                                                    std::int64_t requestedOffset, std::int64_t knownSize,
                                                    const Validators& kept) {
    ResponseCheck check;
    check.validators = Validators::of(response);
    std::int64_t length = response ? response->expectedContentLength() : -1;
    auto http = ns::cast<ns::HTTPURLResponse>(response);
    // An answer that is not HTTP counts as a 200, so on a resume it leads to starting over.
    int code = http ? http->statusCode() : 200;
    check.statusCode = code;
    ContentRange range;
    if (http) range = parseContentRange(http->valueForHTTPHeaderField("Content-Range"));
    if (http) {
        std::string coding = ns::ascii::lowercased(ns::ascii::trimmed(http->valueForHTTPHeaderField("Content-Encoding")));
        check.encoded = !coding.empty() && coding != "identity";
    }
    auto mismatch = [&](std::string why) {
        check.verdict = ResponseVerdict::Mismatch;
        check.reason = std::move(why);
        return check;
    };
    std::string held = std::to_string(requestedOffset);

    if (requestedOffset > 0 && code == 416) {
        // Nothing left to send: complete when the file already holds the whole size.
        std::int64_t total = range.valid ? range.total : -1;
        if ((total >= 0 && total == requestedOffset) || (total < 0 && knownSize == requestedOffset)) {
            check.verdict = ResponseVerdict::AlreadyComplete;
            check.total = requestedOffset;
            return check;
        }
        return mismatch(total >= 0 ? "the server has " + std::to_string(total) + " bytes, " + held + " are held"
                                   : "the server refused the resume from byte " + held);
    }
    if (code < 200 || code > 299) {
        check.verdict = ResponseVerdict::HTTPError;
        return check;
    }
    if (requestedOffset > 0) {
        if (code != 206) {
            // The server ignored the range and sends everything from byte 0.
            check.verdict = ResponseVerdict::StartOver;
            check.total = check.encoded ? -1 : length;
            return check;
        }
        // The rest of another version of the file would splice two files.
        if (kept.differFrom(check.validators)) {
            // Tested before the ranges and sizes, so a changed file is fetched anew instead of
            // failing as a mismatch.
            check.verdict = ResponseVerdict::Refetch;
            check.reason = "the file on the server changed";
            return check;
        }
        // A compressed slice cannot be decoded on its own.
        if (check.encoded) {
            check.verdict = ResponseVerdict::Refetch;
            return check;
        }
        // A 206 without a usable Content-Range is taken to begin at the requested byte.
        if (range.valid && range.first >= 0 && range.first != requestedOffset)
            return mismatch("the server resumed at byte " + std::to_string(range.first) + " instead of " + held);
        // The length of a partial answer counts just the rest: 1000 bytes held and a length of 500
        // make a total of 1500. A total in Content-Range takes precedence.
        std::int64_t total = -1;
        if (range.valid && range.total >= 0)
            total = range.total;
        else if (length >= 0)
            total = requestedOffset + length;
        // With 1500 known and 1600 announced, appending would join parts of two different files.
        if (knownSize > 0 && total >= 0 && total != knownSize)
            return mismatch("the file on the server is now " + std::to_string(total) + " bytes, not " +
                            std::to_string(knownSize));
        check.total = total >= 0 ? total : (knownSize > 0 ? knownSize : -1);
        return check;
    }
    // From byte 0: the answer's length is the size (a 206 to a request without
    // range names the whole size in its Content-Range). A compressed body is
    // counted as it is decoded.
    if (check.encoded)
        check.total = -1;
    else if (code == 206 && range.valid && range.total >= 0 && range.first == 0)
        check.total = range.total;
    else
        check.total = length;
    return check;
}

// The code is 416 whatever the server answered, so a 206 that starts at the wrong byte is reported
// with it too.
ns::Error BPDownload::mismatchError(const std::string& reason, const std::string& url) {
    ns::Value info = ns::Value::dict();
    info[ns::LocalizedDescriptionKey] = "The answer does not fit the data already downloaded (" + reason +
                                        "); use Restart to download it again from the beginning";
    info[ns::URLErrorFailingURLStringErrorKey] = url;
    return ns::Error(BPDownloadHTTPErrorDomain, 416, info);
}

void BPDownload::didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                                    const ns::Ref<ns::URLResponse>& response) {
    if (connection != connection_) return;
    BPDownloadManager::instance()->fileSizeDetected(self<BPDownload>());
    if (connection != connection_) return; // stopped by an observer of the size
    ResponseCheck check = checkResponse(response, requestedOffset_, fileSize_, validators_);
    // The closure runs when the file turns out to be complete already; no finish callback will
    // follow then, so it stops the timer and sets the final status itself.
    if (!applyResponseCheck(check, tmpFilePath_, URL_, [this] {
            stopSpeedTimer();
            changeStatus(BPDownloadStatusFinished);
        }))
        return;
    saveState();
}

// True means this connection goes on delivering and its data may be appended. False means it was
// cancelled, and either a new one was started or the status has changed, so the caller must leave
// at once.
bool BPDownload::applyResponseCheck(const ResponseCheck& check, const std::string& tmp, const std::string& url,
                                    const std::function<void()>& alreadyComplete) {
    switch (check.verdict) {
    case ResponseVerdict::Continue:
        fileSize_ = check.total;
        contentEncoded_ = check.encoded;
        // The bytes from here on are of this version (a resume keeps the version it asked for).
        if (requestedOffset_ == 0 || validators_.empty()) validators_ = check.validators;
        return true;
    case ResponseVerdict::StartOver:
        // The same connection now delivers from byte 0, so the counters and the file have to be
        // reset before its first chunk is appended.
        downloadedSize_ = 0;
        requestedOffset_ = 0;
        createEmptyFile(tmp);
        fileSize_ = check.total;
        contentEncoded_ = check.encoded;
        validators_ = check.validators;
        return true;
    // Asks again on a new connection, whose answer comes back through didReceiveResponse. This
    // cannot go round in circles: checkResponse gives this verdict only for an offset above 0, and
    // the offset is 0 from here on.
    case ResponseVerdict::Refetch: {
        if (!check.reason.empty()) ns::log("download {}: {}; fetching it again from byte 0", fileName(), check.reason);
        cancelConnection();
        validators_ = {};
        downloadedSize_ = 0;
        requestedOffset_ = 0;
        createEmptyFile(tmp);
        fileSize_ = 0;
        contentEncoded_ = false;
        connection_ = ns::URLConnection::connectionWithRequest(transferRequest(url, 0), self<BPDownload>());
        if (!connection_) changeStatus(BPDownloadStatusError);
        return false;
    }
    case ResponseVerdict::AlreadyComplete:
        // Cancelled first, so that the body of the 416 answer is not appended to the complete
        // file.
        cancelConnection();
        fileSize_ = check.total;
        alreadyComplete();
        return false;
    case ResponseVerdict::Mismatch:
        // The bytes held stay: the server may come back to its old answer.
        cancelConnection();
        changeStatus(BPDownloadStatusError, mismatchError(check.reason, url));
        return false;
    case ResponseVerdict::HTTPError:
        // The body of an error answer is a message from the server, not file data, and must not
        // reach the temporary file.
        cancelConnection();
        changeStatus(BPDownloadStatusError, httpError(check.statusCode, url));
        return false;
    }
    return true;
}

void BPDownload::closeWriteFile() {
    if (writeFd_ >= 0) ::close(writeFd_);
    // The -1 marks the descriptor as closed, so a second call does not close a number the system
    // may have given to another file.
    writeFd_ = -1;
}

bool BPDownload::appendToFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                              bool postException, bool keepOpen) {
    // A plain download opens and closes per chunk, so that no descriptor stays
    // open between callbacks; a short part keeps it for its own transfer.
    int fd = keepOpen && writeFd_ >= 0 ? writeFd_ : ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // The open call does not create files: if the temporary file has vanished, the download fails
    // instead of going on in a new file that lacks the earlier bytes.
    if (fd < 0) {
        cancelConnection();
        changeStatus(BPDownloadStatusError);
        return false;
    }
    if (keepOpen) writeFd_ = fd;
    std::size_t done = 0;
    int err = 0;
    // A write may take just part of the data, so the loop goes on from what was taken. An
    // interrupted call is repeated, and a write of 0 bytes becomes EIO, as repeating it could loop
    // forever.
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) {
            err = EIO;
            break;
        }
        done += std::size_t(n);
    }
    if (!keepOpen || err != 0) {
        ::close(fd);
        if (keepOpen) writeFd_ = -1;
    }
    if (err == 0) return true;
    ns::Error fileError = ns::Error::posix(err, path);
    ns::Value info = ns::Value::dict();
    info["error"] = ns::make<BPDownloadErrorObject>(
        ns::Error("NSFileHandleOperationException", 0, fileError.userInfo()));
    // Observers of the status or the notification may drop the last other reference; this one
    // keeps the download alive until the end of the call.
    auto keep = self<BPDownload>();
    cancelConnection();
    if (postException) {
        // A plain download announces the full disk before its status changes.
        ns::NotificationCenter::defaultCenter().post(BPDownloadFileHandleOperationExceptionNotification,
                                                     ns::Value(keep), info);
        changeStatus(BPDownloadStatusError);
    } else {
        changeStatus(BPDownloadStatusError);
        ns::NotificationCenter::defaultCenter().post(BPDownloadFileHandleOperationExceptionNotification,
                                                     ns::Value(keep), info);
    }
    return false;
}

void BPDownload::didReceiveData(const ns::Ref<ns::URLConnection>& connection, const ns::Bytes& data) {
    if (connection != connection_) return;
    downloadedSize_ += std::int64_t(data.size());
    if (!appendToFile(tmpFilePath_, data.data(), data.size(), true)) {
        // Takes back the whole chunk even if part of it reached the file; start measures the file
        // again before it resumes.
        downloadedSize_ -= std::int64_t(data.size());
        return;
    }
    nButesPerSpeedInterval_ += std::int32_t(data.size());
    if (auto d = delegate_.lock()) d->downloadRecvData(*this);
}

void BPDownload::connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& connection) {
    if (connection != connection_) return;
    connection_ = nullptr;
    stopSpeedTimer();
    // With a negative, unknown size the end of the connection is the only sign of completeness. If
    // 1500 bytes were announced and 1200 came, the status is an error, and a later start can ask
    // for the rest from byte 1200.
    if (fileSize_ < 0 || fileSize_ == downloadedSize_)
        changeStatus(BPDownloadStatusFinished);
    else
        changeStatus(BPDownloadStatusError);
}

// The failure of a connection already replaced or cancelled must not mark the current transfer as
// failed. The bytes received so far stay in the file for the next start.
void BPDownload::didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) {
    if (connection != connection_) return;
    connection_ = nullptr;
    changeStatus(BPDownloadStatusError, error);
}

ns::Ref<ns::URLRequest> BPDownload::willSendRequest(const ns::Ref<ns::URLConnection>&,
                                                   const ns::Ref<ns::URLRequest>& request,
                                                   const ns::Ref<ns::URLResponse>&) {
    // A redirect to another scheme (file:, data:) is not followed: the redirect
    // answer itself then arrives and fails the download.
    if (!request || !request->URL() || !isFetchableURL(request->URL()->absoluteURL())) return nullptr;
    return request;
}

ns::Ref<ns::CachedURLResponse> BPDownload::willCacheResponse(const ns::Ref<ns::URLConnection>&,
                                                             const ns::Ref<ns::CachedURLResponse>&) {
    // Null keeps the answer out of the URL cache; the data goes to the temporary file.
    return nullptr;
}
