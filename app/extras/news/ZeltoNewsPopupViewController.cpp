#include "extras/news/ZeltoNewsPopupViewController.h"

#include "extras/news/UIApplication+ZeltoNews.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/LongPressGestureRecognizer.h"
#include "uikit/NavigationController.h"
#include "uikit/Screen.h"
#include "uikit/Window.h"

ZeltoNewsPopupViewController::~ZeltoNewsPopupViewController() {
    if (statusBarHooked_) UIApplicationZeltoNews::ZeltoNews_hideStatusbar(false, false);
}

const ns::Ref<ZeltoNewsUAModalPanel>& ZeltoNewsPopupViewController::panel() {
    if (!panel_) view();
    return panel_;
}

void ZeltoNewsPopupViewController::loadView() {
    auto v = ns::make<ui::View>(ui::Screen::mainScreen()->bounds());
    v->setBackgroundColor(ui::Color::clearColor());
    setView(v);
}

void ZeltoNewsPopupViewController::disableBadGestureRecognizer(const ns::Ref<ui::View>& view) {
    if (!view) return;
    for (auto& g : view->gestureRecognizers())
        if (std::dynamic_pointer_cast<ui::LongPressGestureRecognizer>(g)) g->setEnabled(false);
    for (auto& sub : view->subviews()) disableBadGestureRecognizer(sub);
}

void ZeltoNewsPopupViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (ui::Device::currentDevice()->systemVersionNumber() < 7) setWantsFullScreenLayout(true);
    panel_ = ns::make<ZeltoNewsUAModalPanel>(view()->bounds());
    panel_->setPadding({0, 0, 0, 0});
    panel_->setMargin({0, 0, 0, 0});
    panel_->setBorderWidth(0);
    view()->addSubview(panel_);
    if (webView_) {
        webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
        webView_->setBackgroundColor(ui::Color::clearColor());
        disableBadGestureRecognizer(webView_);
        auto content = panel_->contentView();
        webView_->setFrame(content->bounds());
        content->addSubview(webView_);
    }
}

void ZeltoNewsPopupViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true);
    if (!statusBarHooked_) {
        statusBarHooked_ = true;
        UIApplicationZeltoNews::ZeltoNews_hideStatusbar(true, animated);
    }
    for (auto& w : ui::Application::sharedApplication()->windows())
        if (auto responder = ZeltoNewsFindFirstResponder_findFirstResponder(w)) responder->resignFirstResponder();
}

void ZeltoNewsPopupViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (auto super = panel_->superview()) {
        ui::Rect b = super->bounds();
        panel_->showFromPoint({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
    }
}

void ZeltoNewsPopupViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (statusBarHooked_) {
        statusBarHooked_ = false;
        UIApplicationZeltoNews::ZeltoNews_hideStatusbar(false, animated);
    }
}
