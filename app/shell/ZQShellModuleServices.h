#pragma once
// The module services of the modules built so far: the real Downloads and
// Settings tabs, the Files tab, the Playlists tab, the browser, the news and the
// release notes.
#include "shell/ZQModuleServices.h"

class ZQShellModuleServices : public ZQModuleServices {
public:
    ns::Ref<ui::ViewController> browserRootViewController() override;
    // Every root that is a kind of the browser screen is the browser tab.
    bool isBrowserRootViewController(const ui::ViewController& vc) override;
    ns::Ref<ui::ViewController> downloadsRootViewController() override;
    ns::Ref<ui::ViewController> filesRootViewController() override;
    bool isFilesRootViewController(const ui::ViewController& vc) override;
    ns::Ref<ui::ViewController> settingsRootViewController() override;
    ns::Ref<ui::ViewController> playlistsRootViewController() override;
    ns::Ref<ui::ViewController> songsRootViewController() override;
    ns::Ref<ui::ViewController> videosRootViewController() override;
    ns::Ref<ui::ViewController> artistsRootViewController() override;
    ns::Ref<ui::ViewController> albumsRootViewController() override;
    bool isAlbumsRootViewController(const ui::ViewController& vc) override;
    void setPlaylistsDisableAudioSupport(bool on) override;
    void configureReview(const std::string& storeId, const std::string& settingsURL, std::function<void()> cancelAction,
                         std::function<bool()> canShow, std::function<void()> dislikeAction) override;
    void reviewSetIsUpdatedManually() override;
    void startSocials(const std::string& facebookAppId, const std::string& appVersion) override;
    void socialsActivateApp() override;

    void configureNews(std::function<bool()> canShowAlertNow, const std::vector<std::string>& urls) override;
    void updateNews() override;
    void clearNews() override;
    void releaseNotesSetAppID(const std::string& appId) override;
    void releaseNotesResetAppVersion() override;
    void showPlayer(const ns::Ref<ui::ViewController>& presenter, bool animated) override;
    ns::Ref<ui::BarButtonItem> nowPlayingBarButton(std::function<void(ns::Object*)> action) override;
    void setPlayerEnableCoverArtLoading(bool on) override;
    void setPlayerEnableCoverflow(bool on) override;
    void setPlayerEnableSwipeGesture(bool on) override;
    void setPlayerIdleTimerBlocks(std::function<void()> disabler, std::function<void()> restorator) override;
    void setPlayerDoneModeCallback(std::function<bool()> callback) override;
    void updatePlayerDoneMode() override;
    void setPlayerPassCodeMode(bool on) override;
    void dismissPlayer() override;

    // At launch, before any screen exists: the UI hooks, and these services and the
    // download queue's adapter unless a caller (a test) installed its own.
    static void install();
};
