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

void FBLoginViewController::cancelPressed() {
    if (done_) return;
    done_ = true;
    auto keep = self<FBLoginViewController>();
    if (webView()) webView()->stopLoading();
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
    auto web = webView();
    if (auto s = session_.lock()) s->handleLoginRedirect(url);
    return false;
}

void FBLoginViewController::didFailLoadWithError(ui::WebView&, const ns::Error& error) {
    if (done_) return;
    // A load stopped for the redirect is no failure.
    if (error.isURLError(-999)) return;
    done_ = true;
    auto keep = self<FBLoginViewController>();
    auto web = webView();
    ns::log("Facebook: the login page failed: {}", error.description());
    ns::Value info = ns::Value::dict({{ns::LocalizedDescriptionKey, ns::Value("The login page cannot be shown")}});
    if (auto s = session_.lock()) s->loginDidFail(ns::Error(FBErrorDomain, FBErrorLoginFailedOrCancelled, info));
}
