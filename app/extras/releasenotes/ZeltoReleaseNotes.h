#pragma once
// Shows the what's-new popup once per short version after an update: at an
// activation of the application, with the store's notes when the internet is
// reachable, else with the bundle's offline text. System 7.0 and later only.
// Main thread.
#include <string>

class ZeltoReleaseNotes {
public:
    static constexpr double kShowDelay = 1.0;

    static void setAppID(const std::string& appId);
    // Marks the application as updated (a fresh install shows nothing until then).
    static void resetAppVersion();
    static std::string appId();
    // Observes the application becoming active (each activation runs showReleaseNotes).
    static void load();
    static void UIApplicationDidBecomeActiveNotification();
    static bool isInternetReachable();
    static bool wasReleaseNotesShownForCurrentVersion();
    static void setReleaseNotesShownForCurrentVersion();
    static void showReleaseNotes();
    static std::string currentAppVersion();
    static void showLocalReleaseNotesView();
    static void showRemoteReleaseNotesView();

    // The title ("What's new in version 1.2") and the close button's title.
    static std::string releaseNotesTitle();
    static std::string closeButtonTitle();
    static bool isRequestRunning();
    static bool isViewPresent();
};
