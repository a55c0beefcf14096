#include "player/controller/ZeltoMediaPlayerRemoteControlWindow.h"

#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Singletons.h"
#include "foundation/Thread.h"
#include "system/DesktopMediaControls.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "uikit/Application.h"

namespace {
struct Shared : ns::Object {
    ns::Weak<ZeltoMediaPlayerRemoteControlWindow> window;
    bool disabled = false;
};
ns::Ref<Shared> shared() { return ns::Singleton<Shared>::get(); }
} // namespace

ZeltoMediaPlayerRemoteControlWindow::ZeltoMediaPlayerRemoteControlWindow(const ui::Rect& frame) : ui::Window(frame) {}

ZeltoMediaPlayerRemoteControlWindow::~ZeltoMediaPlayerRemoteControlWindow() {
    if (auto s = ns::Singleton<Shared>::peek(); s && s->window.expired()) s->window.reset();
}

void ZeltoMediaPlayerRemoteControlWindow::load() {
    ui::Window::Hooks hooks;
    hooks.didBecomeKey = [](ui::Window&) { ui::Application::sharedApplication()->beginReceivingRemoteControlEvents(); };
    hooks.didResignKey = [](ui::Window&) { ui::Application::sharedApplication()->endReceivingRemoteControlEvents(); };
    hooks.remoteControl = [](ui::Window&, ui::Event* e) {
        if (e) remoteControlReceivedWithEvent(e->subtype(), e->type());
    };
    ui::Window::setHooks(std::move(hooks));
    // The desktop's controls also move the position; the same rules as for the
    // buttons decide whether the player takes it. What they show is read from
    // the player itself, as it is at that moment.
    using Controls = sys::DesktopMediaControls;
    Controls::Player player;
    auto controller = []() -> ns::Ref<ZeltoMediaPlayerController> {
        if (!ZeltoMediaPlayerController::wasSharedControllerInitialized()) return nullptr;
        return ZeltoMediaPlayerController::sharedController();
    };
    player.state = [controller] {
        auto c = controller();
        if (!c || !c->isPlaying()) return Controls::PlaybackState::Stopped;
        return c->isPaused() ? Controls::PlaybackState::Paused : Controls::PlaybackState::Playing;
    };
    player.position = [controller] {
        auto c = controller();
        return c && c->isPlaying() ? c->currentItemTime() : 0.0;
    };
    // Next and Previous go round the queue; with one item they do not change it.
    player.canGoNext = [controller] {
        auto c = controller();
        return c && c->items().size() > 1;
    };
    player.canGoPrevious = player.canGoNext;
    player.canPlay = [controller] {
        auto c = controller();
        return c && !c->items().empty() && !c->allFilesAreBroken();
    };
    player.moveTo = [](double seconds) {
        if (shared()->disabled || !ZeltoMediaPlayerController::wasSharedControllerInitialized()) return;
        auto c = ZeltoMediaPlayerController::sharedController();
        if (!c->currentItem()) return;
        if (ui::Application::sharedApplication()->applicationState() != ui::ApplicationState::Active &&
            c->currentItem()->isVideo() && c->doneMode())
            return;
        c->seekToAbsolute(seconds);
        c->updateNowPlayingOSInfo();
    };
    player.changeNotifications = {ZeltoMediaPlayerControllerDidChangeStateNotification,
                                  ZeltoMediaPlayerControllerDidChangeItemsNotification,
                                  ZeltoMediaPlayerControllerDidChangeCurrentItemNotification};
    Controls::setPlayer(std::move(player));
}

ns::Ref<ZeltoMediaPlayerRemoteControlWindow> ZeltoMediaPlayerRemoteControlWindow::sharedMediaWindow() {
    return shared()->window.lock();
}

void ZeltoMediaPlayerRemoteControlWindow::setDisableRemoteNotifications(bool on) {
    ns::assertMainThread();
    shared()->disabled = on;
}

bool ZeltoMediaPlayerRemoteControlWindow::disableRemoteNotifications() {
    ns::assertMainThread();
    return shared()->disabled;
}

