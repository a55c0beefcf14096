#pragma once
// The tab bar controller's download warnings and cellular-download rule: a
// download that reaches its response over the cellular network while cellular
// downloading is off is stopped; the device being offline, the storage being
// full and cellular downloading being switched off while downloads run each get
// an alert. The cellular and offline alerts are shown at most once at a time
// however many downloads trigger them. Main thread only.
#include "foundation/Notification.h"
#include "foundation/Object.h"

// Posted by the downloads settings pane after it saved a new enable3GDownload;
// object: the pane's table view.
inline constexpr const char* SETTINGS_ENABLE_3G_DOWNLOAD_CHANGED = "SETTINGS_ENABLE_3G_DOWNLOAD_CHANGED";

class ZQTabBarControllerDownloadWarnings {
public:
    static constexpr const char* kStorageAlertIdentifier = "downloadWriteFileException";

    // Observes the download manager's start, size, error and write-failure
    // notifications and the cellular switch change, with any sender, on behalf
    // of target (the tab bar controller, when its view loads). The observations
    // end with target or with removeObserver(target).
    static void addObservers(const ns::Ref<ns::Object>& target);

    static void startedSingleDownload(const ns::Notification&) {}
    // Stops a download that reached its response over cellular with cellular
    // downloading off; "Turn On" saves the setting and restarts every download
    // the rule stopped while the alert was up.
    static void downloadFileSizeDetected(const ns::Notification& n);
    // Error -1009 (offline): one "Error" alert at a time.
    static void errorSingleDownload(const ns::Notification& n);
    // The temporary file could not be written: the storage-full alert, once per identifier.
    static void downloadWriteFileException(const ns::Notification& n);
    // Cellular downloading switched off while downloads run over cellular:
    // "OK" stops the active ones, "Cancel" turns the setting back on.
    static void enable3GDownloadChanged(const ns::Notification& n);

    static bool isCellularAlertShown();
    static bool isOfflineAlertShown();
};
