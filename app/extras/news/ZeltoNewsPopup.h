#pragma once
// Shows a web news message: the page loads in a hidden web view, and once it
// has loaded it comes up in the panel of a window of its own (ZeltoNewsWindow)
// above the application's, with the status bar hidden. The close button is the
// message's cancel, a link tap its action (the link opens outside), a page that
// cannot load drops the message; after the panel closed the next message follows.
#include "extras/news/ZeltoNews.h"
#include "extras/news/ZeltoNewsPopupViewController.h"
#include "extras/news/ZeltoNewsUAModalPanel.h"
#include "extras/news/ZeltoNewsWindow.h"
#include "uikit/WebView.h"

class ZeltoNewsPopup : public ns::Object,
                       public ZeltoNewsPopupPresenter,
                       public ui::WebViewDelegate,
                       public ZeltoNewsUAModalPanelDelegate {
public:
    static constexpr double kFadeIn = 0.35;

    // --- the presenter ---
    void showWebMessage(ZeltoNews& news, const std::string& url) override;
    void closeUserInterface(ZeltoNews& news, bool animated) override { closeUI(animated), (void)news; }
    bool hasPopupWindow(const ZeltoNews&) const override { return popupWindow_ != nullptr; }

    // --- the module's popup operations ---
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;
    bool shouldStartLoadWithRequest(ui::WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                    ui::WebViewNavigationType navigationType) override;
    void didCloseModalPanel(ZeltoNewsUAModalPanel& panel) override;
    void closeUI(bool animated);
    void cleanupUI();

    const ns::Ref<ui::Window>& previousWindow() const { return previousWindow_; }
    const ns::Ref<ZeltoNewsWindow>& popupWindow() const { return popupWindow_; }
    const ns::Ref<ui::WebView>& popupWebView() const { return popupWebView_; }
    const ns::Ref<ZeltoNewsPopupViewController>& popupViewController() const { return popupViewController_; }

private:
    ns::Weak<ZeltoNews> news_;
    ns::Ref<ui::Window> previousWindow_;
    ns::Ref<ZeltoNewsWindow> popupWindow_;
    ns::Ref<ui::WebView> popupWebView_;
    ns::Ref<ZeltoNewsPopupViewController> popupViewController_;
};
