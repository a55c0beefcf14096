#pragma once
// What drives a web view: the engine loads pages, keeps their history and runs
// their scripts; the view (its client) decides on navigations and hears how loads
// go. Everything happens on the main run loop, and every load is asynchronous:
// the decision and the start come on a later run-loop turn than the call.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/URL.h"
#include "foundation/URLCredential.h"
#include "foundation/URLProtectionSpace.h"
#include "foundation/URLRequest.h"
#include "foundation/Value.h"
#include "uikit/Geometry.h"

namespace ui {

class GraphicsContext;

enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5, // loads started by scripts or by the app, and sub-frames
};

inline constexpr const char* WebKitErrorDomain = "WebKitErrorDomain";
// Posted on the main thread by an engine whose own process was ended by a signal
// (it crashed or was killed); no object, user info {"signal": number}.
inline constexpr const char* WebViewEngineProcessDidCrashNotification = "WebViewEngineProcessDidCrashNotification";
enum WebKitErrorCode : std::int64_t {
    WebKitErrorCannotShowMIMEType = 100,
    WebKitErrorCannotShowURL = 101,
    WebKitErrorFrameLoadInterruptedByPolicyChange = 102,
    WebKitErrorPlugInLoadFailed = 204,
};

// A server (or a proxy) asks for credentials for a load of the page.
struct WebAuthenticationChallenge {
    // Who actually challenged: the host, port, scheme and realm of the address
    // that answered 401 (after redirects), or of the proxy.
    ns::Ref<ns::URLProtectionSpace> protectionSpace;
    // The address that was challenged.
    ns::Ref<ns::URL> URL;
    // Answers already refused for this request.
    int previousFailureCount = 0;
    bool proxy = false;
    // A main-frame document (not a sub-frame or a sub-resource).
    bool mainFrame = false;
};

// The answer to a challenge: a credential, or refusing the load.
using WebAuthenticationAnswer = std::function<void(const ns::Ref<ns::URLCredential>& credential)>;
// The files chosen for a page's file input (absolute paths); none leaves it as it was.
using WebFileChooserAnswer = std::function<void(const std::vector<std::string>& paths)>;

class WebViewEngineClient {
public:
    virtual ~WebViewEngineClient() = default;
    // Before the main frame or a sub-frame navigates (also for each redirect);
    // false drops the navigation. Scripts may answer "" meanwhile (the page is
    // held between two documents).
    virtual bool engineShouldStartLoad(const ns::Ref<ns::URLRequest>& request, WebViewNavigationType type) = 0;
    // One start for each accepted main-frame or sub-frame load, then one finish or one failure.
    virtual void engineDidStartLoad() = 0;
    virtual void engineDidFinishLoad() = 0;
    virtual void engineDidFailLoad(const ns::Error& error) = 0;
    // The main frame shows a new document of the given size (points at zoom 1; empty
    // for one that fills the viewport): scrolling and zoom start again at the top.
    virtual void engineDidCommitPage(Size contentSize) { (void)contentSize; }
    // The document shown grew or shrank (scripts, late content); scrolling stays.
    virtual void engineContentSizeDidChange(Size contentSize) { (void)contentSize; }
    // The estimated progress of the main-frame load, 0 to 1.
    virtual void engineProgressDidChange(double progress) { (void)progress; }
    // Before a sub-resource (image, script, style, media, request made by a script)
    // of any frame is requested; the request's main-document URL is the top
    // document's. resourceType is the engine's name for it ("Image", "Script",
    // "XHR", ...). False: it is never sent.
    virtual bool engineShouldLoadResource(const ns::Ref<ns::URLRequest>& request, const std::string& resourceType) {
        (void)request, (void)resourceType;
        return true;
    }
    // No stored credential answers a challenge (or the stored one was refused).
    // True: the client calls answer once, at once or later, with a credential or
    // null (the load is refused, as by the navigation decision). False: the load
    // goes on without credentials and shows the server's own answer.
    virtual bool engineDidReceiveAuthenticationChallenge(const WebAuthenticationChallenge& challenge,
                                                         WebAuthenticationAnswer answer) {
        (void)challenge, (void)answer;
        return false;
    }
    // The page opened a file input's chooser. True: the client calls answer once, at
    // once or later. False: nothing is chosen.
    virtual bool engineRunFileChooser(bool allowsMultiple, WebFileChooserAnswer answer) {
        (void)allowsMultiple, (void)answer;
        return false;
    }
    // A text that one of the app's own bridged scripts posted (evaluateBridgedJavaScript).
    virtual void engineDidReceiveScriptMessage(const std::string& message) { (void)message; }
    // The page drew a new picture of itself: the view shows it.
    virtual void enginePageDidDraw() {}
    // The page scrolled itself (a script, an anchor, a focused field) to offset, in page points.
    virtual void enginePageDidScroll(Point offset) { (void)offset; }
    // A text field of the page took the keyboard focus, or the page has none now.
    virtual void enginePageFieldFocusDidChange(bool focused) { (void)focused; }
    // The page stopped answering (isResponding() false), or answers again.
    virtual void enginePageRespondingDidChange(bool responding) { (void)responding; }
};

// Keys that do something other than type a character in a page's field.
enum class WebPageKey { Return, Backspace, Delete, Tab, Left, Right, Up, Down, Home, End };

class WebViewEngine : public ns::Object {
public:
    using Factory = std::function<ns::Ref<WebViewEngine>()>;

