#include "shell/ZQAppEngine.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "core/BPUtils.h"
#include "core/categories/UIActionSheet+category.h"
#include "core/settings/MDSettings.h"
#include "core/settings/panes/MDReportViewController.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "core/ZQDownloadManagerServices.h"
#include "core/ZQIdleTimerManager.h"
#include "core/ZQServiceHosts.h"
#include "core/DReachability.h"
#include "foundation/Assert.h"
#include "shell/ZQTabBarController+Filing.h"
#include "foundation/Bundle.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/LogAddress.h"
#include "foundation/PathUtilities.h"
#include "foundation/Perform.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "shell/CallDelegate.h"
#include "shell/ZQModuleServices.h"
#include "shell/ZQTabBarController.h"
#include "system/Keychain.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"
#include "uikit/WebViewEngine.h"
#include "media/AudioSession.h"

namespace {

ns::Ref<ns::UserDefaults> defaults() { return ns::UserDefaults::standardUserDefaults(); }

// --- crash handler state, prepared before any signal can come ---
int gLogFd = 2;
int gMarkFd = -1;
int gScratchFd = -1;
char gStackText[64 * 1024];

void writeAll(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}
void writeText(int fd, const char* s) { writeAll(fd, s, std::strlen(s)); }

void writeNumber(int fd, int v) {
    char buf[16];
    int i = sizeof buf;
    bool neg = v < 0;
    unsigned u = neg ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
        buf[--i] = char('0' + u % 10);
        u /= 10;
    } while (u && i > 1);
    if (neg) buf[--i] = '-';
    writeAll(fd, buf + i, sizeof buf - i);
}

bool contains(const char* text, std::size_t n, const char* needle) {
    std::size_t m = std::strlen(needle);
    for (std::size_t i = 0; i + m <= n; ++i)
        if (std::memcmp(text + i, needle, m) == 0) return true;
    return false;
}

// Only async-signal-safe calls: write, lseek, read, backtrace into prepared
// descriptors, then _exit.
void crashSignalHandler(int sig) {
    const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGBUS ? "SIGBUS" : sig == SIGPIPE ? "SIGPIPE" : "unknown";
    writeText(gLogFd, "signalHandler: ");
    writeNumber(gLogFd, sig);
    writeText(gLogFd, " (");
    writeText(gLogFd, name);
    writeText(gLogFd, ")\n");
    void* frames[128];
    int n = backtrace(frames, 128);
    backtrace_symbols_fd(frames, n, gLogFd);
    bool web = false;
    if (gScratchFd >= 0) {
        backtrace_symbols_fd(frames, n, gScratchFd);
        off_t end = lseek(gScratchFd, 0, SEEK_CUR);
        lseek(gScratchFd, 0, SEEK_SET);
        ssize_t got = ::read(gScratchFd, gStackText, end > 0 && std::size_t(end) < sizeof gStackText
                                                         ? std::size_t(end)
                                                         : sizeof gStackText);
        if (got > 0) {
            std::size_t len = static_cast<std::size_t>(got);
            web = ZQAppEngine::isWebEngineCrashStack(gStackText, len);
        }
    }
    if (web && gMarkFd >= 0) {
        writeText(gLogFd, "WebCore crashed, current page will be initialized\n");
        writeAll(gMarkFd, "1", 1);
        fsync(gMarkFd);
    }
    _exit(1);
}

} // namespace

bool ZQAppEngine::isWebEngineCrashStack(const char* text, std::size_t length) {
    // The engine's library by name, or one of the engine classes as the compiler
    // names them (length-prefixed, so "CustomWebView" or "WebView" never match).
    static const char* const kEngineFrames[] = {"WebCore", "13WebViewEngine", "21ChromiumWebViewEngine",
                                                "21ScriptedWebViewEngine", "15DevToolsBrowser"};
    for (const char* frame : kEngineFrames)
        if (contains(text, length, frame)) return true;
    return false;
}

