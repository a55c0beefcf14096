#include "files/TVOutViewController.h"

#include "foundation/PercentEscapes.h"
#include "foundation/Strings.h"
#include "system/ExternalScreen.h"
#include "uikit/Screen.h"

TVOutViewController::TVOutViewController() : ui::ViewController("TVOutViewController") {}

TVOutViewController::~TVOutViewController() {
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : tokens_) center.removeObserver(t);
    if (externalView_)
        if (auto screen = sys::ExternalScreen::connected(); screen && screen->contentView() == externalView_)
            screen->setContentView(nullptr);
}

void TVOutViewController::loadView() {
    auto frame = ui::Screen::mainScreen()->applicationFrame();
    auto root = ns::make<ui::View>(ui::Rect(0, 0, frame.width(), frame.height()));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    videoView_ = ns::make<ui::WebView>(root->bounds());
    videoView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->addSubview(videoView_);
    setView(root);
}

void TVOutViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto weak = weakSelf<TVOutViewController>();
    auto update = [weak](const ns::Notification&) {
        if (auto s = weak.lock()) s->updateExternalScreen();
    };
    auto& center = ns::NotificationCenter::defaultCenter();
    tokens_.push_back(center.addObserver(sys::ExternalScreenDidConnectNotification, {}, update));
    tokens_.push_back(center.addObserver(sys::ExternalScreenDidDisconnectNotification, {}, update));
    reset();
}

void TVOutViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    if (auto screen = sys::ExternalScreen::connected(); screen && externalView_ && screen->contentView() == externalView_)
        screen->setContentView(nullptr);
    externalView_.reset();
}

void TVOutViewController::loadFiles(const std::vector<std::string>& paths) {
    files_ = paths;
    if (isViewLoaded()) reset();
}

std::string TVOutViewController::videoTag() const {
    std::string page = "<video onloadedmetadata='document.getElementsByTagName(\"video\")[0].webkitEnterFullscreen()' "
                       "controls autoplay>";
    for (auto& f : files_) {
        // Apostrophes too, so that no file name can end the attribute.
        std::string escaped = ns::strings::replacingOccurrences(ns::strings::addingPercentEscapes(f), "'", "%27");
        page += "<source src='file://localhost" + escaped + "'/>";
    }
    page += "</video>";
    return page;
}

void TVOutViewController::setUp(const ns::Ref<ui::WebView>& view) {
    view->setScalesPageToFit(false);
    view->scrollView()->setScrollEnabled(false);
    view->setMediaPlaybackRequiresUserAction(false);
    view->setAllowsInlineMediaPlayback(false);
    view->setMediaPlaybackAllowsAirPlay(true);
    view->loadHTMLString(videoTag(), nullptr);
}

void TVOutViewController::reset() {
    if (videoView_) setUp(videoView_);
    updateExternalScreen();
}

void TVOutViewController::updateExternalScreen() {
    auto screen = sys::ExternalScreen::connected();
    if (!screen || files_.empty()) {
        externalView_.reset();
        return;
    }
    externalView_ = ns::make<ui::WebView>(screen->bounds());
    setUp(externalView_);
    screen->setContentView(externalView_);
}
