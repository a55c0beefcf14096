#include "extras/news/ZeltoNewsPopup.h"

#include <fmt/format.h>

#include "extras/news/ZeltoNewsWindow.h"
#include "foundation/Log.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"
#include "uikit/Application.h"
#include "uikit/Screen.h"

void ZeltoNewsPopup::showWebMessage(ZeltoNews& news, const std::string& url) {
    news_ = std::static_pointer_cast<ZeltoNews>(news.shared_from_this());
    if (popupWebView_) {
        popupWebView_->setDelegate({});
        popupWebView_->stopLoading();
    }
    popupWebView_ = ns::make<ui::WebView>(ui::Rect(0, 0, 1, 1));
    popupWebView_->setAlpha(0);
    popupWebView_->setDelegate(ns::Weak<ui::WebViewDelegate>(self<ZeltoNewsPopup>()));
    auto u = ns::URL::URLWithString(url);
    if (!u) {
        ns::Error e(ns::URLErrorDomain, -1000, "Bad URL");
        didFailLoadWithError(*popupWebView_, e);
        return;
    }
    popupWebView_->loadRequest(ns::URLRequest::requestWithURL(u));
}

void ZeltoNewsPopup::webViewDidFinishLoad(ui::WebView& webView) {
    // Later reports of the same page (frames, reloads) build nothing more.
    if (&webView != popupWebView_.get() || popupWindow_) return;
    auto keep = self<ZeltoNewsPopup>();
    previousWindow_ = ui::Window::keyWindow();
    popupWindow_ = ns::make<ZeltoNewsWindow>(ui::Screen::mainScreen()->bounds());
    popupWindow_->setWindowLevel(ui::WindowLevelAlert);
    popupWindow_->setBackgroundColor(ui::Color::clearColor());
    popupViewController_ = ns::make<ZeltoNewsPopupViewController>();
    popupViewController_->setWebView(popupWebView_);
    auto& panel = popupViewController_->panel();
    ns::Weak<ZeltoNews> news = news_;
    panel->setOnClosePressed([news](ZeltoNewsUAModalPanel&) {
        if (auto n = news.lock()) n->cancelWasPressed();
    });
    panel->setDelegate(ns::Weak<ZeltoNewsUAModalPanelDelegate>(keep));
    popupWindow_->setRootViewController(ns::make<ZeltoNewsPopupNavigationController>(popupViewController_));
    popupWindow_->makeKeyAndVisible();

    popupWebView_->setScalesPageToFit(true);
    popupWebView_->setContentMode(ui::ViewContentMode::ScaleAspectFit);
    if (auto scroll = popupWebView_->scrollView()) {
        ui::Size content = scroll->contentSize();
        ui::Size shown = popupWebView_->bounds().size;
        if (content.width > 0 && content.height > 0) {
            double zoom = std::min(shown.width / content.width, shown.height / content.height);
            scroll->setZoomScale(ui::Float(zoom), true);
            popupWebView_->stringByEvaluatingJavaScriptFromString(fmt::format("document.body.style.zoom = {:f};", zoom));
        }
    }
    auto web = popupWebView_;
    ui::View::animateWithDuration(kFadeIn, [web] { web->setAlpha(1); });
}

void ZeltoNewsPopup::didFailLoadWithError(ui::WebView& webView, const ns::Error& error) {
    if (&webView != popupWebView_.get()) return;
    // Once the page is up, a link the page could not follow (mailto:, say)
    // leaves it as it is.
    if (popupWindow_) {
        ns::log("News: a navigation in the web message failed: {}", error.description());
        return;
    }
    ns::log("News: the web message's page failed: {}", error.description());
    // The teardown drops the web view that is calling.
    auto keep = self<ZeltoNewsPopup>();
    auto web = popupWebView_;
    if (auto n = news_.lock()) n->nothingWasPressed();
    else cleanupUI();
}

bool ZeltoNewsPopup::shouldStartLoadWithRequest(ui::WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                                ui::WebViewNavigationType navigationType) {
    if (&webView != popupWebView_.get() || !request || !request->URL()) return true;
    std::string scheme = request->URL()->scheme();
    if (scheme.rfind("http", 0) != 0 || navigationType != ui::WebViewNavigationType::LinkClicked) return true;
    auto keep = self<ZeltoNewsPopup>();
    auto web = popupWebView_;
    std::string url = request->URL()->absoluteString();
    if (auto n = news_.lock()) n->actionWasPressed();
    return !ui::Application::sharedApplication()->openURL(url);
}

void ZeltoNewsPopup::didCloseModalPanel(ZeltoNewsUAModalPanel&) {
    auto keep = self<ZeltoNewsPopup>();
    cleanupUI();
    if (auto n = news_.lock()) n->showNextMessage();
}

void ZeltoNewsPopup::closeUI(bool animated) {
    if (animated && popupViewController_ && popupViewController_->panel() && popupViewController_->panel()->superview()) {
        popupViewController_->panel()->hide();
        return;
    }
    cleanupUI();
}

void ZeltoNewsPopup::cleanupUI() {
    auto keep = self<ZeltoNewsPopup>();
    if (popupViewController_) popupViewController_->panel()->setDelegate({});
    if (previousWindow_) {
        if (!previousWindow_->isKeyWindow()) previousWindow_->makeKeyAndVisible();
        previousWindow_ = nullptr;
    }
    if (popupWebView_) {
        popupWebView_->setDelegate({});
        popupWebView_->stopLoading();
        popupWebView_ = nullptr;
    }
    if (popupWindow_) {
        popupWindow_->stop();
        if (!popupWindow_->isKeyWindow()) popupWindow_->removeFromSuperview();
        // The window goes with its last reference: it leaves the screen too.
        popupWindow_->setHidden(true);
        popupWindow_->setRootViewController(nullptr);
    }
    popupWindow_ = nullptr;
    popupViewController_ = nullptr;
}
