#pragma once
// The device's music library (the platform's MPMediaLibrary), filled from a
// folder: every audio file under it is a music song, every video file a movie,
// with the properties its tags give. Asset URLs have the form
// "ipod-library://item/item.<ext>?id=<persistent ID>"; the ID is stable for a
// file's place in the folder. The folder defaults to $TROVANE_MUSIC_LIBRARY, else
// ~/Music when it exists; without one the library is empty.
//
// Main thread only. Queries look at the folder again each time (file facts
// only; tags are read again only for files that changed), so the library
// follows the disk; while change notifications are on, the folder is watched
// and "MPMediaLibraryDidChangeNotification" is posted after each change.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Object.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "media/MediaItem.h"

namespace av {

inline constexpr const char* MediaLibraryDidChangeNotification = "MPMediaLibraryDidChangeNotification";

class MediaLibrary : public ns::Object {
public:
    static constexpr const char* AssetURLScheme = "ipod-library";

    MediaLibrary();
    ~MediaLibrary() override;

    static ns::Ref<MediaLibrary> defaultMediaLibrary();

    // "" empties the library. Changing the folder counts as a change.
    void setFolder(const std::string& folder);
    const std::string& folder() const { return folder_; }

    // When the library last changed: the newest modification of its files and
    // folders, moved on to the moment of a change that left no newer date
    // (a file replaced by an older copy). Null without a folder.
    std::optional<ns::Date> lastModifiedDate();
    // Every song and video, in file-name order.
    std::vector<ns::Ref<MediaItem>> items();
    // The local file of an asset URL of this library; "" when it names none.
    std::string pathForAssetURL(const ns::Ref<ns::URL>& url);
    ns::Ref<ns::URL> assetURLForPath(const std::string& path);

    void beginGeneratingLibraryChangeNotifications();
    void endGeneratingLibraryChangeNotifications();
    // Looks at the folder now; true when the library changed since the last look
    // (and then posts the notification while notifications are on).
    bool reload();

    // Tag reads done so far (tests check that unchanged files are not read again).
    std::size_t readCount() const { return reads_; }

    static bool isAudioExtension(const std::string& lowerCaseExtension);
    static bool isVideoExtension(const std::string& lowerCaseExtension);
    static std::uint64_t persistentIDForRelativePath(const std::string& relativePath);

private:
    struct Entry {
        std::string path;
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        ns::Ref<MediaItem> item;
    };

    bool refresh();
    ns::Ref<MediaItem> readItem(const std::string& path, const std::string& relative, std::int64_t mtimeNs);
    void watchFolders();
    void stopWatching();
    void onWatchEvent();

    std::string folder_;
    bool scanned_ = false;
    std::map<std::string, Entry> entries_; // by relative path
    std::map<std::uint64_t, std::string> byID_;
    std::optional<ns::Date> lastModified_;
    std::int64_t newestNs_ = 0;
    std::size_t reads_ = 0;
    int notifyLevel_ = 0;
    int inotifyFd_ = -1;
    ns::RunLoop::SourceId source_ = 0;
    ns::RunLoop* loop_ = nullptr;
};

} // namespace av
