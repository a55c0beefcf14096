#pragma once
// The Dropbox transfer engine. Each operation is a job: a DropboxUtil made by a
// class operation, with its own request object, that keeps itself alive until
// its last callback and reports to its delegate. The remote folder "/Files"
// mirrors Documents; "/Playlists" holds playlist exchange files, which live
// locally in the playlist folder (Caches/DropboxPlaylistFolder) while they travel.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "transfer/dropbox/DropboxMetadata.h"
#include "transfer/dropbox/DropboxProgressDelegate.h"
#include "transfer/dropbox/DropboxRestClient.h"

inline constexpr const char* DropboxDidUpdateUserNameNotification = "DropboxDidUpdateUserNameNotification";
inline constexpr const char* DROPBOXNOOVERWRITEEXISTINGFILES = "DROPBOXNOOVERWRITEEXISTINGFILES";
inline constexpr const char* DROPBOXDONTSHOWM3U8ALERT = "DROPBOXDONTSHOWM3U8ALERT";
// The domain of the cancellation error (code -999) of the free-space and skip questions.
inline constexpr const char* DropboxCancelErrorDomain = "MyDomain";

enum DropboxJobType : std::int32_t {
    DropboxJobTypeFolder = 0,
    DropboxJobTypeSpaceRequired = 1,
    DropboxJobTypeUserName = 2,
    DropboxJobTypeUploadFiles = 3,
    DropboxJobTypeUploadPlaylists = 4,
    DropboxJobTypeDownloadFiles = 5,
    DropboxJobTypeDownloadPlaylists = 6,
    DropboxJobTypeListPlaylistFiles = 7,
};

class DropboxUtil : public ns::Object, public DropboxProgressDelegate {
public:
    // Files from this size on go in chunks.
    static constexpr std::int64_t kChunkedUploadSize = 104857600;
    // The nine characters an upload name cannot hold ("/" stays).
    static constexpr const char* kUploadEscapedCharacters = "%\\<>:\"|?*";

    using Delegate = ns::Weak<DropboxProgressDelegate>;

    static ns::Ref<DropboxUtil> updateFolder(const std::string& path, Delegate delegate);
    static ns::Ref<DropboxUtil> deleteDropboxPath(const std::string& path, Delegate delegate);
    static ns::Ref<DropboxUtil> listAllFiles(const DropboxEntries& entries, Delegate delegate);
    static ns::Ref<DropboxUtil> requestSpaceRequired(const std::vector<std::string>& localPaths, Delegate delegate);
    static void updateUserName();
    static ns::Ref<DropboxUtil> uploadFiles(const std::vector<std::string>& localPaths, Delegate delegate);
    static ns::Ref<DropboxUtil> uploadPlaylists(const std::vector<std::string>& localPaths, Delegate delegate);
    static ns::Ref<DropboxUtil> downloadFiles(const DropboxEntries& entries, Delegate delegate);
    static ns::Ref<DropboxUtil> downloadPlaylists(const DropboxEntries& entries, Delegate delegate);
    static ns::Ref<DropboxUtil> listPlaylistsFiles(const DropboxEntries& entries, Delegate delegate);
    // Stops the current job.
    static void stopCurrentTransfer();

    // Nothing while unknown, "" while being fetched, else the display name.
    static std::optional<std::string> userName();
    static void setUserName(std::optional<std::string> name);
    static std::optional<std::string> userName(const std::optional<std::string>& name, bool needReplace);
    static ns::Ref<DropboxUtil> workedUtil();
    static void setWorkedUtil(const ns::Ref<DropboxUtil>& util);
    static ns::Ref<DropboxUtil> workedUtil(const ns::Ref<DropboxUtil>& util, bool needReplace);

