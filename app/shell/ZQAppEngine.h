#pragma once
// The application's spine, one object for the process: the start-up sequence,
// the per-version launch statistics, the version-change steps, the start of the
// media library and the other modules, the remote settings, the tab bar, the
// crash signal handler and the hidden privacy mask.
//
// The base class holds general defaults; the product engine (ZQAppEngineNuvalk)
// adds its own. Main thread, except the crash handler.
#include "core/ZQAppNotifications.h"
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/remote/BPRemoteSettings.h"
#include "foundation/Notification.h"
#include "foundation/Object.h"
#include "foundation/Timer.h"
#include "foundation/Value.h"
#include "uikit/Application.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/Window.h"

class ZQTabBarController;
class BPPassLockViewController;
namespace ns { class URL; }

// User defaults of the engine.
inline constexpr const char* APP_VERSION = "APP_VERSION";
inline constexpr const char* APP_FIRST_LAUNCH_DATE = "APP_FIRST_LAUNCH_DATE";
inline constexpr const char* APP_LAST_LAUNCH_DATE = "APP_LAST_LAUNCH_DATE";
inline constexpr const char* APP_LAUNCH_COUNT = "APP_LAUNCH_COUNT";
inline constexpr const char* APP_LAST_FOREGROUND_DATE = "APP_LAST_FOREGROUND_DATE";
inline constexpr const char* APP_FOREGROUND_COUNT = "APP_FOREGROUND_COUNT";
inline constexpr const char* WEBCORE_CRASHED = "WEBCORE_CRASHED";
// Set once the second music-library prompt was answered.
inline constexpr const char* tellUserAboutImportFromIPod_2Key = "tellUserAboutImportFromIPod_2";

class ZQAppEngine : public ns::Object {
public:
    ZQAppEngine();
    ~ZQAppEngine() override;

    // The engine of the process: the first call makes one of T; later calls
    // return that object whatever T they name.
    template <class T = ZQAppEngine> static ns::Ref<ZQAppEngine> instance() {
        return instanceMadeBy([] { return ns::Ref<ZQAppEngine>(ns::make<T>()); });
    }

    static void rememberLaunchDateAndCount();
    static void rememberEnterForegroundDateAndCount();
    static bool isNewUser();
    static bool canShowBrs() { return true; }

    // --- start-up ---
    virtual bool didFinishLaunchingWithOptions(const ns::Value& launchOptions);
    // Completes the HLS filings an earlier process did not finish.
    void processForgottenFiles();
    ns::Ref<ZQTabBarController> prepareTabBarController();
    virtual ns::Ref<ZQTabBarController> makeTabBarController();
    std::vector<ns::Ref<ui::ViewController>> tabBarViewControllers();
    virtual ns::Ref<ui::ViewController> prepareBrsRootViewController() { return nullptr; }
    virtual ns::Ref<ui::ViewController> prepareDownloadsRootViewController() { return nullptr; }
    virtual ns::Ref<ui::ViewController> prepareFilesRootViewController();
    virtual ns::Ref<ui::ViewController> preparePlaylistsRootViewController();
    virtual ns::Ref<ui::ViewController> prepareSettingsRootViewController();
    // The library's own tabs; the tab list does not use them.
    ns::Ref<ui::ViewController> prepareSongsRootViewController();
    ns::Ref<ui::ViewController> prepareArtistsRootViewController();
    ns::Ref<ui::ViewController> prepareAlbumsRootViewController();
    ns::Ref<ui::ViewController> prepareVideosRootViewController();

    // --- privacy mask ---
    void preparePasscodeView();
    ns::Ref<ui::Image> imageForOrientation(ui::InterfaceOrientation o);
    ns::Ref<ui::Image> defaultImage();
    ns::Ref<ui::Image> passcodeBackgroundImageForCurrentOrientation();
    const ns::Ref<ui::ImageView>& maskView() const { return maskView_; }

    // --- version change ---
    void checkAppVersion();
    virtual void performUpdateFrom(const std::string& previousVersion);
    void prepareFolders();
    void iCloudFixFiles();
    virtual bool enableICLDForLibrary() { return false; }
    virtual bool enableICLDForDocuments() { return false; }

    // --- modules ---
    void startModules();
    void startMediaLibrary();
    void startSocials();
    void startZeltoReview();
    void startNews();
    // The news is updated after the launch delay ("N_P_T", "P_L_T"), never at
    // the first check after an installation or a version change.
    void showPopupsIfPossible();
    void onNewsPopupTimeout();
    bool canShowNewsPopup();
    static int popupLaunchTimeout();
    static std::string newsListURL();
    void startReleaseNotes();
    void startIdleTimerManager();
    // Lower-case extensions; empty for none.
    virtual std::set<std::string> supportedVideoExtensions();
    virtual std::set<std::string> supportedAudioExtensions();
    virtual std::set<std::string> supportedOtherExtensions() { return {}; }
    void smartPlaylistsVisibilityChanged();
    virtual bool zeltoReviewCanShow();
    virtual void zeltoReviewCancelAction() {}
    // The support page "/Nuvalk/support/" in the report screen (mode 2) over the front screen.
    virtual void zeltoReviewDislikeAction();
    // The prompts that offer the device's music library: the first asks Yes or No;
    // the second (once, remembered under "tellUserAboutImportFromIPod_2") Later or Enable.
    void tellUserAboutImportFromIPod();
    void tellUserAboutImportFromIPod_2();

