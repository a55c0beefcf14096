#pragma once
// One resumable HTTP download of one URL into a temp file in the unfinished
// folder, with a state file in the restore folder rewritten at every status
// change and at every response, so that the queue can rebuild it after a restart
// and resume it with a range request from the temp file's size.
//
// The answer's status is examined: a non-2xx answer fails the download; on a
// resumed request 206 resumes (its Content-Range must start where the file ends),
// 200 starts again from byte 0, and 416 finishes when the file already has the
// whole size. A resume answer that does not fit keeps the bytes already fetched
// and fails with the reason; "Restart" starts over.
//
// The ETag and Last-Modified of the answer the bytes held came from are kept
// with the state; a resume sends them as If-Range, so that a server whose file
// changed sends the new one whole, and a 206 that names other validators (a
// server that ignores If-Range) is thrown away and fetched again from byte 0.
//
// Requests ask for the identity encoding, so that lengths and ranges count the
// bytes written. A server that compresses anyway is read decoded: its length is
// unknown until the end, and a resume of such data starts again from byte 0.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "downloads/logic/BPDownloadStatus.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Timer.h"
#include "foundation/URLConnection.h"
#include "foundation/Value.h"

inline constexpr const char* BPDownloadFileHandleOperationExceptionNotification =
    "BPDownloadFileHandleOperationExceptionNotification";

// An error object as notification user info carries it ("ERROR", "error").
class BPDownloadErrorObject : public ns::Object {
public:
    explicit BPDownloadErrorObject(ns::Error e) : error(std::move(e)) {}
    ns::Error error;
    std::string description() const override { return error.description(); }
};

// The domain of the errors made for HTTP answers (code: the HTTP status).
inline constexpr const char* BPDownloadHTTPErrorDomain = "BPDownloadHTTPErrorDomain";

class BPDownload : public ns::Object, public ns::URLConnectionDelegate {
public:
    BPDownload();
    ~BPDownload() override;

    // initWithURL:fileName:saveDirectory: — status 0, an empty temp file, the first
    // state file. The name becomes one safe path component first.
    void initWithURL(const std::string& url, const std::string& fileName,
                     const std::optional<std::string>& saveDirectory = std::nullopt);
    // restoreState: — false (and nothing started) when the file is not a usable
    // state file: unreadable, no "URL", or a temp path outside the unfinished folder.
    virtual bool restoreState(const std::string& path);

    virtual void start();
    virtual void stop();
    virtual void freeze();
    virtual void forceRestart();
    virtual void changeStatus(BPDownloadStatus status, const std::optional<ns::Error>& error = std::nullopt);
    virtual void saveState();
    virtual ns::Value currentState() const;
    // The state file and what belongs to it; the fetched data; each ignores errors.
    virtual void deleteStateFile() const;
    virtual void deleteTemporaryFiles() const;
    virtual void speedTimerHandler();

    virtual std::string fileName() const { return originalFileName_; }
    bool isActive() const { return status_ == BPDownloadStatusActive; }
    void show() {}

    // The path itself when nothing is there, else "base (n).ext" for the first free n.
    static std::string uniqueFilePath(const std::string& path);
    // One safe path component: no "/", "\\", NUL or control characters, not "." or
    // "..", at most 255 bytes (cut at a character boundary, keeping the extension).
    static std::string safeFileName(const std::string& name);
    // Only http and https URLs are fetched.
    static bool isFetchableURL(const std::string& url);
    static bool isFetchableURL(const ns::Ref<ns::URL>& url);
    // Library + "/Private Documents/Downloads/" + "/Unfinished/" or "/Restore/".
    static std::string unfinishedFolder();
    static std::string restoreFolder();
    // The request header every download sends, by device kind.
    static std::string userAgent();
    // The word that makes creation escape a URL text (empty: never).
    static void setEscapedURLSiteWord(std::string word);

    // --- fields ---
    BPDownloadStatus status() const { return status_; }
    const std::string& URL() const { return URL_; }
    const std::optional<std::string>& saveDirectory() const { return saveDirectory_; }
    std::int64_t fileSize() const { return fileSize_; }
    std::int64_t downloadedSize() const { return downloadedSize_; }
    std::uint32_t speed() const { return speed_; }
    BPDownloadDelegate* delegate() const { return delegate_.lock().get(); }
    bool hasDelegate(const BPDownloadDelegate* d) const { return d && delegate_.lock().get() == d; }
    void setDelegate(const ns::Weak<BPDownloadDelegate>& d) { delegate_ = d; }
    const ns::Ref<ns::URLConnection>& connection() const { return connection_; }
    const ns::Ref<ns::Timer>& timer() const { return timer_; }
    const std::string& tmpFilePath() const { return tmpFilePath_; }
    const std::string& restoreFilePath() const { return restoreFilePath_; }
    const std::string& originalFileName() const { return originalFileName_; }

    // Position in the queue, oldest lowest ("queueOrder" in the state file).
    std::int64_t queueOrder() const { return queueOrder_; }
    void setQueueOrder(std::int64_t order) { queueOrder_ = order; }
    // The class, stored under "kind" so that restore makes the same class again.
    virtual const char* kind() const { return "BPDownload"; }

    // The last error the download failed with (also when none was announced).
    const std::optional<ns::Error>& error() const { return error_; }

