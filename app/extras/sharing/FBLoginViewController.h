#pragma once
// The Facebook login dialog: the service's page in a web view under a bar with
// Cancel. Navigation to the redirect address ends it with the answer; Cancel or
// a page that cannot load ends it as a failed login.
#include "foundation/Object.h"
#include "uikit/BarButtonItem.h"
#include "uikit/ViewController.h"
#include "uikit/WebView.h"

class FBSession;

class FBLoginViewController : public ui::ViewController, public ui::WebViewDelegate {
public:
    FBLoginViewController(ns::Weak<FBSession> session, std::string url);

    void loadView() override;
    void viewDidLoad() override;
    const ns::Ref<ui::WebView>& webView() const { return webView_; }
    void cancelPressed();

    bool shouldStartLoadWithRequest(ui::WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                    ui::WebViewNavigationType navigationType) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;

private:
    ns::Weak<FBSession> session_;
    std::string url_;
    ns::Ref<ui::WebView> webView_;
    bool done_ = false;
};
