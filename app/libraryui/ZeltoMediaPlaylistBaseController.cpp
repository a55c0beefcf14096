/*
 * Keeps the right item of the navigation bar in step with the player. viewDidLoad subscribes to
 * the player's notifications and sets the item once; after that each start or stop runs
 * updateNowPlayingButtonState again, which adds, keeps or removes the item. The subscriptions are
 * held in tokens_ until the view unloads or the controller is destroyed, whichever comes first.
 */
#include "libraryui/ZeltoMediaPlaylistBaseController.h"

#include "foundation/Localized.h"
#include "libraryui/ZeltoMediaNowPlayingButton.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"
#include "uikit/NavigationItem.h"

ZeltoMediaPlaylistBaseController::~ZeltoMediaPlaylistBaseController() { removeObservers(); }

void ZeltoMediaPlaylistBaseController::removeObservers() {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    // Emptying the list lets this run twice, on unload and again in the destructor, without
    // removing a token a second time.
    tokens_.clear();
}

void ZeltoMediaPlaylistBaseController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    setTitle(ns::localized("Songs", "ZeltoMedia"));
    // The notification center stores these closures, so a strong reference in them would keep the
    // controller alive and its destructor would never get to remove them.
    auto weak = weakSelf<ZeltoMediaPlaylistBaseController>();
    auto update = [weak](const ns::Notification&) {
        if (auto c = weak.lock()) c->updateNowPlayingButtonState();
    };
    auto& center = ns::NotificationCenter::defaultCenter();
    tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerDidStartPlayingNotification, ns::Value(), update));
    tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerDidStopPlayingNotification, ns::Value(), update));
    tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerGlobalSettingDidChangeNotification, ns::Value(),
                                         [weak](const ns::Notification&) {
                                             if (auto c = weak.lock()) c->globalPlayerSettingsChanged();
                                         }));
    // Notifications tell only of later changes; a player already running when the view loads is
    // caught by this call.
    updateNowPlayingButtonState();
}

void ZeltoMediaPlaylistBaseController::viewDidUnload() {
    removeObservers();
    ui::ViewController::viewDidUnload();
}

void ZeltoMediaPlaylistBaseController::updateNowPlayingButtonState() {
    // The && stops at the first false, so sharedController() isn't called here before the shared
    // player exists, which counts as not playing.
    bool playing = ZeltoMediaPlayerController::wasSharedControllerInitialized() &&
                   ZeltoMediaPlayerController::sharedController()->isPlaying();
    if (!ZeltoMediaPlayerController::isShowNowPlayingButtonAlwaysEnabled() && !playing) {
        navigationItem()->setRightBarButtonItem(nullptr);
        return;
    }
    // An item already in place is kept, so repeated start notifications don't rebuild it.
    if (ZeltoMediaNowPlayingBarItem::isNowPlayingItem(navigationItem()->rightBarButtonItem())) return;
    auto weak = weakSelf<ZeltoMediaPlaylistBaseController>();
    // The closure holds the controller weakly because the controller's own navigation item leads
    // to it; a strong reference could close a cycle.
    navigationItem()->setRightBarButtonItem(ZeltoMediaNowPlayingBarItem::make(self<ui::ViewController>(), [weak] {
        if (auto c = weak.lock()) c->actionShowPlayer();
    }));
}

void ZeltoMediaPlaylistBaseController::actionShowPlayer() {
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(self<ui::ViewController>(),
                                                                    ZeltoMediaPlayerController::sharedController(), true);
}
