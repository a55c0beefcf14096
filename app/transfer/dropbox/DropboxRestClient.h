#pragma once
// The request object of the Dropbox client: the service's HTTP API v2 (JSON
// calls on the API host, file bodies on the content host, the session's token
// as bearer) over the platform's URL loading. Every answer comes on the main
// run loop through the block given with the call, once, unless the call was
// cancelled. Failures carry an error of NSURLErrorDomain for connection
// problems, else of DropboxErrorDomain with the HTTP status as code (a missing
// path is 404) and user info "path" and "error".
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/URLRequest.h"
#include "transfer/dropbox/DropboxMetadata.h"
#include "transfer/dropbox/DropboxSession.h"

inline constexpr const char* DropboxErrorDomain = "DropboxErrorDomain";

class DropboxRestClient : public ns::Object {
public:
    // The size of the chunks of a chunked upload.
    static constexpr std::int64_t kChunkSize = 2097152;
    // An answer that is not what the service sends (broken JSON, no entry): this code in DropboxErrorDomain.
    static constexpr std::int64_t kInvalidResponse = -1011;
    // No linked account.
    static constexpr std::int64_t kNotLinked = 401;

    using MetadataCallback = std::function<void(const ns::Ref<DropboxMetadata>& metadata, const ns::Error* error)>;
    using AccountCallback = std::function<void(const std::optional<DropboxAccountInfo>& info, const ns::Error* error)>;
    using ProgressCallback = std::function<void(double fraction)>;
    using FileCallback = std::function<void(const std::string& localPath, const ns::Error* error)>;
    using ChunkCallback = std::function<void(const std::string& uploadId, std::int64_t offset, const ns::Error* error)>;
    using DoneCallback = std::function<void(const ns::Error* error)>;

    explicit DropboxRestClient(ns::Ref<DropboxSession> session = DropboxSession::sharedSession());
    ~DropboxRestClient() override;

    // The entry of a path; a folder comes with its contents.
    void loadMetadata(const std::string& path, MetadataCallback callback);
    // Name and quota.
    void loadAccountInfo(AccountCallback callback);
    // Into localPath, which is replaced only once the whole file arrived.
    void loadFile(const std::string& remotePath, const std::string& localPath, ProgressCallback progress,
                  FileCallback callback);
    // One request: folder + "/" + filename, replacing the revision parentRev (none: a new file).
    void uploadFile(const std::string& filename, const std::string& toPath, const std::string& parentRev,
                    const std::string& fromPath, ProgressCallback progress, MetadataCallback callback);
    // One chunk of kChunkSize bytes (less at the end) from offset; no upload id for the first.
    void uploadFileChunk(const std::string& uploadId, std::int64_t offset, const std::string& fromPath,
                         ChunkCallback callback);
    // Commits the chunks sent under uploadId.
    void uploadFileChunkCommit(const std::string& uploadId, const std::string& filename, const std::string& toPath,
                               const std::string& parentRev, MetadataCallback callback);
    void createFolder(const std::string& path, MetadataCallback callback);
    void deletePath(const std::string& path, DoneCallback callback);
    // No answer comes for any call made before.
    void cancelAllRequests();
    std::size_t requestCount() const { return requests_.size(); }

    // Removes the part files that downloads of an earlier run left in tmp/
    // (killed mid-way); those of this process's downloads stay. The count removed.
    static int removeLeftoverPartFiles();

    // JSON with everything outside printable ASCII as \u escapes (HTTP header values).
    static std::string headerSafeJSON(const ns::Value& value);

    class Request;
    struct Answer;

private:
    friend class Request;
    using AnswerCallback = std::function<void(const Answer& answer)>;

    void call(const std::string& endpoint, const ns::Value& arg, const std::string& path, AnswerCallback callback);
    void content(const std::string& endpoint, const ns::Value& arg, ns::Bytes body, const std::string& path,
                 const std::string& downloadTo, ProgressCallback progress, AnswerCallback callback);
    // Sends with the access token; a refused or run-out token is renewed once
    // (renewed: this is the call after a renewal) before the caller hears of it.
    void start(const ns::Ref<ns::MutableURLRequest>& request, const std::string& path, const std::string& downloadTo,
               ProgressCallback progress, AnswerCallback callback, bool renewed = false);
    void renewThenStart(const ns::Ref<ns::MutableURLRequest>& request, const std::string& path,
                        const std::string& downloadTo, ProgressCallback progress, AnswerCallback callback,
                        Answer refusal);
    void answerLater(const std::string& path, Answer answer, AnswerCallback callback);
    void finished(Request* request);
    void listFolder(const ns::Ref<DropboxMetadata>& folder, const std::string& cursor, MetadataCallback callback);

    ns::Ref<DropboxSession> session_;
    std::set<ns::Ref<Request>> requests_;
    // Bytes sent so far under each upload id, for the commit.
    std::map<std::string, std::int64_t> uploadOffsets_;
};
