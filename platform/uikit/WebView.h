#pragma once
// The web view: loads pages through its engine, asks its delegate before every
// navigation and tells it how loads go, runs scripts synchronously, and draws the
// page for snapshots. The engine is pluggable (WebViewEngine); a view made without
// one gets the default engine.
#include <string>

#include "foundation/Error.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"
#include "uikit/View.h"
#include "uikit/WebViewEngine.h"

namespace ui {

class WebView;

// Selectors "webView:..." are named after their second segment.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoadWithRequest(WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                            WebViewNavigationType navigationType) {
        (void)webView, (void)request, (void)navigationType;
        return true;
    }
    virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
    virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
    virtual void didFailLoadWithError(WebView& webView, const ns::Error& error) { (void)webView, (void)error; }
};

enum DataDetectorTypes : unsigned {
    DataDetectorTypeNone = 0,
    DataDetectorTypePhoneNumber = 1 << 0,
    DataDetectorTypeLink = 1 << 1,
    DataDetectorTypeAddress = 1 << 2,
    DataDetectorTypeCalendarEvent = 1 << 3,
    DataDetectorTypeAll = ~0u,
};

class WebView : public View, private WebViewEngineClient {
public:
    explicit WebView(const Rect& frame = Rect(), ns::Ref<WebViewEngine> engine = nullptr);
    ~WebView() override;

    const ns::Ref<WebViewEngine>& engine() const { return engine_; }

    WebViewDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<WebViewDelegate>& d) { delegate_ = d; }

    virtual void loadRequest(const ns::Ref<ns::URLRequest>& request);
    void loadHTMLString(const std::string& html, const ns::Ref<ns::URL>& baseURL);
    void loadData(const ns::Bytes& data, const std::string& MIMEType, const std::string& textEncodingName,
                  const ns::Ref<ns::URL>& baseURL);
    virtual void stopLoading();
    virtual void reload();
    virtual void goBack();
    virtual void goForward();
    virtual bool canGoBack() const;
    virtual bool canGoForward() const;
    bool isLoading() const;
    // The main frame's request (the one loading, else the one shown); null before any.
    ns::Ref<ns::URLRequest> request() const;

    // Runs the script in the page and returns its result as text ("" when the
    // result is not a string, a number or a boolean, or the script failed).
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    // The view the page scrolls in; it fills the web view.
    ns::Ref<View> scrollView();

    bool scalesPageToFit() const { return engine_->scalesPageToFit(); }
    void setScalesPageToFit(bool on) { engine_->setScalesPageToFit(on); }
    // Empty: the engine's own user agent.
    const std::string& customUserAgent() const { return engine_->customUserAgent(); }
    void setCustomUserAgent(const std::string& ua) { engine_->setCustomUserAgent(ua); }

    unsigned dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(unsigned t) { dataDetectorTypes_ = t; }
    bool allowsInlineMediaPlayback() const { return allowsInlineMediaPlayback_; }
    void setAllowsInlineMediaPlayback(bool on) { allowsInlineMediaPlayback_ = on; }
    bool mediaPlaybackRequiresUserAction() const { return mediaPlaybackRequiresUserAction_; }
    void setMediaPlaybackRequiresUserAction(bool on) { mediaPlaybackRequiresUserAction_ = on; }
    bool mediaPlaybackAllowsAirPlay() const { return mediaPlaybackAllowsAirPlay_; }
    void setMediaPlaybackAllowsAirPlay(bool on) { mediaPlaybackAllowsAirPlay_ = on; }
    bool keyboardDisplayRequiresUserAction() const { return keyboardDisplayRequiresUserAction_; }
    void setKeyboardDisplayRequiresUserAction(bool on) { keyboardDisplayRequiresUserAction_ = on; }

    // The page as shown, the size of the bounds (snapshot() of View draws through this).
    void drawRect(const Rect& rect) override;
    void layoutSubviews() override;

private:
    bool engineShouldStartLoad(const ns::Ref<ns::URLRequest>& request, WebViewNavigationType type) override;
    void engineDidStartLoad() override;
    void engineDidFinishLoad() override;
    void engineDidFailLoad(const ns::Error& error) override;

    ns::Ref<WebViewEngine> engine_;
    ns::Weak<WebViewDelegate> delegate_;
    ns::Ref<View> scrollView_;
    unsigned dataDetectorTypes_ = DataDetectorTypePhoneNumber;
    bool allowsInlineMediaPlayback_ = false;
    bool mediaPlaybackRequiresUserAction_ = true;
    bool mediaPlaybackAllowsAirPlay_ = true;
    bool keyboardDisplayRequiresUserAction_ = true;
};

} // namespace ui
