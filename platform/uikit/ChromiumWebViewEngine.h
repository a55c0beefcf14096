#pragma once
// The product web view engine: one page (target) of the application's headless
// browser per web view, driven over the DevTools protocol. Document requests
// are held at their start for the view's decision (with the navigation type the
// browser names for them) and at their response for the type and failures, so
// each accepted load gives one start and one finish or failure; credentials
// from the shared credential storage answer authentication challenges.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "uikit/DevToolsBrowser.h"
#include "uikit/Image.h"
#include "uikit/WebViewEngine.h"

namespace ui {

// The request property that back/forward loads carry (the navigation type's number).
inline constexpr const char* UIWebViewNavigationTypeProperty = "UIWebViewNavigationType";

class ChromiumWebViewEngine : public WebViewEngine, private DevToolsBrowser::SessionClient {
public:
    // New web views get this engine.
    static void installAsDefault();

    ChromiumWebViewEngine();
    ~ChromiumWebViewEngine() override;

    void loadRequest(const ns::Ref<ns::URLRequest>& request) override;
    void loadHTMLString(const std::string& html, const ns::Ref<ns::URL>& baseURL) override;
    void loadData(const ns::Bytes& data, const std::string& MIMEType, const std::string& textEncodingName,
                  const ns::Ref<ns::URL>& baseURL) override;
    void stopLoading() override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    bool isLoading() const override { return load_.has_value(); }
    ns::Ref<ns::URLRequest> request() const override;
    std::string evaluateJavaScript(const std::string& script) override;
    std::string evaluateBridgedJavaScript(const std::string& script) override;
    // Tells the client the document's size once a page has loaded.
    void reportContentSize();
    void setCustomUserAgent(const std::string& userAgent) override;
    void setJavaScriptEnabled(bool on) override;
    void setViewportSize(Size size) override;
    void setScrollOffset(Point offset) override;
    void drawPage(GraphicsContext& ctx, const Rect& bounds) override;
    void drawDocument(GraphicsContext& ctx, const Rect& documentBounds) override;
    std::string pageTitle() override { return title_; }
    bool tapText(const std::string& text) override;
    bool typeText(const std::string& text) override;
    bool clickAt(Point p, int clickCount) override;
    void insertText(const std::string& text) override;
    void pressKey(WebPageKey key) override;
    bool pageFieldHasFocus() const override { return fieldFocused_; }
    bool isResponding() const override { return !unresponsive_; }
    std::string pageElements() override;

    // How long an app script may run in the page before it is ended (real seconds).
    static constexpr double kScriptTimeout = 0.7;
    // Pictures of the page received so far.
    std::uint64_t framesReceived() const { return framesReceived_; }

    // The page's target, "" before it exists.
    const std::string& targetId() const { return targetId_; }

private:
    struct Load {
        std::uint64_t id = 0;
        ns::Ref<ns::URLRequest> request;
        WebViewNavigationType type = WebViewNavigationType::Other;
        bool committed = false;
        // Our own navigation: its first document request is not asked about again.
        bool decided = false;
        // The document's body when the app gave it (loadHTMLString, loadData).
        std::optional<std::string> body;
        std::string bodyType;
    };
    struct SubLoad {
        ns::Ref<ns::URLRequest> request;
    };
    enum class Command { Navigate, Reload, Back, Forward };

    bool ensureTarget();
    void devToolsEvent(const std::string& method, const DevToolsBrowser::Json& params) override;
    void devToolsBrowserDied() override;
    void send(const std::string& method, DevToolsBrowser::Json params = DevToolsBrowser::Json::object(),
              DevToolsBrowser::Reply reply = nullptr);
    std::optional<DevToolsBrowser::Json> call(const std::string& method,
                                              DevToolsBrowser::Json params = DevToolsBrowser::Json::object(),
                                              double timeout = 10);

