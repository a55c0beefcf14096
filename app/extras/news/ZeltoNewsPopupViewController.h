#pragma once
// The news popup's screen: a clear full-screen view with the panel, the page in
// the panel's content. While shown the status bar is hidden and the keyboard
// goes away; long presses in the page do nothing.
#include "extras/news/ZeltoNewsUAModalPanel.h"
#include "uikit/ViewController.h"
#include "uikit/WebView.h"

class ZeltoNewsPopupViewController : public ui::ViewController {
public:
    ~ZeltoNewsPopupViewController() override;

    const ns::Ref<ZeltoNewsUAModalPanel>& panel();
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() override { return true; }

    const ns::Ref<ui::WebView>& webView() const { return webView_; }
    void setWebView(const ns::Ref<ui::WebView>& w) { webView_ = w; }
    bool isStatusBarHooked() const { return statusBarHooked_; }

    // Turns off the long-press recognizers in the view's tree.
    static void disableBadGestureRecognizer(const ns::Ref<ui::View>& view);

private:
    bool statusBarHooked_ = false;
    ns::Ref<ZeltoNewsUAModalPanel> panel_;
    ns::Ref<ui::WebView> webView_;
};