    // The engine new web views get. Until a factory is set (and after a test's
    // reset) it is an empty scripted engine, whose every load fails.
    static void setDefaultFactory(Factory factory);
    static ns::Ref<WebViewEngine> makeDefault();

    // The view; not owned. Cleared by the view before it goes.
    void setClient(WebViewEngineClient* client) { client_ = client; }
    WebViewEngineClient* client() const { return client_; }

    virtual void loadRequest(const ns::Ref<ns::URLRequest>& request) = 0;
    // A null base URL loads as "about:blank".
    virtual void loadHTMLString(const std::string& html, const ns::Ref<ns::URL>& baseURL) = 0;
    virtual void loadData(const ns::Bytes& data, const std::string& MIMEType, const std::string& textEncodingName,
                          const ns::Ref<ns::URL>& baseURL) = 0;
    // A load in progress fails with URLErrorCancelled.
    virtual void stopLoading() = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual bool isLoading() const = 0;
    // The main frame's request: the one loading, else the one shown; null before any.
    virtual ns::Ref<ns::URLRequest> request() const = 0;
    // Runs a script in the main frame and waits for it. The result as text: strings
    // as they are, numbers and booleans in their JavaScript form, "" for anything
    // else (undefined, objects, errors).
    virtual std::string evaluateJavaScript(const std::string& script) = 0;
    // The same in the app's own world of the main frame's document: it shares the
    // page's DOM but not its globals, and a function appBridge(text) there posts
    // text to the client (engineDidReceiveScriptMessage). The page's own scripts
    // can neither see nor call it, and what an older document left is never
    // delivered. Engines without such a world run it as evaluateJavaScript, with
    // no bridge.
    virtual std::string evaluateBridgedJavaScript(const std::string& script) { return evaluateJavaScript(script); }

    virtual void setCustomUserAgent(const std::string& userAgent) { userAgent_ = userAgent; }
    const std::string& customUserAgent() const { return userAgent_; }
    virtual void setScalesPageToFit(bool on) { scalesPageToFit_ = on; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    // Off: the page's own scripts do not run (evaluateJavaScript still does).
    virtual void setJavaScriptEnabled(bool on) { javaScriptEnabled_ = on; }
    bool isJavaScriptEnabled() const { return javaScriptEnabled_; }
    // On: the page's media starts only after the person's input (an autoplay
    // video waits, as does a script's play()); off: it starts by itself.
    virtual void setMediaPlaybackRequiresUserAction(bool on) { mediaPlaybackRequiresUserAction_ = on; }
    bool mediaPlaybackRequiresUserAction() const { return mediaPlaybackRequiresUserAction_; }
    // The size the page is laid out for, in points.
    virtual void setViewportSize(Size size) { viewport_ = size; }
    Size viewportSize() const { return viewport_; }
    // Where the view scrolled the page to, in page points (window.pageXOffset, pageYOffset).
    virtual void setScrollOffset(Point offset) { scrollOffset_ = offset; }
    Point scrollOffset() const { return scrollOffset_; }

    // Whether a main-frame response of the type is shown rather than refused (the
    // browser hands other types to the downloads). Text, markup, images, PDF and
    // script types by default.
    virtual bool canShowMIMEType(const std::string& MIMEType) const;

    // Draws the page as it is shown into bounds of ctx (snapshots); white by default.
    virtual void drawPage(GraphicsContext& ctx, const Rect& bounds);
    // Draws the page into the whole document's bounds (page points at zoom 1),
    // the shown part where the page is scrolled to; drawPage by default.
    virtual void drawDocument(GraphicsContext& ctx, const Rect& documentBounds) { drawPage(ctx, documentBounds); }

    // --- the person's input, at points of the page's viewport ---
    // A click (or a double click) of the page at p; false when the engine takes no input.
    virtual bool clickAt(Point p, int clickCount) {
        (void)p, (void)clickCount;
        return false;
    }
    // Text typed into the page's focused field, and the keys that edit it.
    virtual void insertText(const std::string& text) { (void)text; }
    virtual void pressKey(WebPageKey key) { (void)key; }
    // Whether a field of the page holds the keyboard focus (as last told).
    virtual bool pageFieldHasFocus() const { return false; }
    // False once the page stopped answering the app's scripts or the person's input,
    // or a load of it stalled (it runs on, or waits on a dialog or a held request);
    // true again when it answers. The client hears of each change.
    virtual bool isResponding() const { return true; }
    // The links and form fields the page shows, one a line (what a person could tap).
    virtual std::string pageElements() { return ""; }

    // --- what a person sees and does on the page (ui::testing, the console) ---
    // The shown document's title; by default through document.title.
    virtual std::string pageTitle();
    // Clicks the link or button reading text as a person would; false when the
    // page shows none (or the engine cannot).
    virtual bool tapText(const std::string& text) {
        (void)text;
        return false;
    }
    // Types into the page's focused field; false when no field has the focus.
    virtual bool typeText(const std::string& text) {
        (void)text;
        return false;
    }

protected:
    WebViewEngineClient* client_ = nullptr;
    std::string userAgent_;
    bool scalesPageToFit_ = false;
    bool javaScriptEnabled_ = true;
    bool mediaPlaybackRequiresUserAction_ = true;
    Size viewport_;
    Point scrollOffset_;
};

} // namespace ui
