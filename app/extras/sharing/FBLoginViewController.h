#pragma once
// The Facebook login dialog: the service's page in a web view under a bar with
// Cancel. Navigation to the redirect address ends it with the answer; Cancel or
// a page that cannot load ends it as a failed login.
#include "core/widgets/ZQWebSignInController.h"
#include "foundation/Object.h"

class FBSession;

class FBLoginViewController : public ZQWebSignInController {
public:
    FBLoginViewController(ns::Weak<FBSession> session, std::string url);

    void cancelPressed() override;

    bool shouldStartLoadWithRequest(ui::WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                    ui::WebViewNavigationType navigationType) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;

protected:
    std::string signInPageURL() const override { return url_; }

private:
    ns::Weak<FBSession> session_;
    std::string url_;
    bool done_ = false;
};
