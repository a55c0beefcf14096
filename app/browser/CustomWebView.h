#pragma once
// The browser's page view: the web view with its own back/forward list, an
// address bar and a progress bar above the page, the count of loads in progress,
// and the addresses it lets in from outside input.
#include <mutex>
#include <string>

#include "browser/TDPageHistoryNavigatorWebView.h"
#include "uikit/Label.h"
#include "uikit/ProgressView.h"
#include "uikit/TextField.h"

class CustomWebView;

inline constexpr const char* CLEARBROWSERSEARCHHISTORY = "CLEARBROWSERSEARCHHISTORY";

class CustomWebViewDelegate {
public:
    virtual ~CustomWebViewDelegate() = default;
    virtual bool webViewShouldStartLoad(CustomWebView& webView, const ns::Ref<ns::URLRequest>& request,
                                        ui::WebViewNavigationType type) {
        (void)webView, (void)request, (void)type;
        return true;
    }
    virtual void webViewDidFinishLoad(CustomWebView& webView) { (void)webView; }
    virtual void webViewDidFailLoad(CustomWebView& webView, const ns::Error& error) { (void)webView, (void)error; }
    virtual void refreshEnabled() {}
    virtual void stopEnabled() {}
    virtual bool browserAuthentication() { return false; }
};

class CustomWebView : public TDPageHistoryNavigatorWebView, public ui::WebViewDelegate {
public:
    explicit CustomWebView(const ui::Rect& frame = ui::Rect());
    ~CustomWebView() override;

    // "about:blank", or the text when it has a scheme and a host, else "http://" + text.
    static std::string urlStringWithScheme(const std::string& text);
    static bool isContainsScheme(const std::string& text);
    // Only these come in from outside input: web pages, blank pages and our own file pages.
    static bool isAllowedURL(const ns::Ref<ns::URL>& url);
    static void clearGoogleHistory();
    static void clearUrlHistory();

    // Trims the text, adds a scheme and loads it; refused addresses are not loaded. False then.
    bool openPage(const std::string& text);
    // The page's title; "Blank Page" for about:blank, "Untitled" when it has none.
    std::string titleString();
    // The page's address, IDNA-decoded.
    std::string urlString();
    std::string fileURLString() override;

    CustomWebViewDelegate* browserDelegate() const { return browserDelegate_; }
    void setBrowserDelegate(CustomWebViewDelegate* d) { browserDelegate_ = d; }
    int loadCount();
    const std::string& ID() const { return ID_; }
    void setID(const std::string& id) { ID_ = id; }

    ns::Ref<ui::TextField> url() const { return urlField_; }
    ns::Ref<ui::ProgressView> progress() const { return progress_; }
    ns::Ref<ui::View> navigation() const { return bar_; }
    void layoutSubviews() override;

    // --- the platform view's delegate (the page view is its own) ---
    bool shouldStartLoadWithRequest(ui::WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                    ui::WebViewNavigationType navigationType) override;
    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;

    // The load-error alert: no title, the error's text, "OK"; once per error code at a time.
    static void showSingleZeltoMediaAlertViewCopyWithError(const ns::Error& error);

private:
    void changeLoadCount(int by);
    void updateBar();
    CustomWebViewDelegate* browserDelegate_ = nullptr;
    std::mutex loadLock_;
    int loadCount_ = 0;
    std::string ID_;
    ns::Ref<ui::View> bar_;
    ns::Ref<ui::TextField> urlField_;
    ns::Ref<ui::Label> titleLabel_;
    ns::Ref<ui::ProgressView> progress_;
    ns::NotificationCenter::Token progressObserver_ = 0;
    bool built_ = false;
};