std::vector<ns::Weak<ZeltoMediaPlayerRemoteControlWindowListener>>&
ZeltoMediaPlayerRemoteControlWindow::objectsToBeNotifiedOfEvents() {
    ns::assertMainThread();
    return objects_;
}

void ZeltoMediaPlayerRemoteControlWindow::becomeKeyWindow() {
    auto s = shared();
    if (s->window.expired()) s->window = std::static_pointer_cast<ZeltoMediaPlayerRemoteControlWindow>(shared_from_this());
    ui::Application::sharedApplication()->beginReceivingRemoteControlEvents();
}

void ZeltoMediaPlayerRemoteControlWindow::resignKeyWindow() {
    ui::Application::sharedApplication()->endReceivingRemoteControlEvents();
}

void ZeltoMediaPlayerRemoteControlWindow::sendEvent(ui::Event* event) {
    ui::Window::sendEvent(event);
    if (!event) return;
    int type = static_cast<int>(event->type());
    if (type < 0 || type > 2) return;
    auto notify = [objects = objects_] {
        for (auto& w : objects)
            if (auto o = w.lock()) o->windowEventWasSent();
    };
    if (ns::Thread::isMainThread()) notify();
    else ns::dispatch::async(ns::dispatch::mainQueue(), notify);
}

void ZeltoMediaPlayerRemoteControlWindow::remoteControlReceivedWithEvent(ui::Event* event) {
    if (event) remoteControlReceivedWithEvent(event->subtype(), event->type());
}

void ZeltoMediaPlayerRemoteControlWindow::remoteControlReceivedWithEvent(ui::EventSubtype subtype, ui::EventType type) {
    if (ns::Thread::isMainThread()) handle(subtype, type);
    else ns::dispatch::async(ns::dispatch::mainQueue(), [subtype, type] { handle(subtype, type); });
}

void ZeltoMediaPlayerRemoteControlWindow::handle(ui::EventSubtype subtype, ui::EventType type) {
    ns::assertMainThread();
    if (shared()->disabled) return;
    if (ui::Application::sharedApplication()->applicationState() != ui::ApplicationState::Active &&
        ZeltoMediaPlayerController::wasSharedControllerInitialized()) {
        auto c = ZeltoMediaPlayerController::sharedController();
        auto item = c->currentItem();
        if (item && item->isVideo() && c->doneMode()) return;
    }
    if (type != ui::EventType::RemoteControl) return;
    int s = static_cast<int>(subtype);
    if (s < 100 || s > 109) {
        ns::log("unrecognized remote control button: {}", s);
        return;
    }
    auto c = ZeltoMediaPlayerController::sharedController();
    switch (subtype) {
    case ui::EventSubtype::RemoteControlPlay: c->play(); break;
    case ui::EventSubtype::RemoteControlPause: c->pause(); break;
    case ui::EventSubtype::RemoteControlStop: c->stop(); break;
    case ui::EventSubtype::RemoteControlTogglePlayPause: c->togglePlayOrPause(); break;
    case ui::EventSubtype::RemoteControlNextTrack:
        c->removeLastPostionFile();
        c->playNext();
        break;
    case ui::EventSubtype::RemoteControlPreviousTrack:
        if (c->isFastSeeking()) {
            c->stopFastSeek();
        } else if (c->isPlaying() && !c->isPaused() && (c->currentItemTime() > 5.0 || c->items().size() == 1)) {
            c->seekTo(0);
            c->updateNowPlayingOSInfo();
        } else {
            c->removeLastPostionFile();
            c->playPrevious();
        }
        break;
    case ui::EventSubtype::RemoteControlBeginSeekingBackward:
        c->stopFastSeek();
        c->startFastSeekBackword();
        break;
    case ui::EventSubtype::RemoteControlBeginSeekingForward:
        c->stopFastSeek();
        c->startFastSeekForward();
        break;
    case ui::EventSubtype::RemoteControlEndSeekingBackward:
    case ui::EventSubtype::RemoteControlEndSeekingForward: c->stopFastSeek(); break;
    default: break;
    }
}
