#pragma once
// What the application engine asks of the modules that sit beside it: the tab
// roots of the browser, downloads, files, playlists and settings, the player
// controller's switches, the playlists screen's audio switch, and the rating
// prompt, news, release notes and social client. Each module
// installs its own services at start-up; the defaults give placeholder tab roots
// and do nothing, except the two version-step marks of the rating prompt and
// the release notes, which are plain user defaults.
#include <functional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "uikit/BarButtonItem.h"
#include "uikit/ViewController.h"

// User defaults that the rating prompt and the release notes read.
#include "extras/review/ZeltoReviewKeys.h"
inline constexpr const char* kZeltoReleaseNotesViewControllerVersionKey = "kZeltoReleaseNotesViewControllerVersionKey";

class ZQModuleServices : public ns::Object {
public:
    static ns::Ref<ZQModuleServices> shared();
    static void setShared(ns::Ref<ZQModuleServices> services);

    // --- tab roots (a placeholder screen with the tab's title where a module is not there) ---
    virtual ns::Ref<ui::ViewController> browserRootViewController();
    virtual ns::Ref<ui::ViewController> downloadsRootViewController();
    virtual ns::Ref<ui::ViewController> filesRootViewController();
    virtual ns::Ref<ui::ViewController> playlistsRootViewController();
    virtual ns::Ref<ui::ViewController> settingsRootViewController();
    // Whether a tab root is the browser's (a kind of BPBrowserViewController) or
    // the file manager's (a kind of ZQFileManagerNavigationControllerForTabBar):
    // the tab bar finds those tabs by their class, whatever their position. The
    // defaults know their placeholders; a module answers for its own class.
    virtual bool isBrowserRootViewController(const ui::ViewController& vc);
    virtual bool isFilesRootViewController(const ui::ViewController& vc);

    // --- the library tabs (built by the library screens; not in the tab list) ---
    // Placeholder screens titled Songs, Artists, Albums and Videos until then.
    virtual ns::Ref<ui::ViewController> songsRootViewController();
    virtual ns::Ref<ui::ViewController> artistsRootViewController();
    virtual ns::Ref<ui::ViewController> albumsRootViewController();
    virtual ns::Ref<ui::ViewController> videosRootViewController();
    // A kind of ZeltoMediaAlbumsListViewControllerForTabBar (the albums tab opener looks for it).
    virtual bool isAlbumsRootViewController(const ui::ViewController& vc);

    // --- the player screen ---
    // The player's own now-playing bar button calling action, or null: the tab
    // bar then makes a titled one.
    virtual ns::Ref<ui::BarButtonItem> nowPlayingBarButton(std::function<void(ns::Object*)> action) {
        (void)action;
        return nullptr;
    }
    // Presents the player controller's screen over presenter. Nothing happens
    // until the player fills this in.
    virtual void showPlayer(const ns::Ref<ui::ViewController>& presenter, bool animated) {
        (void)presenter, (void)animated;
    }

    // --- the player controller ---
    virtual void setPlayerEnableCoverArtLoading(bool) {}
    virtual void setPlayerEnableCoverflow(bool) {}
    virtual void setPlayerEnableSwipeGesture(bool) {}
    virtual void setPlayerIdleTimerBlocks(std::function<void()> disabler, std::function<void()> restorator) {
        (void)disabler;
        (void)restorator;
    }
    virtual void setPlayerDoneModeCallback(std::function<bool()>) {}
    virtual void updatePlayerDoneMode() {}
    // The application lock is up (video details leave the now-playing information).
    virtual void setPlayerPassCodeMode(bool) {}
    // Closes the player screen when it is shown.
    virtual void dismissPlayer() {}

    // --- the library screens ---
    virtual void setPlaylistsDisableAudioSupport(bool) {}

    // --- rating prompt, news, release notes, social client ---
    virtual void configureReview(const std::string& storeId, const std::string& settingsURL,
                                 std::function<void()> cancelAction, std::function<bool()> canShow,
                                 std::function<void()> dislikeAction) {
        (void)storeId, (void)settingsURL, (void)cancelAction, (void)canShow, (void)dislikeAction;
    }
    // Stores YES under ZeltoReviewAlwaysUpdateKey.
    virtual void reviewSetIsUpdatedManually();
    // Stores "1.0" under kZeltoReleaseNotesViewControllerVersionKey.
    virtual void releaseNotesResetAppVersion();
    virtual void releaseNotesSetAppID(const std::string&) {}
    virtual void configureNews(std::function<bool()> canShowAlertNow, const std::vector<std::string>& urls) {
        (void)canShowAlertNow, (void)urls;
    }
    // The news list is fetched and its messages scheduled.
    virtual void updateNews() {}
    // Pending news timers and loaded messages are dropped.
    virtual void clearNews() {}
    virtual void startSocials(const std::string& facebookAppId, const std::string& appVersion) {
        (void)facebookAppId, (void)appVersion;
    }
    // The social client's activation event; nothing without the social client.
    virtual void socialsActivateApp() {}
};
