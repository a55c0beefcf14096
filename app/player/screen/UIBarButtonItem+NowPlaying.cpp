#include "uikit/Color.h"
#include "playerscreen/UIBarButtonItem+NowPlaying.h"

#include <algorithm>
#include <vector>

#include "core/BPUtils.h"
#include "foundation/Dispatch.h"
#include "foundation/Singletons.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"
#include "uikit/Application.h"

namespace {
// Every live now-playing button view, not owned; one observer drives them all.
struct Buttons : ns::Object {
    std::vector<UIBarButtonItem_PlayingView*> views;
    ns::NotificationCenter::Token token = 0;
    ~Buttons() override {
        if (token) ns::NotificationCenter::defaultCenter().removeObserver(token);
    }
};

ns::Ref<ui::BarButtonItem> make(std::function<void(UIBarButtonItem_PlayingView&)> configure) {
    bool landscape = ui::isLandscape(ui::Application::sharedApplication()->statusBarOrientation());
    auto view = ns::make<UIBarButtonItem_PlayingView>(ui::Rect(0, 0, 54, landscape ? 20 : 32));
    view->setClipsToBounds(false);
    view->setBarsEdgeInset(BPUtils::isIOS7AndLater() ? ui::EdgeInsets{6, 25, 6, 5} : ui::EdgeInsets{6, 15, 6, 15});
    view->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
    view->checkState();
    auto list = ns::Singleton<Buttons>::get();
    if (!list->token)
        list->token = ns::NotificationCenter::defaultCenter().addObserver(
            ZeltoMediaPlayerControllerDidChangeStateNotification, ns::Value(),
            [](const ns::Notification&) { UIBarButtonItemNowPlaying::PlayerViewControllerDidChangePlayStateNotification(); });
    list->views.push_back(view.get());
    configure(*view);
    UIBarButtonItem_PlayingView* raw = view.get();
    view->addTarget(nullptr, [raw](ns::Object*) { UIBarButtonItemNowPlaying::showPlayer(*raw); },
                    ui::ControlEventTouchUpInside, "showPlayer:");
    return ns::make<ui::BarButtonItem>(view);
}
} // namespace

UIBarButtonItem_PlayingView::~UIBarButtonItem_PlayingView() {
    if (auto list = ns::Singleton<Buttons>::peek()) std::erase(list->views, this);
}

void UIBarButtonItem_PlayingView::setFrame(const ui::Rect& frame) {
    ZeltoMediaPlayingView::setFrame(frame);
    updatePosition();
}

void UIBarButtonItem_PlayingView::setBounds(const ui::Rect& bounds) {
    ZeltoMediaPlayingView::setBounds(bounds);
    updatePosition();
}

void UIBarButtonItem_PlayingView::didMoveToSuperview() {
    ZeltoMediaPlayingView::didMoveToSuperview();
    updatePosition();
}

void UIBarButtonItem_PlayingView::updatePosition() {
    auto sup = superview();
    if (!sup || updating_) return;
    updating_ = true;
    ui::Float h = std::max<ui::Float>(sup->bounds().height(), 20);
    ZeltoMediaPlayingView::setBounds(ui::Rect(0, 0, bounds().width(), h));
    setCenter(ui::Point(center().x, sup->bounds().height() / 2));
    updating_ = false;
}

ns::Ref<ui::BarButtonItem> UIBarButtonItemNowPlaying::nowPlayingButtonForController(const ns::Ref<ui::ViewController>& vc) {
    return make([&](UIBarButtonItem_PlayingView& v) { v.controller = vc; });
}

ns::Ref<ui::BarButtonItem> UIBarButtonItemNowPlaying::nowPlayingButtonForTarget(std::function<void()> action) {
    return make([&](UIBarButtonItem_PlayingView& v) { v.action = std::move(action); });
}

bool UIBarButtonItemNowPlaying::isNowPlayingItem(const ui::BarButtonItem& item) {
    return dynamic_cast<UIBarButtonItem_PlayingView*>(item.customView().get()) != nullptr;
}

void UIBarButtonItemNowPlaying::PlayerViewControllerDidChangePlayStateNotification() {
    auto list = ns::Singleton<Buttons>::peek();
    if (!list) return;
    bool on = ZeltoMediaPlayingView::playerIsPlaying();
    for (auto* v : std::vector<UIBarButtonItem_PlayingView*>(list->views)) {
        if (on) v->startAnimating();
        else v->stopAnimating();
    }
}

void UIBarButtonItemNowPlaying::showPlayer(UIBarButtonItem_PlayingView& view) {
    if (auto vc = view.controller.lock()) {
        UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(vc, ZeltoMediaPlayerController::sharedController(), true);
        return;
    }
    if (!view.action) return;
    auto action = view.action;
    ns::dispatch::async(ns::dispatch::mainQueue(), [action] { action(); });
}
