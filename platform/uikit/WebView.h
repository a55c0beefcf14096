#pragma once
// The web view: loads pages through its engine, asks its delegate before every
// navigation and tells it how loads go, runs scripts synchronously, and draws the
// page for snapshots. The engine is pluggable (WebViewEngine); a view made without
// one gets the default engine.
//
// Its first subview is the scroll view the page scrolls in, and that scroll view's
// last subview is the document view that draws the page; the web view is the
// scroll view's delegate (subclasses override those calls and call these). Both
// are made on first use, so a subclass must not ask for them in its constructor.
#include <string>

#include "foundation/Error.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"
#include "uikit/DataDetectorTypes.h"
#include "uikit/ScrollView.h"
#include "uikit/View.h"
#include "uikit/WebViewEngine.h"

namespace ui {

class WebView;

// Posted by every web view (the object) as its main-frame load goes on.
inline constexpr const char* WebProgressEstimateChangedNotification = "WebProgressEstimateChangedNotification";
// In its user info: the estimate, a double from 0 to 1.
inline constexpr const char* WebProgressEstimatedProgressKey = "WebProgressEstimatedProgressKey";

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
    // The engine's questions (WebViewEngineClient says what they mean).
    virtual bool shouldLoadResource(WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                    const std::string& resourceType) {
        (void)webView, (void)request, (void)resourceType;
        return true;
    }
    virtual bool didReceiveAuthenticationChallenge(WebView& webView, const WebAuthenticationChallenge& challenge,
                                                   WebAuthenticationAnswer answer) {
        (void)webView, (void)challenge, (void)answer;
        return false;
    }
    virtual void didReceiveScriptMessage(WebView& webView, const std::string& message) { (void)webView, (void)message; }
    // The page stopped answering, or answers again (WebViewEngine::isResponding).
    virtual void webViewRespondingDidChange(WebView& webView, bool responding) { (void)webView, (void)responding; }
    // The page opened a file input's chooser; true when the delegate answers (once).
    virtual bool runFileChooser(WebView& webView, bool allowsMultiple, WebFileChooserAnswer answer) {
        (void)webView, (void)allowsMultiple, (void)answer;
        return false;
    }
};

class WebView : public View, public ScrollViewDelegate, private WebViewEngineClient {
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
    // Whether the page answers (WebViewEngine::isResponding).
    bool isResponding() const { return engine_->isResponding(); }
    // The main frame's request (the one loading, else the one shown); null before any.
    ns::Ref<ns::URLRequest> request() const;

    // Runs the script in the page and returns its result as text ("" when the
    // result is not a string, a number or a boolean, or the script failed).
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    // In the app's own world, with appBridge(text) (WebViewEngine::evaluateBridgedJavaScript).
    std::string stringByEvaluatingBridgedJavaScript(const std::string& script) {
        return engine_->evaluateBridgedJavaScript(script);
    }

    // The view the page scrolls in; it fills the web view. Its content size is the
    // page's at the current zoom.
    ns::Ref<ScrollView> scrollView();
    // The page as laid out, in the scroll view.
    ns::Ref<View> documentView();
    // The part of the view the page is shown in (the scroll view's frame): the
    // page is laid out for its size. The whole view unless a subclass has bars of
    // its own above the page; it calls pageAreaDidChange when that part changed.
    virtual Rect pageArea() const { return bounds(); }
    void pageAreaDidChange();
    // The point of the page's viewport under a point of this view, as a click
    // there reaches it (and as the page's own elementFromPoint takes it).
    Point pagePointAtPoint(Point inView);
    // Of the current or last main-frame load, 0 to 1.
    double estimatedProgress() const { return progress_; }
    // The engine's answer (the browser sends other types to the downloads).
    bool canShowMIMEType(const std::string& MIMEType) const { return engine_->canShowMIMEType(MIMEType); }

    // On: a page wider than the view is shown zoomed out to its width, and may be
    // zoomed from there to 5 times; off: no zooming.
    bool scalesPageToFit() const { return engine_->scalesPageToFit(); }
    void setScalesPageToFit(bool on);
    // Whether the page's own scripts run (on unless turned off).
    bool isJavaScriptEnabled() const { return engine_->isJavaScriptEnabled(); }
    void setJavaScriptEnabled(bool on) { engine_->setJavaScriptEnabled(on); }
    // Empty: the engine's own user agent.
    const std::string& customUserAgent() const { return engine_->customUserAgent(); }
    void setCustomUserAgent(const std::string& ua) { engine_->setCustomUserAgent(ua); }

