#pragma once
// A service's sign-in page in a web view under a bar with Cancel, the shape the
// social and cloud sign-ins share. The subclass names the page and decides
// what the page's navigations and Cancel mean.
#include <string>

#include "uikit/ViewController.h"
#include "uikit/WebView.h"

class ZQWebSignInController : public ui::ViewController, public ui::WebViewDelegate {
public:
    void loadView() override;
    // Puts Cancel in the bar and loads signInPageURL().
    void viewDidLoad() override;
    const ns::Ref<ui::WebView>& webView() const { return webView_; }
    virtual void cancelPressed() = 0;

protected:
    virtual std::string signInPageURL() const = 0;

private:
    ns::Ref<ui::WebView> webView_;
};
