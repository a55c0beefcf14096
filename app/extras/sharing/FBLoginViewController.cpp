#include "extras/sharing/FBLoginViewController.h"

#include "extras/sharing/FBRequest.h"
#include "extras/sharing/FBSession.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"

FBLoginViewController::FBLoginViewController(ns::Weak<FBSession> session, std::string url)
    : session_(std::move(session)), url_(std::move(url)) {
    setTitle("Facebook");
}

void FBLoginViewController::loadView() {
    auto view = ns::make<ui::View>(ui::Screen::mainScreen()->bounds());
    view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    webView_ = ns::make<ui::WebView>(view->bounds());
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    webView_->setScalesPageToFit(true);
    view->addSubview(webView_);
    setView(view);
}

void FBLoginViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ns::Weak<FBLoginViewController> weak = self<FBLoginViewController>();
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel, nullptr,
                                                                          [weak](ns::Object*) {
                                                                              if (auto s = weak.lock()) s->cancelPressed();
                                                                          }));
    webView_->setDelegate(ns::Weak<ui::WebViewDelegate>(self<FBLoginViewController>()));
    if (auto url = ns::URL::URLWithString(url_)) webView_->loadRequest(ns::URLRequest::requestWithURL(url));
}

void FBLoginViewController::cancelPressed() {
    if (done_) return;
    done_ = true;
    auto keep = self<FBLoginViewController>();
    webView_->stopLoading();
    if (auto s = session_.lock())
        s->loginDidFail(ns::Error(FBErrorDomain, FBErrorLoginFailedOrCancelled, "The login was cancelled"));
}

bool FBLoginViewController::shouldStartLoadWithRequest(ui::WebView&, const ns::Ref<ns::URLRequest>& request,
                                                       ui::WebViewNavigationType) {
    std::string url = request && request->URL() ? request->URL()->absoluteString() : "";
    if (url.rfind(FBSession::redirectURL(), 0) != 0) return true;
    if (done_) return false;
    done_ = true;
    // The answer closes this screen.
    auto keep = self<FBLoginViewController>();
    auto web = webView_;
    if (auto s = session_.lock()) s->handleLoginRedirect(url);
    return false;
}

void FBLoginViewController::didFailLoadWithError(ui::WebView&, const ns::Error& error) {
    if (done_) return;
    // A load stopped for the redirect is no failure.
    if (error.isURLError(-999)) return;
    done_ = true;
    auto keep = self<FBLoginViewController>();
    auto web = webView_;
    ns::log("Facebook: the login page failed: {}", error.description());
    ns::Value info = ns::Value::dict({{ns::LocalizedDescriptionKey, ns::Value("The login page cannot be shown")}});
    if (auto s = session_.lock()) s->loginDidFail(ns::Error(FBErrorDomain, FBErrorLoginFailedOrCancelled, info));
}