namespace {

std::string statsKey() { return std::string(APP_STATS_KEY_PREFIX) + ns::Bundle::mainBundle()->shortVersion(); }

void bumpStatistics(const char* dateKey, const char* countKey, const char* firstDateKey) {
    auto d = defaults();
    std::string key = statsKey();
    ns::Value stats(d->dictionaryForKey(key));
    ns::Date now = ns::Date::now();
    if (firstDateKey && !stats.contains(firstDateKey)) stats[firstDateKey] = now;
    stats[dateKey] = now;
    stats[countKey] = stats.contains(countKey) ? stats[countKey].asInt() + 1 : std::int64_t(1);
    d->setObject(stats, key);
}

} // namespace

ZQAppEngine::ZQAppEngine() = default;

ZQAppEngine::~ZQAppEngine() {
    for (auto t : observers_) ns::NotificationCenter::defaultCenter().removeObserver(t);
}

ns::Ref<ZQAppEngine> ZQAppEngine::instanceMadeBy(const std::function<ns::Ref<ZQAppEngine>()>& make) {
    return ns::Singleton<ZQAppEngine>::get(make);
}

void ZQAppEngine::observe(const char* name, std::function<void(ZQAppEngine&, const ns::Notification&)> handler) {
    ns::Weak<ZQAppEngine> weak = self<ZQAppEngine>();
    observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        weak, name, ns::Value(), [weak, handler](const ns::Notification& n) {
            if (auto e = weak.lock()) handler(*e, n);
        }));
}

// --- statistics ---

void ZQAppEngine::rememberLaunchDateAndCount() {
    bumpStatistics(APP_LAST_LAUNCH_DATE, APP_LAUNCH_COUNT, APP_FIRST_LAUNCH_DATE);
}

void ZQAppEngine::rememberEnterForegroundDateAndCount() {
    bumpStatistics(APP_LAST_FOREGROUND_DATE, APP_FOREGROUND_COUNT, nullptr);
}

bool ZQAppEngine::isNewUser() {
    int n = 0;
    for (auto& [key, value] : defaults()->dictionaryRepresentation())
        if (key.rfind(APP_STATS_KEY_PREFIX, 0) == 0) ++n;
    return n < 2;
}

std::string ZQAppEngine::storeIdentifier() {
    auto v = ns::Bundle::mainBundle()->objectForInfoDictionaryKey("ZQStoreIdentifier");
    return v.isString() ? v.asString() : "000000000";
}

std::string ZQAppEngine::facebookAppIdentifier() {
    // A setting with no built-in value: without one the social client stays off.
    return ZQServiceHosts::setting("ZQFacebookAppIdentifier", "");
}

// --- start-up ---