    static std::string errorMessage(const ns::Error& error);
    static void showAlertWithError(const ns::Error& error);
    static std::string stringByAddingPercentEscapesForCharacters(const std::string& chars, const std::string& s);
    // Every "%XX" decoded, when the result is UTF-8; else the text itself (any
    // byte of it that is not UTF-8 replaced). Always valid UTF-8.
    static std::string stringByRemovingPercentEscapes(const std::string& s);
    // "%lld B", "%.1f KB", "%.1f MB", "%.1f GB".
    static std::string sizeString(std::int64_t size);
    static bool isAccessRefused(const ns::Error& error);

    static std::string documentsPath();
    static std::string playlistFolder();
    // "/Files" + the local path after Documents, escaped.
    static std::string remoteFilePath(const std::string& localPath);
    // Documents + the remote path after "/Files", unescaped; "" for a path that
    // would lead out of Documents ("..", or a link inside pointing elsewhere).
    static std::string localFilePath(const std::string& remotePath);
    // The playlist folder + the remote path after "/Playlists", kept inside as above.
    static std::string localPlaylistPath(const std::string& remotePath);
    // The free bytes of the file system of Documents.
    static std::int64_t localFreeSpace();

    explicit DropboxUtil(DropboxJobType type);
    ~DropboxUtil() override;

    // Stops this job: no delegate message, no request and no delayed step after it.
    void stopTransfer();

    DropboxJobType type() const { return type_; }
    bool canSkip() const { return canSkip_; }
    bool isRunning() const { return running_; }
    const ns::Ref<DropboxRestClient>& restClient() const { return restClient_; }

    // The listing job hears its folder jobs through these.
    void dropboxMetadataDidLoad(const ns::Ref<DropboxMetadata>& metadata) override;

private:
    static ns::Ref<DropboxUtil> begin(DropboxJobType type, Delegate delegate, bool becomeCurrent = true);
    void end();
    template <class F> void tell(F&& f) {
        if (auto d = delegate_.lock()) f(*d);
    }
    void after(double delay, const char* step, std::function<void()> block);

    void loadFolder(const std::string& path);
    void deletePath(const std::string& path);
    void listNextFile();
    void startSpace();
    void updateSpaceRequired();
    void startUserName();

    // Uploads.
    void loadMetadata();
    void uploadNext();
    void sendFile(const std::string& localPath, const std::string& remotePath);
    void sendChunk();
    void commitChunks();
    void failUpload(const ns::Error& error);
    std::string uploadName(const std::string& localPath) const;
    std::string uploadRemotePath(const std::string& localPath) const;

    // Downloads and playlist listings.
    void downloadNext();
    void downloadNextMetadata();
    void loadPlaylistContents(const std::string& exchangeFile);
    void loadNextPlaylistEntry();
    void clearPlaylistsCache();
    std::string downloadLocalPath(const std::string& remotePath) const;
    void completeTransfer(const ns::Error* error);
    void cancelled();

    void checkUploadSize(std::int64_t size, const std::string& name, std::int64_t freeSpace,
                         std::function<void()> completion, std::function<void()> cancel);
    void checkDownloadSize(std::int64_t size, const std::string& name, std::function<void()> completion,
                           std::function<void()> cancel);
    void askAlertWithError(const ns::Error& error, std::function<void()> skip, std::function<void()> cancel);

    bool canSkip_ = false;
    Delegate delegate_;
    ns::Ref<DropboxRestClient> restClient_;
    std::vector<std::string> pathArray_;   // uploads and space: local paths
    DropboxEntries entries_;                // downloads and listings: remote entries
    ns::Ref<DropboxMetadata> metadata_;
    DropboxJobType type_;
    DropboxEntries content_;
    DropboxEntries allFiles_;
    std::string fileChunk_, fileLocalPath_, fileRevision_;
    std::uint32_t uploadChunkErrorCount_ = 0;
    std::int64_t freeSpace_ = 0, requiredSpace_ = 0, fileSize_ = 0, fileOffset_ = 0;
    std::string folderPath_;
    // Entries left out because their names lead outside their folder.
    std::vector<std::string> refusedNames_;
    ns::Weak<DropboxUtil> parentListing_;
    ns::Ref<DropboxUtil> self_;
    bool running_ = false;
    bool keptAwake_ = false;
};