    // App-started loads: decided on the next turn, then started.
    void startOwnLoad(ns::Ref<ns::URLRequest> request, WebViewNavigationType type, Command command, int entryId,
                      std::optional<std::string> body, std::string bodyType);
    // Back or forward to the history entry at index to.
    void loadHistoryEntry(std::size_t to, Command command);
    void requestPaused(const DevToolsBrowser::Json& p);
    void documentRequest(const DevToolsBrowser::Json& p, const std::string& fetchId, const std::string& frameId,
                         bool redirect);
    void documentResponse(const DevToolsBrowser::Json& p, const std::string& fetchId, const std::string& frameId);
    void authRequired(const DevToolsBrowser::Json& p);
    void bindingCalled(const DevToolsBrowser::Json& p);
    // A file input of the page asked for files: the client chooses them.
    void fileChooserOpened(const DevToolsBrowser::Json& p);
    // The top document's address: the one shown, else the one loading.
    ns::Ref<ns::URL> topDocumentURL() const;
    void frameNavigated(const DevToolsBrowser::Json& frame);
    void frameStopped(const std::string& frameId);
    void failLoad(const ns::Error& error);
    void finishLoad();
    void failSubLoads();
    void setProgress(double p);
    void refreshHistory() const;
    std::string abort(const std::string& fetchId);
    // A page picture arrived (the page changed on the screen).
    void screencastFrame(const DevToolsBrowser::Json& p);
    void targetInfoChanged(const DevToolsBrowser::Json& info);
    // Asks for the document's size; the answer comes as an event of the client.
    void requestContentSize();
    // Asks the browser for the page's title (answered without the page).
    void requestTitle();
    // Asks which element has the focus after input; the answer moves the keyboard focus.
    void requestFocusState();
    // An evaluation that did not answer in time: the page's script is ended and the
    // page counts as not answering until it answers again.
    void pageStoppedAnswering();
    // Whether the page cannot answer now (held for a decision or a login, or hung).
    bool pageHeld() const;
    // The page exists in the running browser.
    bool hasPage() const;
    void sendKey(const std::string& key, const std::string& code, int keyCode, const std::string& text = "",
                 bool askFocus = false);

    ns::Ref<DevToolsBrowser> browser_;
    int generation_ = -1;
    std::string targetId_;
    std::string sessionId_;
    std::optional<Load> load_;
    std::map<std::string, SubLoad> subLoads_;
    std::uint64_t nextLoad_ = 1;
    std::uint64_t ownDecisions_ = 0;
    ns::Ref<ns::URLRequest> shown_;
    std::string lastURL_;
    // Why each frame navigates next, as the page said (link, form, reload, script).
    std::map<std::string, std::string> reasons_;
    // Challenges answered so far, by request.
    std::map<std::string, int> authTried_;
    // Frames whose document challenge the app refused: their response ends the load.
    std::set<std::string> authRefused_;
    // The app's world in the current main-frame document (0: not made yet) and its token.
    std::int64_t bridgeContext_ = 0;
    // Set while the view decides on a navigation the page holds.
    bool documentHeld_ = false;
    std::string bridgeToken_;
    // The document (loader) the app's world was made in: its own navigation event,
    // read after the world was made, keeps the world.
    std::string bridgeLoaderId_;
    // Entries' methods by history entry id (a POST comes back as a resubmission).
    mutable std::map<int, std::string> entryMethods_;
    std::string commitMethod_;
    mutable std::optional<std::string> methodToRecord_;
    mutable bool historyDirty_ = true;
    mutable int historyIndex_ = -1;
    mutable std::vector<int> historyIds_;
    mutable std::vector<std::string> historyURLs_;
    std::string userAgentApplied_;
    Size viewportApplied_;
    Point scrollApplied_;
    // Offsets told to the page whose pictures have not come yet (and the one before them).
    std::vector<Point> scrollsInFlight_;
    double progress_ = 0;
    // The page as last drawn by the browser, and the part of the document it shows.
    ns::Ref<Image> frame_;
    Rect frameRect_;
    std::uint64_t framesReceived_ = 0, framesAtCommit_ = 0;
    bool sizeAsked_ = false, sizeAgain_ = false;
    Size reportedSize_;
    bool titleAsked_ = false, titleAgain_ = false;
    std::string title_;
    bool fieldFocused_ = false;
    std::uint64_t focusQuery_ = 0;
    bool unresponsive_ = false;
    // Login challenges the client has not answered yet (the page waits on them).
    std::set<std::string> authWaiting_;
};

} // namespace ui