bool ZQAppEngine::didFinishLaunchingWithOptions(const ns::Value&) {
    ns::assertMainThread();
    auto app = ui::Application::sharedApplication();
    app->setStatusBarStyle(BPUtils::isIOS7AndLater() ? ui::StatusBarStyle::Default : ui::StatusBarStyle::BlackOpaque);
    auto& fm = ns::FileManager::defaultManager();
    std::string docs = BPUtils::documentsFolder();
    if (!fm.fileExistsAtPath(docs)) fm.createDirectoryAtPath(docs, true);
    importCrashMark();
    installCrashHandler();
    observe(ui::WebViewEngineProcessDidCrashNotification, [](ZQAppEngine&, const ns::Notification& n) {
        webEngineProcessDidCrash(int(n.userInfo["signal"].asInt()));
    });
    // Saved passwords and tokens lost to a damaged keychain are never lost silently.
    observe(sys::KeychainStoreWasDamagedNotification, [](ZQAppEngine&, const ns::Notification& n) {
        std::string kept = n.userInfo[sys::KeychainDamagedStoreKeptAtKey].asString();
        std::string message = ns::localized("The saved passwords and sign-ins cannot be read: the keychain ", "Trovane") +
                              n.userInfo[sys::KeychainStorePathKey].asString() +
                              ns::localized(" is damaged. They have to be entered again.", "Trovane");
        if (!kept.empty()) message += " " + ns::localized("The damaged file is kept as ", "Trovane") + kept + ".";
        ZeltoMediaAlertView::showSingleAlertWithIdentifier("KeychainStoreWasDamaged",
                                                           ns::localized("Saved Passwords Lost", "Trovane"), message,
                                                           [](ZeltoMediaAlertView&, std::uint32_t) {},
                                                           ns::localized("OK", "Trovane"), {});
    });
    app->setApplicationIconBadgeNumber(0);
    CallDelegate::load();
    preparePasscodeView();
    checkAppVersion();
    startModules();
    loadRemoteSettings();
    startIdleTimerManager();
    DReachability::instance();
    ns::performSelector(this, "restore", 0.1, [] { ZQDownloadManagerServices::shared()->restore(); });
    enterToApplication(false);
    // The replay of interrupted filing runs after the start-up sequence returned.
    ns::performSelector(this, "processForgottenFiles", 0, [weak = ns::Weak<ZQAppEngine>(self<ZQAppEngine>())] {
        if (auto engine = weak.lock()) engine->processForgottenFiles();
    });
    return true;
}

void ZQAppEngine::processForgottenFiles() { ZQTabBarControllerFiling::processForgottenFiles(window_); }

ns::Ref<ZQTabBarController> ZQAppEngine::makeTabBarController() { return ns::make<ZQTabBarController>(); }

ns::Ref<ZQTabBarController> ZQAppEngine::prepareTabBarController() {
    if (!tabBarController_) {
        std::vector<ns::Ref<ui::ViewController>> roots;
        for (auto& r : tabBarViewControllers()) {
            // The base engine has no browser or downloads root: leave the tab out
            // rather than end the process.
            if (r) roots.push_back(r);
            else ns::logLine("ZQAppEngine: a tab root is missing; the tab is left out");
        }
        tabBarController_ = makeTabBarController();
        tabBarController_->setViewControllers(roots);
        tabBarController_->setupViewControllers();
    }
    return tabBarController_;
}

std::vector<ns::Ref<ui::ViewController>> ZQAppEngine::tabBarViewControllers() {
    return {prepareBrsRootViewController(), prepareDownloadsRootViewController(), prepareFilesRootViewController(),
            preparePlaylistsRootViewController(), prepareSettingsRootViewController()};
}

ns::Ref<ui::ViewController> ZQAppEngine::prepareFilesRootViewController() {
    return ZQModuleServices::shared()->filesRootViewController();
}

ns::Ref<ui::ViewController> ZQAppEngine::preparePlaylistsRootViewController() {
    return ZQModuleServices::shared()->playlistsRootViewController();
}

ns::Ref<ui::ViewController> ZQAppEngine::prepareSettingsRootViewController() {
    return ZQModuleServices::shared()->settingsRootViewController();
}

ns::Ref<ui::ViewController> ZQAppEngine::prepareSongsRootViewController() {
    return ZQModuleServices::shared()->songsRootViewController();
}
ns::Ref<ui::ViewController> ZQAppEngine::prepareArtistsRootViewController() {
    return ZQModuleServices::shared()->artistsRootViewController();
}
ns::Ref<ui::ViewController> ZQAppEngine::prepareAlbumsRootViewController() {
    return ZQModuleServices::shared()->albumsRootViewController();
}
ns::Ref<ui::ViewController> ZQAppEngine::prepareVideosRootViewController() {
    return ZQModuleServices::shared()->videosRootViewController();
}

// --- privacy mask ---

