#pragma once
// What the download manager needs of the application shell: the container's
// folders and container-relative paths, local notifications, the device and
// system tests, and the player screen. The shell may install its own object at
// start-up; the default answers through BPUtils.
#include <string>
#include <vector>

#include "foundation/Object.h"

namespace ui {
class ViewController;
}

class BPDownloadServices : public ns::Object {
public:
    static ns::Ref<BPDownloadServices> shared();
    static void setShared(ns::Ref<BPDownloadServices> services);

    virtual std::string documentsFolder();
    virtual std::string libraryFolder();
    virtual std::string relativePathFromAbsolutePath(const std::string& path);
    virtual std::string absolutePathFromRelativePath(const std::string& relative);
    virtual void showLocalNotification(const std::string& text, const std::string& action);
    // Downloads whose state was damaged and that can no longer be resumed, by name;
    // the default shows an alert.
    virtual void showLostDownloads(const std::vector<std::string>& names);
    virtual bool isIPad();
    virtual bool isIOS5AndNewer();
    virtual bool isIOS7AndLater();
    // The now-playing action of the Downloads tab; the default has no player.
    virtual void showPlayerFrom(const ns::Ref<ui::ViewController>& presenter) { (void)presenter; }
};
