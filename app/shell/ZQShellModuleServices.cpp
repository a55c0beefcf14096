#include "shell/ZQShellModuleServices.h"

#include <typeinfo>

#include "bookmarks/Bookmarks.h"
#include "bookmarks/HistoryViewController.h"
#include "bookmarks/SKPasswordManagerViewController.h"
#include "browser/CustomWebView.h"
#include "browser/MDUserAgentsViewController.h"
#include "browser/FaviconDownloader.h"
#include "core/BPUtils.h"
#include "core/categories/UIActionSheet+category.h"
#include "core/categories/UINavigationController+swizzling.h"
#include "core/categories/UIViewController+swizzling.h"
#include "core/settings/kit/SKRootViewController.h"
#include "core/settings/panes/SKBrowserViewController.h"
#include "core/settings/panes/SKDownloadsAndFilesViewController.h"
#include "core/settings/panes/SKPlayerViewController.h"
#include "core/settings/panes/SKPlaylistsViewController.h"
#include "core/settings/panes/SKSettingsViewController.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/BPDownloadServices.h"
#include "downloads/ui/ZQBrowserViewControllerNuvalk.h"
#include "downloads/ui/ZQDownloadsTabBarNavigationControllerViewController.h"
#include "downloads/ui/ZQDownloadsViewControllerFactory.h"
#include "extras/news/ZeltoNews.h"
#include "extras/review/ZeltoReview.h"
#include "extras/sharing/FBSettings.h"
#include "files/ZQFileManagerNavigationControllerForTabBar.h"
#include "files/ZQFilesServices.h"
#include "libraryui/ZeltoMediaAddToPlaylistViewController.h"
#include "libraryui/ZeltoMediaCoverFlowMainView.h"
#include "extras/releasenotes/ZeltoReleaseNotes.h"
#include "foundation/Singletons.h"
#include "libraryui/ZeltoMediaPlaylistsViewController.h"
#include "libraryui/ZeltoMediaPlaylistsViewControllerForTabBar.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "player/controller/ZeltoMediaPlayerRemoteControlWindow.h"
#include "medialibrary/ZeltoMediaTagEditorServices.h"
#include "playerscreen/UIBarButtonItem+NowPlaying.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoMediaPlayerScreen.h"
#include "tageditor/ZeltoMediaTagEditViewController.h"
#include "shell/ZQBrowserPaneServices.h"
#include "shell/ZQDownloadManagerAdapter.h"
#include "transfer/dropbox/DropboxLinkViewController.h"
#include "transfer/dropbox/DropboxRestClient.h"
#include "transfer/wifi/HTTPServerTableViewController.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "uikit/Window.h"