void ZQAppEngine::preparePasscodeView() {
    if (!window_) return;
    maskView_ = ns::make<ui::ImageView>(window_->frame());
    maskView_->setHidden(true);
    maskView_->setBackgroundColor(ui::Color::blackColor());
    maskView_->setImage(passcodeBackgroundImageForCurrentOrientation());
    window_->addSubview(maskView_);
}

ns::Ref<ui::Image> ZQAppEngine::defaultImage() {
    if (BPUtils::isIPad()) return ui::Image::imageNamed("Passcode_background-iPad");
    if (BPUtils::isIphone5()) return ui::Image::imageNamed("Passcode_background-iphone5");
    return ui::Image::imageNamed("Passcode_background");
}

ns::Ref<ui::Image> ZQAppEngine::imageForOrientation(ui::InterfaceOrientation o) {
    if (BPUtils::isIPad()) {
        if (o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown)
            return ui::Image::imageNamed("Passcode_background-iPad");
        if (o == ui::InterfaceOrientation::LandscapeLeft || o == ui::InterfaceOrientation::LandscapeRight)
            return ui::Image::imageNamed("Passcode_background-iPad-landscape");
    }
    return defaultImage();
}

ns::Ref<ui::Image> ZQAppEngine::passcodeBackgroundImageForCurrentOrientation() {
    auto device = ui::Device::currentDevice()->orientation();
    auto image = imageForOrientation(static_cast<ui::InterfaceOrientation>(static_cast<int>(device)));
    if (!image || !BPUtils::isIPad()) return image;
    // On a tablet the picture is turned with the device.
    ui::ImageOrientation turned;
    switch (device) {
    case ui::DeviceOrientation::PortraitUpsideDown: turned = ui::ImageOrientation::Down; break;
    case ui::DeviceOrientation::LandscapeLeft: turned = ui::ImageOrientation::Right; break;
    case ui::DeviceOrientation::LandscapeRight: turned = ui::ImageOrientation::Left; break;
    default: return image;
    }
    return ui::Image::imageWithCGImage(image->CGImage(), 1.0, turned);
}

// --- version change ---

void ZQAppEngine::checkAppVersion() {
    std::string current = ns::Bundle::mainBundle()->shortVersion();
    std::string previous = defaults()->stringForKey(APP_VERSION);
    if (current == previous) return;
    performUpdateFrom(previous);
    defaults()->setObject(ns::Value(current), APP_VERSION);
}

void ZQAppEngine::performUpdateFrom(const std::string& previousVersion) {
    bool update = previousVersion.find('.') != std::string::npos && BPUtils::versionToDouble(previousVersion) > 0;
    auto d = defaults();
    for (auto* key : {"launchCount", "reviewSubmitted", "REVIEW_FIRST_LAUNCH_DATE", "REVIEW_LAST_DATE",
                      "IS_NOT_FIRST_LAUNCH_FOR_NEWS"})
        d->removeObjectForKey(key);
    prepareFolders();
    iCloudFixFiles();
    if (update) {
        ZQModuleServices::shared()->reviewSetIsUpdatedManually();
        ZQModuleServices::shared()->releaseNotesResetAppVersion();
    }
}

void ZQAppEngine::prepareFolders() {
    auto& fm = ns::FileManager::defaultManager();
    std::string library = BPUtils::libraryFolder();
    for (auto* sub : {"Private Documents/Browser", "Private Documents/Browser/History",
                      "Private Documents/Browser/Bookmarks", "Private Documents/Browser/MultiPageSupport",
                      "Private Documents/Downloads"}) {
        std::string folder = ns::strings::appendingPathComponent(library, sub);
        ns::Error error;
        if (!fm.createDirectoryAtPath(folder, true, &error))
            ns::log("ZQAppEngine: cannot create {}: {}", folder, error.description());
    }
}

