#pragma once
// The "Downloads and Files" pane: cellular transfers, clearing finished
// downloads, auto-rename, keeping the device awake, the number of simultaneous
// downloads, thumbnails, name capitalisation and (not in this product) writing
// tags to the library's files. Every switch stores its value in MDSettings or
// hands it to the download manager.
#include <cstdint>
#include <string>

#include "core/settings/kit/SKPickerPaneViewController.h"
#include "foundation/Value.h"

class SKDownloadsAndFilesViewController : public SKPickerPaneViewController {
public:
    // What the pane and its picker need of the download manager and the media
    // engine, which live above this library. The shell installs its own at
    // start-up; until then the manager's defaults answer and nothing runs.
    class Services : public ns::Object {
    public:
        static ns::Ref<Services> shared();
        static void setShared(ns::Ref<Services> services);

        virtual std::int32_t clearFinishedDownloads() { return 1; }
        virtual void setClearFinishedDownloads(std::int32_t flag) { (void)flag; }
        virtual std::int32_t simultaneousCount() { return 5; }
        virtual void setSimultaneousCount(std::int32_t count) { (void)count; }
        // Starts waiting downloads up to the limit.
        virtual void checkQueueAndRun() {}
        // Rewrites the tags of every library item.
        virtual void writeTagsToFile() {}
    };

    SKDownloadsAndFilesViewController();

    // --- what the pane file binds to ---
    bool enable3gDownloadingEnabled() const;
    void didChangeEnable3gDownloadingSwitchWithValue(const ns::Value& value);
    bool clearFinishedDownloadsEnabled() const;
    void didChangeClearFinishedDownloadsSwitchWithValue(const ns::Value& value);
    bool isAutorename() const { return false; }
    bool autorenameEnabled() const;
    void didChangeAutorenameSwitchWithValue(const ns::Value& value);
    bool preventSleepModeEnabled() const;
    void didChangePreventSleepModeSwitchWithValue(const ns::Value& value);
    std::string simultaneousCount() const;
    void simultaneousDownloadsAction(const ns::Value& cell);
    bool thumbnailsEnabled() const;
    void didChangeThumbnailsSwitchWithValue(const ns::Value& value);
    bool capitalizeEnabled() const;
    void didChangeCapitalizeSwitchWithValue(const ns::Value& value);
    bool isWriteTagsToFiles() const { return false; }
    std::string WriteTagsToFiles() const;
    std::string WriteTagsToFilesFooter() const;
    // Null while the write-tags group is shown.
    ns::Value filesString() const;
    void writeTagsAction(const ns::Value& cell);
};