namespace {

// Nothing installed yet, or only the empty defaults.
template <class Services> bool onlyDefaults() {
    auto current = ns::Singleton<Services>::peek();
    return !current || typeid(*current) == typeid(Services);
}

ns::Ref<ZeltoMediaPlayerController> player() { return ZeltoMediaPlayerController::sharedController(); }

// The topmost controller of the key window, which presents the player.
ns::Ref<ui::ViewController> topController() {
    auto window = ui::Window::keyWindow();
    auto vc = window ? window->rootViewController() : nullptr;
    while (vc && vc->presentedViewController() && vc->presentedViewController() != player()) vc = vc->presentedViewController();
    return vc;
}

// What the settings screens need of the media library and the player.
class SettingsServices : public SKSettingsViewController::Services {
public:
    bool isScanning() override {
        auto engine = ZeltoMediaEngine::sharedEngine();
        return engine && engine->isScanning();
    }
    void updateLibraryForcebly() override {
        if (auto engine = ZeltoMediaEngine::sharedEngine()) engine->updateLibraryForcebly();
    }
    void showZeltoMediaController(bool animated) override {
        if (auto vc = topController()) player()->showFrom(vc, animated);
    }
    // The rate-app row opens the rating prompt's review page.
    std::string reviewURL() override { return ZeltoReview::reviewURL(); }
    // The player's own "Now playing" button, presenting the player over the settings screen.
    ns::Ref<ui::BarButtonItem> nowPlayingButtonForController(const ns::Ref<ui::ViewController>& vc) override {
        ns::Weak<ui::ViewController> weak = vc;
        return ZQModuleServices::shared()->nowPlayingBarButton([weak](ns::Object*) {
            if (auto v = weak.lock()) ZQModuleServices::shared()->showPlayer(v, true);
        });
    }
};


// What the downloads-and-files pane needs of the download manager and the media engine.
class DownloadsPaneServices : public SKDownloadsAndFilesViewController::Services {
public:
    std::int32_t clearFinishedDownloads() override { return BPDownloadManager::instance()->clearFinishedDownloads(); }
    void setClearFinishedDownloads(std::int32_t flag) override {
        BPDownloadManager::instance()->setClearFinishedDownloads(flag);
    }
    std::int32_t simultaneousCount() override { return BPDownloadManager::instance()->simultaneousCount(); }
    void setSimultaneousCount(std::int32_t count) override { BPDownloadManager::instance()->setSimultaneousCount(count); }
    void checkQueueAndRun() override { BPDownloadManager::instance()->checkQueueAndRun(); }
    void writeTagsToFile() override {
        if (auto engine = ZeltoMediaEngine::sharedEngine()) engine->writeTagsToFile();
    }
};

// The smart-playlist switches of the media engine.
class PlaylistsPaneServices : public SKPlaylistsViewController::Services {
public:
    void setEnableTopMostPlayedPlaylists(bool on) override {
        if (auto e = ZeltoMediaEngine::sharedEngine()) e->setEnableTopMostPlayedPlaylists(on);
    }
    void setEnableTopMostRatedPlaylists(bool on) override {
        if (auto e = ZeltoMediaEngine::sharedEngine()) e->setEnableTopMostRatedPlaylists(on);
    }
    void setEnableRecentlyPlayedPlaylists(bool on) override {
        if (auto e = ZeltoMediaEngine::sharedEngine()) e->setEnableRecentlyPlayedPlaylists(on);
    }
    void setEnableRecentlyAddedPlaylists(bool on) override {
        if (auto e = ZeltoMediaEngine::sharedEngine()) e->setEnableRecentlyAddedPlaylists(on);
    }
};

// The player pane: the media engine's switches and the player's.
class PlayerPaneServices : public SKPlayerViewController::Services {
public:
    void updateDoneMode() override { player()->updateDoneMode(); }
    void setEnableCoverArtLoading(bool on) override { player()->setEnableCoverArtLoading(on); }
    void setEnableSwipeGesture(bool on) override { player()->setEnableSwipeGesture(on); }
    void setEnableCoverflow(bool on) override { player()->setEnableCoverflow(on); }
    bool enableFadeIn() override { return player()->enableFadeIn(); }
    void setEnableFadeIn(bool on) override { player()->setEnableFadeIn(on); }
    double fadeInValue() override { return player()->fadeInValue(); }
    void setFadeInValue(double seconds) override { player()->setFadeInValue(seconds); }
    void setIncludeItemsFromIpodLibrary(bool on) override {
        if (auto e = ZeltoMediaEngine::sharedEngine()) e->setIncludeItemsFromIpodLibrary(on);
    }
    void updateLibraryForcebly() override {
        if (auto e = ZeltoMediaEngine::sharedEngine()) e->updateLibraryForcebly();
    }
    void setEnableLyricsLoading(bool on) override {
        if (auto e = ZeltoMediaEngine::sharedEngine()) e->setEnableLyricsLoading(on);
    }
    void setEnableCoverArtOnlineLoading(bool on) override {
        if (auto e = ZeltoMediaEngine::sharedEngine()) e->setEnableCoverArtOnlineLoading(on);
    }
};

// The Downloads tab's now-playing button opens the player through the shell's one slot.
class DownloadServices : public BPDownloadServices {
public:
    void showPlayerFrom(const ns::Ref<ui::ViewController>& presenter) override {
        ZQModuleServices::shared()->showPlayer(presenter, true);
    }
};

// The Files tab's player: the shared controller and its screen.
// The library's add-to-playlist screen for the items, modal over presenter.
bool presentAddToPlaylistScreen(const std::vector<ns::Ref<ZeltoMediaItem>>& items, const ns::Ref<ui::ViewController>& presenter) {
    if (!presenter || items.empty()) return false;
    auto screen = ns::make<ZeltoMediaAddToPlaylistViewController>();
    screen->setMediaItems(items);
    presenter->presentViewController(screen, true);
    return true;
}

class FilesServices : public ZQFilesServices {
public:
    bool canPlayAudioFile(const std::string& path) override { return ZeltoMediaPlayerController::canPlayAudioFile(path); }
    bool canPlayVideoFile(const std::string& path) override { return ZeltoMediaPlayerController::canPlayVideoFile(path); }
    std::vector<ns::Ref<ZeltoMediaItem>> playerItems() override { return player()->items(); }
    void setPlayerItems(const std::vector<ns::Ref<ZeltoMediaItem>>& items) override { player()->setItems(items); }
    ns::Ref<ZeltoMediaItem> playerCurrentItem() override {
        return ZeltoMediaPlayerController::wasSharedControllerInitialized() ? player()->currentItem() : nullptr;
    }
    void setPlayerCurrentItem(const ns::Ref<ZeltoMediaItem>& item) override { player()->setCurrentItem(item); }
    void updatePlayerDoneMode() override { player()->updateDoneMode(); }
    bool playerPlay() override { return player()->play(); }
    bool isPlayerPlaying() override {
        return ZeltoMediaPlayerController::wasSharedControllerInitialized() && player()->isPlaying();
    }
    void playerStop() override {
        if (ZeltoMediaPlayerController::wasSharedControllerInitialized()) player()->stop();
    }
    bool isPlayerVisible() override {
        return ZeltoMediaPlayerController::wasSharedControllerInitialized() && player()->isVisible();
    }
    void showPlayer(const ns::Ref<ui::ViewController>& presenter, bool animated) override {
        ZQModuleServices::shared()->showPlayer(presenter, animated);
    }
    bool presentAddToPlaylist(const std::vector<ns::Ref<ZeltoMediaItem>>& items,
                              const ns::Ref<ui::ViewController>& presenter) override {
        return presentAddToPlaylistScreen(items, presenter);
    }
    ns::Ref<ui::BarButtonItem> nowPlayingButtonForController(const ns::Ref<ui::ViewController>& vc) override {
        ns::Weak<ui::ViewController> weak = vc;
        return ZQModuleServices::shared()->nowPlayingBarButton([weak](ns::Object*) {
            if (auto v = weak.lock()) ZQModuleServices::shared()->showPlayer(v, true);
        });
    }
};

} // namespace