void ZQAppEngine::iCloudFixFiles() {
    auto fix = [](const std::string& folder, bool backedUp) {
        bool marked = BPUtils::iCloudIsSkipAttribute(folder);
        if (backedUp && marked) BPUtils::iCloudRemoveSkipAttribute(folder);
        if (!backedUp && !marked) BPUtils::iCloudAddSkipAttribute(folder);
    };
    fix(BPUtils::libraryFolder(), enableICLDForLibrary());
    fix(BPUtils::documentsFolder(), enableICLDForDocuments());
}

// --- modules ---

std::set<std::string> ZQAppEngine::supportedVideoExtensions() { return {"mp4", "m4v", "mov", "3gp", "3g2"}; }

std::set<std::string> ZQAppEngine::supportedAudioExtensions() {
    return {"aiff", "mp3", "wav", "m4a", "m4b", "aac"};
}

void ZQAppEngine::startModules() {
    startMediaLibrary();
    startSocials();
    startZeltoReview();
    startNews();
    startReleaseNotes();
}

void ZQAppEngine::startMediaLibrary() {
    observe(ZeltoMediaEngineDidChangeScanStatusNotification, [](ZQAppEngine&, const ns::Notification&) {
        // The file manager's folder screens read the scanning state from here.
        auto engine = ZeltoMediaEngine::existingEngine();
        if (!engine) return;
        defaults()->setInteger(engine->isScanning() ? 1 : 0, "MESIA_SCAN_STATUS_DID_CHANGED");
        // The downloads wait while the library scans.
        if (engine->isScanning()) ZQDownloadManagerServices::shared()->freeze();
        else ZQDownloadManagerServices::shared()->restore();
    });
    observe(ZeltoMediaEngineDidChangeSmartPlaylistsVisibilityNotification,
            [](ZQAppEngine& e, const ns::Notification&) { e.smartPlaylistsVisibilityChanged(); });
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto settings = MDSettings::instance();
    auto services = ZQModuleServices::shared();
    engine->setSupportedAudioExtensions(supportedAudioExtensions());
    engine->setSupportedVideoExtensions(supportedVideoExtensions());
    engine->setSupportedOtherExtensions(supportedOtherExtensions());
    ZeltoMediaItem::setEnableTagsSynchronizationWithFiles(true);
    engine->setIncludeItemsFromIpodLibrary(settings->enableIPodImport() != 0);
    services->setPlayerEnableCoverArtLoading(settings->albumCovers() != 0);
    services->setPlayerEnableCoverflow(settings->enableCoverflow() != 0);
    services->setPlayerEnableSwipeGesture(settings->enableSwipeGesture() != 0);
    engine->setEnableCoverArtOnlineLoading(settings->albumCoversOnline() != 0);
    engine->setEnableLyricsLoading(settings->loadLyrics() != 0);
    engine->setEnableTopMostPlayedPlaylists(settings->enableTopMostPlayedPlaylists() != 0);
    engine->setEnableTopMostRatedPlaylists(settings->enableTopMostRatedPlaylists() != 0);
    engine->setEnableRecentlyPlayedPlaylists(settings->enableRecentlyPlayedPlaylists() != 0);
    engine->setEnableRecentlyAddedPlaylists(settings->enableRecentlyAddedPlaylists() != 0);
    services->setPlaylistsDisableAudioSupport(true);
    engine->updateLibraryIfNeeded();
    services->setPlayerIdleTimerBlocks([] { ns::NotificationCenter::defaultCenter().post(ZELTOMEDIA_IDLE_TIMER_DISABLE); },
                                       [] { ns::NotificationCenter::defaultCenter().post(ZELTOMEDIA_IDLE_TIMER_RESTORE); });
    services->setPlayerDoneModeCallback([] { return MDSettings::instance()->playVideoInBackground() == 0; });
    services->updatePlayerDoneMode();
}