    // --- remote settings ---
    std::string remoteSettingsDirectory() const;
    std::string remoteSettingsFilePath() const;
    std::string remoteSettingsReviewPath() const;
    void loadRemoteSettings();
    virtual void remoteSettingsDidLoad(const ns::Notification& n);
    void remoteSettingsDidError(const ns::Notification&) {}
    // Nothing goes to the maker's server before the local date 2014-09-13.
    static bool canConnectToServer();
    // The date gate passed and a real server is configured (the built-in
    // placeholder host is skipped with one note per process).
    static bool makerServerReady();

    // --- lifecycle ---
    // Enters the application at launch (NO) or at a return (YES). Without the
    // passcode lock the administrator is announced.
    void enterToApplication(bool returning);
    // Starts a background task; the downloads go on until its time runs out,
    // when the download queue is frozen and the engine marks itself suspended.
    void applicationDidEnterBackground();
    // Ends the background task; after a suspension the queue is restored 0.1 s later.
    void applicationWillEnterForeground();
    // Relocks after a phone call when the passcode lock is on.
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    // --- login and roles (ZQAppEngine+Lifecycle.cpp) ---
    // Hides the mask and shows the login lock screen.
    void login();
    void performLogin();
    // Shows a lock screen that sets a new passcode; nothing calls it.
    void forceSetPassword();
    // A digest match of the administrator, else of the guest passcode.
    bool passLockViewControllerPasscodeDidEnter(BPPassLockViewController& lock, const std::string& code);
    void passLockWillDismiss(BPPassLockViewController& lock);
    void passLockDidDismiss(BPPassLockViewController& lock);
    void loginFailed(const std::string&) {}
    // Decides the role; only a change of role is announced.
    void loginSuccessWillDisappear(const std::string& code);
    // Stores the keyed digest of a passcode that matched an older digest.
    void upgradePasscodeDigest(const std::string& code, bool guest);
    void loginSuccessDidDisappear(const std::string& code);
    // Posts APP_LOGIN_NOTIFICATION with the user name.
    void userDidLogin(const std::string& name);

    // --- Open In ---
    // A nil URL answers NO; a file URL goes to the file manager; others are ignored.
    bool openURL(const ns::Ref<ns::URL>& url, const std::string& sourceApplication, const ns::Value& annotation);
    // Selects the files tab now and posts handleFileOpenIn 2.5 s later.
    void handleFileOpenIn(const std::string& path);
    void openFileAfterDelay(const std::string& path);
    bool isLoginVisible() const { return isLoginVisible_; }
    bool isSuspended() const { return suspended_ != 0; }

    // --- crash signals ---
    // SIGSEGV and SIGBUS end the process with status 1 after logging the signal
    // and the call stack to logFd; SIGPIPE stays ignored. The web-engine mark goes
    // into a file opened now, copied into the user defaults at the next launch.
    static void installCrashHandler(int logFd = 2);
    // Copies a mark left by a crash of the web engine into "WEBCORE_CRASHED".
    static void importCrashMark();
    static std::string crashMarkPath();
    // Whether a crash's call-stack text has a frame of the web engine itself (its
    // library, or the engine classes that drive it), not merely of a class whose
    // name mentions a web view. Async-signal-safe.
    static bool isWebEngineCrashStack(const char* text, std::size_t length);
    // The web engine's process died of a signal: the browser opens its start page,
    // not the page that brought the engine down, at its next start. The
    // application itself lives on.
    static void webEngineProcessDidCrash(int signal);

    // --- accessors ---
    const ns::Ref<ui::Window>& window() const { return window_; }
    void setWindow(const ns::Ref<ui::Window>& w) { window_ = w; }
    const ns::Ref<ZQTabBarController>& tabBarController() const { return tabBarController_; }
    void setTabBarController(const ns::Ref<ZQTabBarController>& t) { tabBarController_ = t; }
    const std::string& userName() const { return userName_; }
    void setUserName(std::string n) { userName_ = std::move(n); }
    const ns::Ref<ns::Timer>& popupLaunchTimer() const { return popupLaunchTimer_; }
    void setPopupLaunchTimer(const ns::Ref<ns::Timer>& t) { popupLaunchTimer_ = t; }

    // The store identifier given to the rating prompt and the release notes, and
    // the social client's application identifier (settings, with these defaults).
    static std::string storeIdentifier();
    static std::string facebookAppIdentifier();

protected:
    void observe(const char* name, std::function<void(ZQAppEngine&, const ns::Notification&)> handler);

private:
    void updateNewsIfAllowed();
    static ns::Ref<ZQAppEngine> instanceMadeBy(const std::function<ns::Ref<ZQAppEngine>()>& make);

    ui::BackgroundTaskIdentifier bgTask_ = ui::BackgroundTaskInvalid;
    ns::Ref<ui::ImageView> maskView_;
    int suspended_ = 0;
    bool isLoginVisible_ = false;
    ns::Ref<ui::Window> window_;
    ns::Ref<ZQTabBarController> tabBarController_;
    std::string userName_;
    ns::Ref<ns::Timer> popupLaunchTimer_;
    std::vector<ns::NotificationCenter::Token> observers_;
    bool remoteObserved_ = false;
    // Forwards the lock screens' delegate calls to the engine.
    ns::Ref<ns::Object> lockDelegate_;
};
