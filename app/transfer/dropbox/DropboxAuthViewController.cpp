#include "transfer/dropbox/DropboxAuthViewController.h"

#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"
#include "uikit/BarButtonItem.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"

namespace {

std::string T(const std::string& key) { return ns::localized(key, "Trovane"); }

ns::Error failure(long code, const std::string& text) {
    return ns::Error(DropboxAuthErrorDomain, code, ns::Value::dict({{ns::LocalizedDescriptionKey, text}, {"error", text}}));
}

} // namespace

DropboxAuthViewController::DropboxAuthViewController(Completion completion)
    : completion_(std::move(completion)), pending_(DropboxSession::beginAuthorization()) {
    setTitle("Dropbox");
}

ns::Ref<DropboxAuthViewController> DropboxAuthViewController::presentFrom(const ns::Ref<ui::ViewController>& presenter,
                                                                          Completion completion) {
    auto auth = ns::make<DropboxAuthViewController>(std::move(completion));
    if (!presenter) {
        auth->finish(nullptr);
        return auth;
    }
    presenter->presentViewController(ns::make<ui::NavigationController>(auth), true);
    return auth;
}

void DropboxAuthViewController::cancelPressed() {
    if (done_) return;
    if (webView()) webView()->stopLoading();
    auto e = failure(DropboxSession::AuthErrorCancelled, T("The sign-in was cancelled"));
    finish(&e);
}

bool DropboxAuthViewController::shouldStartLoadWithRequest(ui::WebView&, const ns::Ref<ns::URLRequest>& request,
                                                           ui::WebViewNavigationType) {
    std::string url = request && request->URL() ? request->URL()->absoluteString() : "";
    if (!DropboxSession::isRedirect(url)) return true;
    if (done_ || answered_) return false;
    // The answer is read here; the redirect address itself is never loaded.
    answered_ = true;
    auto keep = self<DropboxAuthViewController>();
    ns::Weak<DropboxAuthViewController> weak = keep;
    DropboxSession::sharedSession()->finishAuthorization(url, pending_, [weak](const ns::Error* error) {
        if (auto s = weak.lock()) s->finish(error);
    });
    return false;
}

void DropboxAuthViewController::didFailLoadWithError(ui::WebView&, const ns::Error& error) {
    // A load stopped for the redirect is no failure.
    if (done_ || answered_ || error.isURLError(-999)) return;
    ns::log("Dropbox: the sign-in page failed: {}", error.description());
    auto e = failure(DropboxSession::AuthErrorBadAnswer, T("The sign-in page cannot be shown"));
    finish(&e);
}

void DropboxAuthViewController::finish(const ns::Error* error) {
    if (done_) return;
    done_ = true;
    auto keep = self<DropboxAuthViewController>();
    if (auto nav = navigationController(); nav && nav->presentingViewController())
        nav->presentingViewController()->dismissViewControllerAnimated(true);
    if (auto c = std::move(completion_)) c(error);
}