void ZQAppEngine::smartPlaylistsVisibilityChanged() {
    auto engine = ZeltoMediaEngine::existingEngine();
    if (!engine) return;
    auto settings = MDSettings::instance();
    settings->setEnableTopMostPlayedPlaylists(engine->enableTopMostPlayedPlaylists());
    settings->setEnableTopMostRatedPlaylists(engine->enableTopMostRatedPlaylists());
    settings->setEnableRecentlyPlayedPlaylists(engine->enableRecentlyPlayedPlaylists());
    settings->setEnableRecentlyAddedPlaylists(engine->enableRecentlyAddedPlaylists());
    settings->save();
}

void ZQAppEngine::startSocials() {
    ZQModuleServices::shared()->startSocials(facebookAppIdentifier(), ns::Bundle::mainBundle()->shortVersion());
}

void ZQAppEngine::startZeltoReview() {
    if (!makerServerReady()) return;
    ns::Weak<ZQAppEngine> weak = self<ZQAppEngine>();
    ZQModuleServices::shared()->configureReview(
        storeIdentifier(), remoteSettingsReviewPath(),
        [weak] {
            if (auto e = weak.lock()) e->zeltoReviewCancelAction();
        },
        [weak] {
            auto e = weak.lock();
            return e && e->zeltoReviewCanShow();
        },
        [weak] {
            if (auto e = weak.lock()) e->zeltoReviewDislikeAction();
        });
}

void ZQAppEngine::zeltoReviewDislikeAction() {
    auto report = ns::make<MDReportViewController>();
    report->setURL(ZQServiceHosts::makerServerURL("/Nuvalk/support/"));
    report->setReportMode(MDReportViewController::ReportModeHelpModal);
    if (auto front = BPUtils::presentedViewController()) front->presentViewController(report, true);
}

namespace {

// The switch goes to the settings (saved) and to the media engine.
void setIPodImport(bool on, bool update) {
    auto settings = MDSettings::instance();
    settings->setEnableIPodImport(on ? 1 : 0);
    settings->save();
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->setIncludeItemsFromIpodLibrary(on);
    if (update) engine->updateLibrary();
}

} // namespace

void ZQAppEngine::tellUserAboutImportFromIPod() {
    ZeltoMediaAlertView::showAlertWithTitle(
        ns::localized("Play songs from iPod", "Trovane"),
        ns::localized("You can play songs from iPod Music library. It's configurable in the App Settings.\nEnable it now?",
                      "Trovane"),
        [](ZeltoMediaAlertView&, std::uint32_t index) { setIPodImport(index == 1, index == 1); },
        ns::localized("No", "Trovane"), {ns::localized("Yes", "Trovane")});
}

void ZQAppEngine::tellUserAboutImportFromIPod_2() {
    auto d = defaults();
    if (d->boolForKey(tellUserAboutImportFromIPod_2Key)) return;
    auto remember = [] {
        auto defs = defaults();
        defs->setBool(true, tellUserAboutImportFromIPod_2Key);
        defs->synchronize();
    };
    if (MDSettings::instance()->enableIPodImport()) return remember();
    ZeltoMediaAlertView::showAlertWithTitle(
        ns::localized("Play Music from iPod", "ZeltoMedia"),
        ns::localized("You can play songs from iPod Music library. \nEnable it now or you can do it later in the app "
                      "settings. The process may take a while.",
                      "ZeltoMedia"),
        [remember](ZeltoMediaAlertView&, std::uint32_t index) {
            if (index == 1) setIPodImport(true, true);
            remember();
        },
        ns::localized("Later", "ZeltoMedia"), {ns::localized("Enable", "ZeltoMedia")});
}

bool ZQAppEngine::zeltoReviewCanShow() {
    auto engine = ZeltoMediaEngine::existingEngine();
    if (!engine) return false;
    int own = 0;
    for (auto& item : engine->items())
        if (!item->isIPOD() && !item->isItemLocatedInSystemFolder()) ++own;
    return own > 2;
}

std::string ZQAppEngine::newsListURL() { return ZQServiceHosts::makerServerURL("/Nuvalk/news/ZeltoNews.plist"); }