ns::Ref<ui::ViewController> ZQShellModuleServices::filesRootViewController() {
    return ZQFileManagerNavigationControllerForTabBar::makeFilesTab();
}

bool ZQShellModuleServices::isFilesRootViewController(const ui::ViewController& vc) {
    return dynamic_cast<const ZQFileManagerNavigationControllerForTabBar*>(&vc) != nullptr ||
           ZQModuleServices::isFilesRootViewController(vc);
}

void ZQShellModuleServices::configureNews(std::function<bool()> canShowAlertNow,
                                          const std::vector<std::string>& urls) {
    ZeltoNews::setCanIShowAlertViewRightNowHandler(
        [canShowAlertNow](ZeltoNews&) { return !canShowAlertNow || canShowAlertNow(); });
    ZeltoNews::sharedNews()->setUrls(urls);
}

void ZQShellModuleServices::configureReview(const std::string& storeId, const std::string& settingsURL,
                                            std::function<void()> cancelAction, std::function<bool()> canShow,
                                            std::function<void()> dislikeAction) {
    ZeltoReview::setITunesId(storeId);
    ZeltoReview::setSettingsURL(settingsURL);
    ZeltoReview::setEnable(true);
    ZeltoReview::setCancelActionBlock(std::move(cancelAction));
    ZeltoReview::setCanShowReviewBlock(std::move(canShow));
    ZeltoReview::setDislikeActionBlock(std::move(dislikeAction));
}

