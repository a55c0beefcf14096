#pragma once
// The Dropbox sign-in: the service's page in a web view under a bar with
// Cancel. Navigation to the redirect address ends it: the code there is
// exchanged for the account's tokens. Cancel, a refusal or a page that cannot
// load ends it as a failed sign-in. The completion runs once.
#include <functional>

#include "core/widgets/ZQWebSignInController.h"
#include "foundation/Error.h"
#include "transfer/dropbox/DropboxSession.h"

class DropboxAuthViewController : public ZQWebSignInController {
public:
    using Completion = std::function<void(const ns::Error* error)>;
    explicit DropboxAuthViewController(Completion completion);

    // Presents the sign-in in a navigation bar over presenter; it closes itself at the end.
    static ns::Ref<DropboxAuthViewController> presentFrom(const ns::Ref<ui::ViewController>& presenter,
                                                          Completion completion);

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void cancelPressed() override;

    bool shouldStartLoadWithRequest(ui::WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                    ui::WebViewNavigationType navigationType) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;

protected:
    std::string signInPageURL() const override { return pending_.url; }

private:
    void finish(const ns::Error* error);

    Completion completion_;
    DropboxSession::Authorization pending_;
    bool done_ = false;
    // The page's answer arrived; what the page does afterwards no longer counts.
    bool answered_ = false;
};