void ZQAppEngine::startNews() {
    ns::Weak<ZQAppEngine> weak = self<ZQAppEngine>();
    ZQModuleServices::shared()->configureNews(
        [weak] {
            auto e = weak.lock();
            return e && ui::Application::sharedApplication()->applicationState() == ui::ApplicationState::Active &&
                   !e->isLoginVisible();
        },
        {newsListURL()});
}

void ZQAppEngine::showPopupsIfPossible() {
    auto d = ns::UserDefaults::standardUserDefaults();
    if (!d->objectForKey("N_P_T").isNull() && d->integerForKey("N_P_T") != 1) {
        if (popupLaunchTimer_) return;
        ns::Weak<ZQAppEngine> weak = self<ZQAppEngine>();
        popupLaunchTimer_ = ns::Timer::scheduledTimer(popupLaunchTimeout(), false, [weak](ns::Timer&) {
            if (auto e = weak.lock()) e->onNewsPopupTimeout();
        });
        return;
    }
    updateNewsIfAllowed();
}

void ZQAppEngine::onNewsPopupTimeout() {
    if (popupLaunchTimer_) popupLaunchTimer_->invalidate();
    popupLaunchTimer_ = nullptr;
    updateNewsIfAllowed();
}

void ZQAppEngine::updateNewsIfAllowed() {
    if (!canShowNewsPopup()) return;
    ns::log("updating news: {}", ns::addressForLog(newsListURL()));
    ZQModuleServices::shared()->updateNews();
}

bool ZQAppEngine::canShowNewsPopup() {
    if (!makerServerReady()) return false;
    auto d = ns::UserDefaults::standardUserDefaults();
    if (d->integerForKey("IS_NOT_FIRST_LAUNCH_FOR_NEWS") != 0) return true;
    d->setObject(ns::Value(1), "IS_NOT_FIRST_LAUNCH_FOR_NEWS");
    return false;
}

int ZQAppEngine::popupLaunchTimeout() {
    auto d = ns::UserDefaults::standardUserDefaults();
    if (d->objectForKey("P_L_T").isNull()) return 25;
    return int(d->integerForKey("P_L_T"));
}

void ZQAppEngine::startReleaseNotes() { ZQModuleServices::shared()->releaseNotesSetAppID(storeIdentifier()); }

void ZQAppEngine::startIdleTimerManager() {
    auto manager = ZQIdleTimerManager::instance();
    if (MDSettings::instance()->disableSleepOnDownload()) manager->activateForDownloads();
}

// --- lifecycle ---

void ZQAppEngine::enterToApplication(bool returning) {
    auto settings = MDSettings::instance();
    if (settings->passwordLock()) {
        login(); // the lock screen decides the role
        return;
    }
    if (returning) {
        ZQModuleServices::shared()->setPlayerPassCodeMode(false);
    } else {
        settings->setIsAdmin(1);
        userName_ = "Admin";
        userDidLogin(userName_);
    }
    showPopupsIfPossible();
}