void ZQShellModuleServices::reviewSetIsUpdatedManually() { ZeltoReview::setIsUpdatedManually(); }

void ZQShellModuleServices::startSocials(const std::string& facebookAppId, const std::string& appVersion) {
    FBSettings::setDefaultAppID(facebookAppId);
    FBSettings::setAppVersion(appVersion);
    FBAppEvents::activateApp();
}

void ZQShellModuleServices::socialsActivateApp() { FBAppEvents::activateApp(); }

void ZQShellModuleServices::updateNews() { ZeltoNews::sharedNews()->update(); }

void ZQShellModuleServices::clearNews() {
    if (auto news = ns::Singleton<ZeltoNews>::peek()) news->clear();
}

void ZQShellModuleServices::releaseNotesSetAppID(const std::string& appId) { ZeltoReleaseNotes::setAppID(appId); }

void ZQShellModuleServices::releaseNotesResetAppVersion() { ZeltoReleaseNotes::resetAppVersion(); }

ns::Ref<ui::ViewController> ZQShellModuleServices::settingsRootViewController() {
    return ns::make<SKRootViewController>();
}

ns::Ref<ui::ViewController> ZQShellModuleServices::browserRootViewController() {
    return ns::make<ZQBrowserViewControllerNuvalk>();
}

bool ZQShellModuleServices::isBrowserRootViewController(const ui::ViewController& vc) {
    return dynamic_cast<const BPBrowserViewController*>(&vc) != nullptr || ZQModuleServices::isBrowserRootViewController(vc);
}

ns::Ref<ui::ViewController> ZQShellModuleServices::downloadsRootViewController() {
    return ns::make<ZQDownloadsTabBarNavigationControllerViewController>(
        ZQDownloadsViewControllerFactory::createDownloadsViewController());
}

ns::Ref<ui::ViewController> ZQShellModuleServices::playlistsRootViewController() {
    return ns::make<ZeltoMediaPlaylistsViewControllerForTabBar>();
}

ns::Ref<ui::ViewController> ZQShellModuleServices::songsRootViewController() {
    return ns::make<ZeltoMediaSongsListViewControllerForTabBar>();
}

ns::Ref<ui::ViewController> ZQShellModuleServices::videosRootViewController() {
    return ns::make<ZeltoMediaVideosListViewControllerForTabBar>();
}

ns::Ref<ui::ViewController> ZQShellModuleServices::artistsRootViewController() {
    return ns::make<ZeltoMediaArtistsListViewControllerForTabBar>();
}

ns::Ref<ui::ViewController> ZQShellModuleServices::albumsRootViewController() {
    return ns::make<ZeltoMediaAlbumsListViewControllerForTabBar>();
}

bool ZQShellModuleServices::isAlbumsRootViewController(const ui::ViewController& vc) {
    return dynamic_cast<const ZeltoMediaAlbumsListViewControllerForTabBar*>(&vc) != nullptr ||
           ZQModuleServices::isAlbumsRootViewController(vc);
}

void ZQShellModuleServices::setPlaylistsDisableAudioSupport(bool on) {
    ZeltoMediaPlaylistsViewController::setDisableAudioSupport(on);
}

void ZQShellModuleServices::showPlayer(const ns::Ref<ui::ViewController>& presenter, bool animated) {
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(presenter, player(), animated);
}

ns::Ref<ui::BarButtonItem> ZQShellModuleServices::nowPlayingBarButton(std::function<void(ns::Object*)> action) {
    return UIBarButtonItemNowPlaying::nowPlayingButtonForTarget([action] { action(nullptr); });
}

void ZQShellModuleServices::setPlayerEnableCoverArtLoading(bool on) { player()->setEnableCoverArtLoading(on); }
void ZQShellModuleServices::setPlayerEnableCoverflow(bool on) { player()->setEnableCoverflow(on); }
void ZQShellModuleServices::setPlayerEnableSwipeGesture(bool on) { player()->setEnableSwipeGesture(on); }

