#pragma once
// The tab bar controller's filing of finished downloads: the temporary file (or
// an HLS copy's playlist and segments) goes from the download work folder into
// the destination folder under a name that overwrites nothing, and the result
// is registered with the media library. HLS segments are moved on a background
// queue after a move list has been written, so that the next launch
// (processForgottenFiles) completes a filing the process did not finish.
#include "core/ZQAppNotifications.h"
#include <optional>
#include <string>

#include "foundation/Notification.h"
#include "foundation/Object.h"
#include "uikit/Window.h"

class BPMultipleDownload;
class BPM3U8Download;

inline constexpr const char* ZELTOMEDIA_DOWNLOAD_ITEM_ADDED = "ZELTOMEDIA_DOWNLOAD_ITEM_ADDED";
inline constexpr const char* AUTORENAME_DONTSHOWAGAIN = "AUTORENAME_DONTSHOWAGAIN";

class ZQTabBarControllerFiling {
public:
    static constexpr int kRenameAlertTag = 1;

    // Observes "DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD" on behalf of target
    // (the tab bar controller) until target goes or removeObserver(target).
    static void addObservers(const ns::Ref<ns::Object>& target);

    // Files any finished download. A single file whose move fails is reported to
    // the user and its download turns to the error status, so it can be retried.
    static void finishedSingleDownload(const ns::Notification& n);
    // The parts go into a new folder named after the download, each under a free
    // name. When one cannot be moved, those moved go back into the work folder and
    // the download turns to the error status as a single file's does.
    static void finishedMultipleDownload(const ns::Ref<BPMultipleDownload>& download);
    // The playlist is registered only once all its segments are in place.
    static void finishedM3U8Download(const ns::Ref<BPM3U8Download>& download);

    // "base (n).ext" / "base (n)" for the first free n.
    static std::string uniqueFilePath(const std::string& path);
    // "name (n)" for the first free n.
    static std::string uniqueFolderPath(const std::string& path);
    // "Artist - Title.ext" or "Title.ext" from the tags, made one safe path
    // component; else the path's own name.
    static std::optional<std::string> fileNameByTag(const std::optional<std::string>& path);
    static std::optional<std::string> newFilePathByTag(const std::optional<std::string>& path);

    // The answer to the auto-rename notice: dontShow for "Don't show".
    static void renameNoticeAnswered(bool dontShow);
    static bool renameAlertIsShowing();

    // Library/Private Documents/Downloads/Restore.
    static std::string moveListFolder();
    // Replays the move lists left by interrupted HLS filings, with a progress
    // display over window (when given) while anything is in the folder. Only moves
    // from the download work folder into Documents are accepted, and a failed move
    // deletes nothing: its entry stays listed for the next launch.
    static void processForgottenFiles(const ns::Ref<ui::Window>& window);
};