void ZQAppEngine::applicationDidEnterBackground() {
    if (popupLaunchTimer_) popupLaunchTimer_->invalidate();
    popupLaunchTimer_ = nullptr;
    if (maskView_) maskView_->setImage(passcodeBackgroundImageForCurrentOrientation());
    UIActionSheetCategory::dismissVisibleActionSheetAnimated(false);
    if (MDSettings::instance()->passwordLock()) {
        if (maskView_) {
            maskView_->setHidden(false);
            if (window_) window_->bringSubviewToFront(maskView_);
        }
        ZQModuleServices::shared()->dismissPlayer();
        ZQModuleServices::shared()->setPlayerPassCodeMode(true);
    } else {
        ZQModuleServices::shared()->setPlayerPassCodeMode(false);
    }
    ns::NotificationCenter::defaultCenter().post(didEnterBackgroundNotification);
    ZQModuleServices::shared()->clearNews();
    auto app = ui::Application::sharedApplication();
    if (bgTask_ != ui::BackgroundTaskInvalid) app->endBackgroundTask(bgTask_);
    ns::Weak<ZQAppEngine> weak = self<ZQAppEngine>();
    bgTask_ = app->beginBackgroundTaskWithExpirationHandler([weak] {
        auto e = weak.lock();
        if (!e) return;
        auto application = ui::Application::sharedApplication();
        application->setApplicationIconBadgeNumber(0);
        // Transfers stop; their state files stay for the next restore.
        ZQDownloadManagerServices::shared()->freeze();
        application->endBackgroundTask(e->bgTask_);
        e->bgTask_ = ui::BackgroundTaskInvalid;
        e->suspended_ = 1;
    });
}

void ZQAppEngine::applicationWillEnterForeground() {
    if (maskView_) maskView_->setImage(passcodeBackgroundImageForCurrentOrientation());
    if (bgTask_ != ui::BackgroundTaskInvalid) {
        ui::Application::sharedApplication()->endBackgroundTask(bgTask_);
        bgTask_ = ui::BackgroundTaskInvalid;
    }
    if (suspended_ == 1) {
        ns::performSelector(this, "restore", 0.1, [] { ZQDownloadManagerServices::shared()->restore(); });
        suspended_ = 0;
    }
    loadRemoteSettings();
    enterToApplication(true);
    // Another application may have left the session in its own category.
    ns::Error error;
    if (!av::AudioSession::sharedInstance()->setCategory(av::AudioSessionCategoryPlayback, &error))
        ns::log("ZQAppEngine: the audio session is not back in playback: {}", error.description());
}

void ZQAppEngine::applicationWillTerminate() {
    ui::Application::sharedApplication()->setApplicationIconBadgeNumber(0);
    if (popupLaunchTimer_) popupLaunchTimer_->invalidate();
    popupLaunchTimer_ = nullptr;
    ns::NotificationCenter::defaultCenter().post(brsSaveCurrentPageNotification);
    for (auto t : observers_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    observers_.clear();
}

// --- crash signals ---

std::string ZQAppEngine::crashMarkPath() {
    return ns::strings::appendingPathComponent(BPUtils::libraryFolder(), ".webcore_crashed");
}

void ZQAppEngine::importCrashMark() {
    std::string path = crashMarkPath();
    auto text = ns::DataIO::readText(path);
    if (!text || text->empty()) return;
    if (*text == "1") {
        ns::logLine("WebCore crashed at the last run, the current page will be initialized");
        defaults()->setInteger(1, WEBCORE_CRASHED);
        defaults()->synchronize();
    }
    ns::DataIO::writeText(path, "");
}

void ZQAppEngine::webEngineProcessDidCrash(int signal) {
    ns::log("The web engine's process ended by signal {}; WebCore crashed, current page will be initialized", signal);
    defaults()->setInteger(1, WEBCORE_CRASHED);
    defaults()->synchronize();
}

void ZQAppEngine::installCrashHandler(int logFd) {
    gLogFd = logFd;
    if (gMarkFd < 0) {
        std::string mark = crashMarkPath();
        gMarkFd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    }
    if (gScratchFd < 0) {
        std::string scratch = ns::Container::temporaryDirectory() + "crash-stack-XXXXXX";
        std::vector<char> name(scratch.begin(), scratch.end());
        name.push_back('\0');
        gScratchFd = mkstemp(name.data());
        if (gScratchFd >= 0) ::unlink(name.data());
    }
    // Loads the unwinder now: its first use may allocate.
    void* frames[4];
    backtrace(frames, 4);
    struct sigaction sa {};
    sa.sa_handler = crashSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
    // A dropped socket must not end the process.
    signal(SIGPIPE, SIG_IGN);
}