void ZQShellModuleServices::setPlayerIdleTimerBlocks(std::function<void()> disabler, std::function<void()> restorator) {
    player()->setIdleTimerDisabler(std::move(disabler));
    player()->setIdleTimerRestorator(std::move(restorator));
}

void ZQShellModuleServices::setPlayerDoneModeCallback(std::function<bool()> callback) {
    player()->setDoneModeCallback(std::move(callback));
}

void ZQShellModuleServices::updatePlayerDoneMode() { player()->updateDoneMode(); }

void ZQShellModuleServices::setPlayerPassCodeMode(bool on) {
    if (ZeltoMediaPlayerController::wasSharedControllerInitialized()) player()->setPassCodeMode(on);
}

void ZQShellModuleServices::dismissPlayer() {
    if (!ZeltoMediaPlayerController::wasSharedControllerInitialized()) return;
    auto c = player();
    if (c->presentingViewController()) c->dismissViewControllerAnimated(false);
    c->internal_setVisible(false);
}

void ZQShellModuleServices::install() {
    // The hooks live in singletons: a reset drops them, the next launch sets them again.
    UINavigationControllerSwizzling::load();
    UIActionSheetSwizzling::load();
    UIViewControllerSwizzling::load();
    ZeltoMediaPlayerRemoteControlWindow::load();
    ZeltoMediaPlayerScreen::install();
    ZeltoMediaPlayerScreen::setCoverFlowFactory([](const ui::Rect& frame, std::function<void()> hide) -> ns::Ref<ui::View> {
        return ZeltoMediaCoverFlowMainView::createWithHideAction(frame, std::move(hide));
    });
    ZeltoMediaPlayerScreen::setAddToPlaylistPresenter(presentAddToPlaylistScreen);
    // The bookmark trees are read later: the icons none of them uses go first.
    Bookmarks::deleteUnusedFavicon();
    FaviconDownloader::install();
    ZeltoNews::load();
    ZeltoReview::load();
    ZeltoReleaseNotes::load();
    HTTPServerTableViewController::registerScreen();
    DropboxLinkViewController::registerScreens();
    // Downloads a killed run left half done.
    DropboxRestClient::removeLeftoverPartFiles();
    // Uploads over Wi-Fi a killed run left half written.
    MyHTTPConnection::removeLeftoverUploads(BPUtils::documentsFolder());
    SKPasswordManagerViewController::registerPane();
    // The history screen's "Clear History" also empties the typed searches, which the browser keeps.
    HistoryViewController::setSearchHistoryClearer([] { CustomWebView::clearGoogleHistory(); });
    MDUserAgentsViewController::registerScreen();
    if (onlyDefaults<ZQModuleServices>()) ZQModuleServices::setShared(ns::make<ZQShellModuleServices>());
    if (onlyDefaults<ZQDownloadManagerServices>())
        ZQDownloadManagerServices::setShared(ns::make<ZQDownloadManagerAdapter>());
    if (onlyDefaults<SKSettingsViewController::Services>())
        SKSettingsViewController::Services::setShared(ns::make<SettingsServices>());
    // Installing these also keeps the panes' classes, and their registrations, in the program.
    if (onlyDefaults<SKDownloadsAndFilesViewController::Services>())
        SKDownloadsAndFilesViewController::Services::setShared(ns::make<DownloadsPaneServices>());
    if (onlyDefaults<SKPlaylistsViewController::Services>())
        SKPlaylistsViewController::Services::setShared(ns::make<PlaylistsPaneServices>());
    if (onlyDefaults<BPDownloadServices>()) BPDownloadServices::setShared(ns::make<DownloadServices>());
    if (onlyDefaults<ZQFilesServices>()) ZQFilesServices::setShared(ns::make<FilesServices>());
    if (onlyDefaults<SKPlayerViewController::Services>())
        SKPlayerViewController::Services::setShared(ns::make<PlayerPaneServices>());
    if (onlyDefaults<SKBrowserViewController::Services>()) ZQInstallBrowserPaneServices();
    if (!ZeltoMediaTagEditorServices::isInstalled()) ZeltoMediaTagEditViewController::installAsTagEditor();
}