    // What tells one version of the file on the server from another.
    struct Validators {
        std::string etag, lastModified;
        bool empty() const { return etag.empty() && lastModified.empty(); }
        // The If-Range value: the ETag unless it is weak (which If-Range cannot
        // carry), else the date; empty when there is neither.
        std::string ifRange() const;
        // Whether the answer's validators name another version than these; a
        // validator either side lacks tells nothing.
        bool differFrom(const Validators& answer) const;
        static Validators of(const ns::Ref<ns::URLResponse>& response);
        void write(ns::Value& into) const;
        static Validators read(const ns::Value& from);
    };
    const Validators& validators() const { return validators_; }

    // What a response means for a transfer that asked for bytes from offset on.
    enum class ResponseVerdict {
        Continue,        // write the body after the bytes held
        StartOver,       // the body starts at byte 0: empty the file first
        Refetch,         // unusable (a compressed slice, another version): ask again from byte 0
        AlreadyComplete, // 416 for a file that already holds the whole size
        Mismatch,        // the answer does not fit the bytes held
        HTTPError,
    };
    struct ResponseCheck {
        ResponseVerdict verdict = ResponseVerdict::Continue;
        std::int64_t total = -1; // the whole size when known
        int statusCode = 200;
        bool encoded = false;    // the body arrives compressed (and is decoded)
        std::string reason;      // why a Mismatch does not fit, or a Refetch is needed
        Validators validators;   // the answer's own
    };
    // requestedOffset: the Range start sent (0 without one); knownSize: the size
    // expected so far (0 or -1 unknown); kept: the validators of the bytes held.
    // Pure: no state, no sockets.
    static ResponseCheck checkResponse(const ns::Ref<ns::URLResponse>& response, std::int64_t requestedOffset,
                                       std::int64_t knownSize, const Validators& kept = {});

    // --- URL connection ---
    ns::Ref<ns::URLRequest> willSendRequest(const ns::Ref<ns::URLConnection>& connection,
                                            const ns::Ref<ns::URLRequest>& request,
                                            const ns::Ref<ns::URLResponse>& redirectResponse) override;
    void didReceiveResponse(const ns::Ref<ns::URLConnection>& connection, const ns::Ref<ns::URLResponse>& response) override;
    void didReceiveData(const ns::Ref<ns::URLConnection>& connection, const ns::Bytes& data) override;
    void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& connection) override;
    void didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) override;
    ns::Ref<ns::CachedURLResponse> willCacheResponse(const ns::Ref<ns::URLConnection>& connection,
                                                     const ns::Ref<ns::CachedURLResponse>& cachedResponse) override;

protected:
    static ns::Error httpError(int statusCode, const std::string& url);
    static ns::Error mismatchError(const std::string& reason, const std::string& url);
    // A GET for url as every transfer sends it; from > 0 asks for the rest, only
    // of the version ifRange names when it is given.
    static ns::Ref<ns::MutableURLRequest> transferRequest(const std::string& url, std::int64_t from,
                                                          const std::string& ifRange = "");
    static ns::Ref<ns::MutableURLRequest> transferRequest(const ns::Ref<ns::URL>& url, std::int64_t from,
                                                          const std::string& ifRange = "");
    // Fails without announcing an error object (the playlist failures), keeping
    // the reason as the download's error.
    void failQuietly(ns::Error reason);
    // Applies a response's verdict to the transfer into tmp. False when the
    // transfer ends here; alreadyComplete runs for a 416 that matches the size.
    bool applyResponseCheck(const ResponseCheck& check, const std::string& tmp, const std::string& url,
                            const std::function<void()>& alreadyComplete);
    static ns::Error unsupportedURLError(const std::string& url);

    // Appends to path; on failure cancels, posts the exception notification with
    // the error when postException, and sets status 3. True when written. With
    // keepOpen the file stays open in writeFd_ for the next chunk of the same
    // transfer (closeWriteFile ends it); else it is opened and closed per chunk.
    bool appendToFile(const std::string& path, const std::uint8_t* data, std::size_t size, bool postException,
                      bool keepOpen = false);
    virtual void closeWriteFile();
    void startSpeedTimer();
    void stopSpeedTimer();
    void cancelConnection();
    std::string relativePath(const std::string& absolute) const;
    std::string absolutePath(const std::string& stored) const;
    // path lies right inside folder (depth 1), or inside one of its sub-folders (depth 2).
    static bool isInside(const std::string& path, const std::string& folder, int depth = 1);
    // Creates or empties path; false with the file system's error.
    static bool createEmptyFile(const std::string& path, ns::Error* error = nullptr);
    static std::optional<std::int64_t> sizeOfFile(const std::string& path, ns::Error* error = nullptr);
    // Marks the queue order and kind in a state dictionary.
    void addQueueKeys(ns::Value& state) const;
    void readQueueKeys(const ns::Value& state);

    BPDownloadStatus status_ = BPDownloadStatusWaiting;
    std::string URL_;
    std::optional<std::string> saveDirectory_;
    std::int64_t fileSize_ = 0;
    std::int64_t downloadedSize_ = 0;
    ns::Weak<BPDownloadDelegate> delegate_;
    std::uint32_t speed_ = 0;
    ns::Ref<ns::URLConnection> connection_;
    std::int32_t nButesPerSpeedInterval_ = 0;
    ns::Ref<ns::Timer> timer_;
    std::string tmpFilePath_;
    std::string restoreFilePath_;
    std::string originalFileName_;
    std::int64_t queueOrder_ = 0;
    // The Range start of the running request.
    std::int64_t requestedOffset_ = 0;
    // The bytes held came from a compressed answer: they cannot be resumed with a
    // range ("contentEncoded" in the state file).
    bool contentEncoded_ = false;
    // Of the answer the bytes held came from ("etag", "lastModified" in the state file).
    Validators validators_;
    std::optional<ns::Error> error_;
    int writeFd_ = -1;
};