    unsigned dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(unsigned t) { dataDetectorTypes_ = t; }
    bool allowsInlineMediaPlayback() const { return allowsInlineMediaPlayback_; }
    void setAllowsInlineMediaPlayback(bool on) { allowsInlineMediaPlayback_ = on; }
    // Off: the page may start its media without the person's action (on by default).
    bool mediaPlaybackRequiresUserAction() const { return engine_->mediaPlaybackRequiresUserAction(); }
    void setMediaPlaybackRequiresUserAction(bool on) { engine_->setMediaPlaybackRequiresUserAction(on); }
    bool mediaPlaybackAllowsAirPlay() const { return mediaPlaybackAllowsAirPlay_; }
    void setMediaPlaybackAllowsAirPlay(bool on) { mediaPlaybackAllowsAirPlay_ = on; }
    bool keyboardDisplayRequiresUserAction() const { return keyboardDisplayRequiresUserAction_; }
    void setKeyboardDisplayRequiresUserAction(bool on) { keyboardDisplayRequiresUserAction_ = on; }

    // The page as shown, the size of the bounds (snapshot() of View draws through this).
    void drawRect(const Rect& rect) override;
    void layoutSubviews() override;
    void setFrame(const Rect& frame) override;
    void didMoveToSuperview() override;

    // While a field of the page has the keyboard focus the web view is the first
    // responder, and the keys typed go to that field.
    bool canBecomeFirstResponder() const override;
    void insertPageText(const std::string& text);
    void pressPageKey(WebPageKey key);

    // --- the scroll view's delegate ---
    // Tells the page where it is scrolled to.
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidZoom(ScrollView& scrollView) override;
    // The document view.
    ns::Ref<View> viewForZoomingInScrollView(ScrollView& scrollView) override;

protected:
    // A new document is shown (at its top).
    virtual void pageDidCommit() {}

private:
    void ensureSubviews();
    // Keeps the scroll offset within the content after the content or the area changed.
    void clampScrollOffset();
    void updateZoomLimits(bool resetZoom);
    void tellScrollOffset();
    bool engineShouldStartLoad(const ns::Ref<ns::URLRequest>& request, WebViewNavigationType type) override;
    void engineDidStartLoad() override;
    void engineDidFinishLoad() override;
    void engineDidFailLoad(const ns::Error& error) override;
    void engineDidCommitPage(Size contentSize) override;
    void engineContentSizeDidChange(Size contentSize) override;
    // The document's size: its own, or the view's for one that fills the viewport.
    Size effectivePageSize() const;
    void applyPageSize();
    void engineProgressDidChange(double progress) override;
    bool engineShouldLoadResource(const ns::Ref<ns::URLRequest>& request, const std::string& resourceType) override;
    bool engineDidReceiveAuthenticationChallenge(const WebAuthenticationChallenge& challenge,
                                                 WebAuthenticationAnswer answer) override;
    void engineDidReceiveScriptMessage(const std::string& message) override;
    bool engineRunFileChooser(bool allowsMultiple, WebFileChooserAnswer answer) override;
    void enginePageDidDraw() override;
    void enginePageDidScroll(Point offset) override;
    void enginePageFieldFocusDidChange(bool focused) override;
    void enginePageRespondingDidChange(bool responding) override;

    ns::Ref<WebViewEngine> engine_;
    ns::Weak<WebViewDelegate> delegate_;
    ns::Ref<ScrollView> scrollView_;
    ns::Ref<View> documentView_;
    Size pageSize_; // the document at zoom 1; empty when it fills the viewport
    double progress_ = 0;
    unsigned dataDetectorTypes_ = DataDetectorTypePhoneNumber;
    bool allowsInlineMediaPlayback_ = false;
    bool mediaPlaybackAllowsAirPlay_ = true;
    bool keyboardDisplayRequiresUserAction_ = true;
};

} // namespace ui
