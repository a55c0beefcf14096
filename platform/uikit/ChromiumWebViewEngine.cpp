#include "uikit/ChromiumWebViewEngine.h"

#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/HTTPCookie.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/RunLoop.h"
#include "foundation/URLCredentialStorage.h"
#include "foundation/URLProtectionSpace.h"
#include "foundation/URLProtocol.h"
#include "uikit/DevToolsBrowserPrivate.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"

namespace ui {

using Json = DevToolsConnection::Json;

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

ns::Error loadError(const std::string& domain, std::int64_t code, const std::string& text, const std::string& url) {
    return ns::Error(domain, code,
                     ns::Value::dict({{ns::LocalizedDescriptionKey, text}, {ns::URLErrorFailingURLStringErrorKey, url}}));
}

// The browser's network failures as the platform's URL errors.
std::pair<std::int64_t, const char*> urlErrorFor(const std::string& reason) {
    if (reason == "NameNotResolved") return {ns::URLErrorCannotFindHost, "A server with the specified hostname could not be found."};
    if (reason == "InternetDisconnected") return {ns::URLErrorNotConnectedToInternet, "The Internet connection appears to be offline."};
    if (reason == "TimedOut") return {ns::URLErrorTimedOut, "The request timed out."};
    if (reason == "ConnectionRefused" || reason == "ConnectionFailed" || reason == "AddressUnreachable")
        return {ns::URLErrorCannotConnectToHost, "Could not connect to the server."};
    if (reason == "ConnectionClosed" || reason == "ConnectionReset" || reason == "ConnectionAborted")
        return {ns::URLErrorNetworkConnectionLost, "The network connection was lost."};
    if (reason == "Aborted") return {ns::URLErrorCancelled, "cancelled"};
    if (reason == "AccessDenied") return {ns::URLErrorNoPermissionsToReadFile, "You do not have permission to access the requested resource."};
    return {ns::URLErrorUnknown, "unknown error"};
}

std::string headerValue(const Json& headers, const std::string& name) {
    if (!headers.is_array()) return "";
    std::string want = lower(name), out;
    for (auto& h : headers)
        if (lower(h.value("name", "")) == want) {
            if (!out.empty()) out += ", ";
            out += h.value("value", "");
        }
    return out;
}

ns::Ref<ns::MutableURLRequest> requestFromJson(const Json& r) {
    auto url = ns::URL::URLWithString(r.value("url", ""));
    if (!url) url = ns::URL::URLWithString("about:blank");
    auto req = ns::MutableURLRequest::requestWithURL(url);
    req->setMainDocumentURL(url);
    req->setHTTPMethod(r.value("method", "GET"));
    if (r.contains("headers") && r["headers"].is_object())
        for (auto& [k, v] : r["headers"].items())
            if (v.is_string()) req->setValue(v.get<std::string>(), k);
    if (r.contains("postData") && r["postData"].is_string()) req->setHTTPBody(r["postData"].get<std::string>());
    return req;
}

WebViewNavigationType typeForReason(const std::string& reason) {
    if (reason == "anchorClick") return WebViewNavigationType::LinkClicked;
    if (reason == "formSubmissionGet" || reason == "formSubmissionPost") return WebViewNavigationType::FormSubmitted;
    if (reason == "reload") return WebViewNavigationType::Reload;
    return WebViewNavigationType::Other;
}

bool fetched(const ns::URL& url) {
    std::string s = lower(url.scheme());
    return s == "http" || s == "https";
}

std::string jsString(const std::string& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); }

// The app's own world in every document, and the binding that only it sees.
constexpr const char* kAppWorld = "trovane-app";
constexpr const char* kBridgeBinding = "__trovaneBridge";

std::string newToken() {
    auto bytes = ns::Random::bytes(16);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[std::uint8_t(b) >> 4];
        out += digits[std::uint8_t(b) & 15];
    }
    return out;
}

// The evaluation's answer as text (see WebViewEngine::evaluateJavaScript).
std::string resultText(const std::optional<Json>& r) {
    if (!r || r->contains("exceptionDetails") || !r->contains("result")) return "";
    auto& v = (*r)["result"];
    std::string type = v.value("type", "");
    if (type == "string") return v.value("value", "");
    if (type == "boolean") return v.value("value", false) ? "true" : "false";
    if (type == "number") return v.value("description", "");
    return "";
}

} // namespace

// The engine of one web view: its page in the browser and what the view was told of it.
class ChromiumPage final : public ChromiumWebViewEngine, private DevToolsConnection::SessionClient {
public:
    ChromiumPage();
    ~ChromiumPage() override;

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
    void setMediaPlaybackRequiresUserAction(bool on) override;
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
    static constexpr double kAnswerWithin = 3;
    std::string pageElements() override;

    std::uint64_t framesReceived() const override { return framesReceived_; }
    Point pictureOffset() const override { return frameRect_.origin; }
    const std::string& targetId() const override { return targetId_; }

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
    void devToolsEvent(const std::string& method, const DevToolsConnection::Json& params,
                       const ns::Ref<Image>& picture) override;
    void devToolsBrowserDied() override;
    void send(const std::string& method, DevToolsConnection::Json params = DevToolsConnection::Json::object(),
              DevToolsConnection::Reply reply = nullptr);
    std::optional<DevToolsConnection::Json> call(const std::string& method,
                                              DevToolsConnection::Json params = DevToolsConnection::Json::object(),
                                              double timeout = 10);

    // App-started loads: decided on the next turn, then started.
    void startOwnLoad(ns::Ref<ns::URLRequest> request, WebViewNavigationType type, Command command, int entryId,
                      std::optional<std::string> body, std::string bodyType);
    // Back or forward to the history entry at index to.
    void loadHistoryEntry(std::size_t to, Command command);
    void requestPaused(const DevToolsConnection::Json& p);
    void documentRequest(const DevToolsConnection::Json& p, const std::string& fetchId, const std::string& frameId,
                         bool redirect);
    void documentResponse(const DevToolsConnection::Json& p, const std::string& fetchId, const std::string& frameId);
    void authRequired(const DevToolsConnection::Json& p);
    void bindingCalled(const DevToolsConnection::Json& p);
    // A file input of the page asked for files: the client chooses them.
    void fileChooserOpened(const DevToolsConnection::Json& p);
    // The top document's address: the one shown, else the one loading.
    ns::Ref<ns::URL> topDocumentURL() const;
    void frameNavigated(const DevToolsConnection::Json& frame);
    // The document (loader) shown may start its media without the person's input.
    void allowMediaWithoutAction(const std::string& loaderId);
    void frameStopped(const std::string& frameId);
    void failLoad(const ns::Error& error);
    void finishLoad();
    void failSubLoads();
    void setProgress(double p);
    void refreshHistory() const;
    std::string abort(const std::string& fetchId);
    // A page picture arrived (the page changed on the screen).
    void screencastFrame(const DevToolsConnection::Json& p, const ns::Ref<Image>& picture);
    void targetInfoChanged(const DevToolsConnection::Json& info);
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

    ns::Ref<DevToolsConnection> browser_;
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
    // The last document whose media was let start by itself.
    std::string mediaAllowedLoader_;
    // Stopped while it did not answer: its scripts are off until the next document.
    bool scriptsStopped_ = false;
    Size viewportApplied_;
    Point scrollApplied_;
    // Offsets told to the page whose pictures have not come yet (and the one before them).
    std::vector<Point> scrollsInFlight_;
    double progress_ = 0;
    // The page as last drawn by the browser, and the part of the document it shows.
    ns::Ref<Image> frame_;
    Rect frameRect_;
    std::string lastFrameData_;
    std::uint64_t framesReceived_ = 0, framesAtCommit_ = 0;
    bool sizeAsked_ = false, sizeAgain_ = false;
    Size reportedSize_;
    bool titleAsked_ = false, titleAgain_ = false;
    std::string title_;
    bool fieldFocused_ = false;
    std::uint64_t focusQuery_ = 0;
    bool unresponsive_ = false;
    // Whether the page answers, asked without waiting: while a load of it goes on
    // and after the person's input. Unanswered in kAnswerWithin (real) seconds, the
    // page counts as not answering until the answer comes.
    void askIfAnswering();
    void watchAnswer(double seconds);
    void stopAnswerWatch();
    void answerWatchFired();
    void setResponding(bool responding);
    bool asking_ = false;
    std::uint64_t askId_ = 0;
    int answerFd_ = -1;
    ns::RunLoop::SourceId answerSource_ = 0;
    // Login challenges the client has not answered yet (the page waits on them).
    std::set<std::string> authWaiting_;
};


void ChromiumWebViewEngine::installAsDefault() {
    WebViewEngine::setDefaultFactory([] { return ChromiumWebViewEngine::make(); });
}

ns::Ref<ChromiumWebViewEngine> ChromiumWebViewEngine::make() { return ns::make<ChromiumPage>(); }

ChromiumPage::ChromiumPage() : browser_(DevToolsBrowser::shared()->connection()) {}

ChromiumPage::~ChromiumPage() {
    stopAnswerWatch();
    if (!sessionId_.empty() && generation_ == browser_->generation()) {
        browser_->removeSession(sessionId_);
        browser_->send("Target.closeTarget", {{"targetId", targetId_}});
    }
}

bool ChromiumPage::ensureTarget() {
    if (!sessionId_.empty() && generation_ == browser_->generation() && browser_->isRunning()) return true;
    sessionId_.clear();
    targetId_.clear();
    if (!browser_->ensureRunning()) return false;
    auto created = browser_->call("Target.createTarget", {{"url", "about:blank"}});
    if (!created || !created->contains("targetId")) return false;
    std::string target = (*created)["targetId"].get<std::string>();
    auto attached = browser_->call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
    if (!attached || !attached->contains("sessionId")) return false;
    targetId_ = target;
    sessionId_ = (*attached)["sessionId"].get<std::string>();
    generation_ = browser_->generation();
    browser_->addSession(sessionId_, this, targetId_);
    historyDirty_ = true;
    frame_ = nullptr;
    title_.clear();
    fieldFocused_ = false;
    setResponding(true);
    asking_ = false;
    authWaiting_.clear();
    // Both answered before anything loads, so that no event of the first load is missed.
    browser_->call("Page.enable", Json::object(), sessionId_);
    // File inputs ask the view for their files instead of a dialog of the browser's own.
    browser_->call("Page.setInterceptFileChooserDialog", {{"enabled", true}}, sessionId_);
    // The device shows no scroll bars beside the page.
    browser_->send("Emulation.setScrollbarsHidden", {{"hidden", true}}, sessionId_);
    // The page's own pictures, sent by the browser whenever what it shows changed.
    browser_->send("Page.startScreencast", {{"format", "png"}, {"everyNthFrame", 1}}, sessionId_);
    // Every request is held at its start (documents for the navigation decision,
    // the rest for the resource filter), documents also at their response.
    browser_->call("Fetch.enable", {{"handleAuthRequests", true},
                          {"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}},
                                                    {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}}})}},
                   sessionId_);
    bridgeContext_ = 0;
    mediaAllowedLoader_.clear();
    userAgentApplied_.clear();
    setCustomUserAgent(userAgent_);
    viewportApplied_ = Size();
    setViewportSize(viewport_);
    if (!isJavaScriptEnabled())
        browser_->call("Emulation.setScriptExecutionDisabled", {{"value", true}}, sessionId_);
    return true;
}

void ChromiumPage::send(const std::string& method, Json params, DevToolsConnection::Reply reply) {
    if (!ensureTarget()) {
        if (reply) reply(Json(), "no page");
        return;
    }
    browser_->send(method, std::move(params), sessionId_, std::move(reply));
}

std::optional<Json> ChromiumPage::call(const std::string& method, Json params, double timeout) {
    if (!ensureTarget()) return std::nullopt;
    return browser_->call(method, std::move(params), sessionId_, timeout);
}

// --- settings the page sees ---

void ChromiumPage::setCustomUserAgent(const std::string& ua) {
    WebViewEngine::setCustomUserAgent(ua);
    // Applied when the page is made.
    if (sessionId_.empty()) return;
    // Always set: the browser's own agent names it headless.
    std::string applied = ua.empty() ? browser_->defaultUserAgent() : ua;
    if (applied == userAgentApplied_) return;
    userAgentApplied_ = applied;
    send("Emulation.setUserAgentOverride", {{"userAgent", applied}});
}

void ChromiumPage::setJavaScriptEnabled(bool on) {
    bool changed = on != isJavaScriptEnabled();
    WebViewEngine::setJavaScriptEnabled(on);
    // Waited for: a load that follows must find the page's scripts already on or off.
    if (changed && !sessionId_.empty()) browser_->call("Emulation.setScriptExecutionDisabled", {{"value", !on}}, sessionId_);
}

void ChromiumPage::setMediaPlaybackRequiresUserAction(bool on) {
    bool changed = on != mediaPlaybackRequiresUserAction();
    WebViewEngine::setMediaPlaybackRequiresUserAction(on);
    // The document shown follows at once when it may now play; one that already
    // played keeps its media (the person's next document waits again).
    if (!changed || on || !hasPage() || !shown_) return;
    mediaAllowedLoader_.clear();
    allowMediaWithoutAction("");
}

void ChromiumPage::allowMediaWithoutAction(const std::string& loaderId) {
    // The browser has no autoplay setting per page: the document is given the
    // person's activation, which its media's autoplay and play() ask for.
    // Once per document, at its commit, before its media has data to start on.
    if (!loaderId.empty() && loaderId == mediaAllowedLoader_) return;
    mediaAllowedLoader_ = loaderId;
    browser_->send("Runtime.evaluate", {{"expression", "0"}, {"userGesture", true}}, sessionId_);
    // Media that tried to start before that (and was refused) starts now; in a
    // world of our own, so that the page's scripts cannot stand in for play().
    auto weak = ns::Weak<ChromiumPage>(self<ChromiumPage>());
    std::string session = sessionId_;
    browser_->send(
        "Page.createIsolatedWorld", {{"frameId", targetId_}, {"worldName", "trovane-media"}}, sessionId_,
        [weak, session, loaderId](const Json& r, const std::string& error) {
            auto e = weak.lock();
            if (!e || e->sessionId_ != session || !error.empty() || !r.contains("executionContextId")) return;
            if (e->mediaPlaybackRequiresUserAction() || e->mediaAllowedLoader_ != loaderId) return;
            e->browser_->send(
                "Runtime.evaluate",
                {{"contextId", r["executionContextId"]},
                 {"userGesture", true},
                 {"expression", "(function(){var m=document.querySelectorAll('video[autoplay],audio[autoplay]');"
                                "for(var i=0;i<m.length;i++){var v=m[i];if(v.paused&&!v.ended&&v.played.length===0){"
                                "var p=v.play();if(p&&p.catch)p.catch(function(){});}}})()"}},
                session);
        });
}

void ChromiumPage::setViewportSize(Size size) {
    WebViewEngine::setViewportSize(size);
    if (size.width < 1 || size.height < 1 || sessionId_.empty()) return;
    if (size.width == viewportApplied_.width && size.height == viewportApplied_.height) return;
    viewportApplied_ = size;
    send("Emulation.setDeviceMetricsOverride",
         {{"width", int(size.width)}, {"height", int(size.height)}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

void ChromiumPage::setScrollOffset(Point offset) {
    WebViewEngine::setScrollOffset(offset);
    if (sessionId_.empty() || (offset.x == scrollApplied_.x && offset.y == scrollApplied_.y)) return;
    // Pictures drawn before the page took these offsets may still be on their way.
    if (scrollsInFlight_.empty()) scrollsInFlight_.push_back(scrollApplied_);
    if (scrollsInFlight_.size() >= 256) scrollsInFlight_.erase(scrollsInFlight_.begin());
    scrollsInFlight_.push_back(offset);
    scrollApplied_ = offset;
    send("Runtime.evaluate",
         {{"expression", "window.scrollTo(" + std::to_string(int(offset.x)) + "," + std::to_string(int(offset.y)) + ")"}});
}

// --- loading ---

void ChromiumPage::loadRequest(const ns::Ref<ns::URLRequest>& request) {
    if (!request || !request->URL()) return;
    startOwnLoad(request, WebViewNavigationType::Other, Command::Navigate, -1, std::nullopt, "");
}

void ChromiumPage::loadHTMLString(const std::string& html, const ns::Ref<ns::URL>& baseURL) {
    auto url = baseURL ? baseURL : ns::URL::URLWithString("about:blank");
    startOwnLoad(ns::URLRequest::requestWithURL(url), WebViewNavigationType::Other, Command::Navigate, -1, html,
                 "text/html; charset=utf-8");
}

void ChromiumPage::loadData(const ns::Bytes& data, const std::string& MIMEType,
                                     const std::string& textEncodingName, const ns::Ref<ns::URL>& baseURL) {
    auto url = baseURL ? baseURL : ns::URL::URLWithString("about:blank");
    std::string type = MIMEType.empty() ? "text/html" : MIMEType;
    if (!textEncodingName.empty()) type += "; charset=" + textEncodingName;
    startOwnLoad(ns::URLRequest::requestWithURL(url), WebViewNavigationType::Other, Command::Navigate, -1,
                 std::string(data.begin(), data.end()), type);
}

void ChromiumPage::startOwnLoad(ns::Ref<ns::URLRequest> request, WebViewNavigationType type, Command command,
                                         int entryId, std::optional<std::string> body, std::string bodyType) {
    // The engine's own copy, naming its document as the main one (a page the user
    // typed in is then known as shown to whoever asks for the view's request).
    if (request && request->URL() && !request->mainDocumentURL()) {
        auto copy = request->mutableCopy();
        copy->setMainDocumentURL(copy->URL());
        request = copy;
    }
    std::uint64_t decision = ++ownDecisions_;
    auto weak = ns::Weak<ChromiumPage>(self<ChromiumPage>());
    // The decision and the start come on a later turn than the call.
    std::function<void()> start = [weak, decision, request, type, command, entryId, body, bodyType] {
        auto e = weak.lock();
        if (!e || decision != e->ownDecisions_) return;
        bool go = !e->client_ || e->client_->engineShouldStartLoad(request, type);
        if (!go || decision != e->ownDecisions_ || !e->ensureTarget()) return;
        if (e->load_) e->failLoad(loadError(ns::URLErrorDomain, ns::URLErrorCancelled, "cancelled",
                                            e->load_->request->URL()->absoluteString()));
        e->failSubLoads();
        // A page that does not answer would hold the new document up (it may share
        // its process): what its scripts do now is ended first.
        if (e->unresponsive_) e->browser_->send("Runtime.terminateExecution", Json::object(), e->sessionId_);
        Load load;
        load.id = e->nextLoad_++;
        load.request = request;
        load.type = type;
        load.decided = true;
        load.body = body;
        load.bodyType = bodyType;
        std::string url = request->URL()->absoluteString();
        bool network = fetched(*request->URL());
        // A missing file fails as the platform's file loads do, before anything is shown.
        if (request->URL()->isFileURL()) {
            struct stat st;
            if (::stat(request->URL()->path().c_str(), &st) != 0) {
                e->load_ = load;
                if (e->client_) e->client_->engineDidStartLoad();
                e->failLoad(loadError(ns::URLErrorDomain, ns::URLErrorFileDoesNotExist,
                                      "The requested URL was not found on this server.", url));
                return;
            }
        }
        // A body for an address the browser does not fetch goes in as a data address.
        if (body && !network) {
            url = "data:" + bodyType + ";base64," + ns::Base64::encode(std::string_view(*body));
            load.body.reset();
        }
        e->load_ = load;
        e->setProgress(0.1);
        if (e->client_) e->client_->engineDidStartLoad();
        if (!e->load_ || e->load_->id != load.id) return;
        auto id = load.id;
        auto done = [weak, id](const Json& result, const std::string& error) {
            auto e = weak.lock();
            if (!e || !e->load_ || e->load_->id != id) return;
            std::string text = result.is_object() ? result.value("errorText", "") : "";
            if (!error.empty() && text.empty()) text = error;
            // Failures of fetched documents were already told from the response.
            if (!text.empty() && text != "net::ERR_ABORTED")
                e->failLoad(loadError(ns::URLErrorDomain, ns::URLErrorUnknown, text,
                                      e->load_->request->URL()->absoluteString()));
        };
        switch (command) {
        case Command::Navigate: {
            Json params = {{"url", url}};
            std::string referer = request->valueForHTTPHeaderField("Referer");
            if (!referer.empty()) params["referrer"] = referer;
            e->send("Page.navigate", params, done);
            break;
        }
        case Command::Reload: e->send("Page.reload", Json::object(), done); break;
        case Command::Back:
        case Command::Forward: e->send("Page.navigateToHistoryEntry", {{"entryId", entryId}}, done); break;
        }
    };
    ns::RunLoop::main().performBlock([weak, start] {
        auto e = weak.lock();
        if (!e) return;
        if (e->browser_->isReady()) {
            start();
            return;
        }
        auto whenUp = [start](bool running) {
            if (running) start();
        };
        // Coming up: the load starts once it answered.
        if (e->browser_->isRunning()) {
            e->browser_->startInBackground(whenUp);
            return;
        }
        // The browser starts once the loop has nothing else to do, after the screen
        // was drawn, and comes up while the main thread goes on: neither the first
        // screen nor what follows it waits for it.
        ns::RunLoop::main().addObserver(ns::RunLoop::BeforeWaiting,
                                        [weak, whenUp](ns::RunLoop::Activity) {
                                            if (auto e = weak.lock()) e->browser_->startInBackground(whenUp);
                                        },
                                        ns::RunLoopCommonModes, false);
    });
}

void ChromiumPage::stopLoading() {
    ++ownDecisions_;
    if (sessionId_.empty() || generation_ != browser_->generation()) {
        load_.reset();
        return;
    }
    if (unresponsive_) {
        // A page that does not answer is stopped whole: what its scripts do now is
        // ended, and they stay off until another document comes.
        browser_->send("Runtime.terminateExecution", Json::object(), sessionId_);
        send("Emulation.setScriptExecutionDisabled", {{"value", true}});
        scriptsStopped_ = true;
    }
    if (load_ || !subLoads_.empty()) send("Page.stopLoading");
    failSubLoads();
    if (load_)
        failLoad(loadError(ns::URLErrorDomain, ns::URLErrorCancelled, "cancelled", load_->request->URL()->absoluteString()));
}

void ChromiumPage::reload() {
    auto r = request();
    if (!r) return;
    refreshHistory();
    bool post = historyIndex_ >= 0 && std::size_t(historyIndex_) < historyIds_.size() &&
                entryMethods_[historyIds_[std::size_t(historyIndex_)]] == "POST";
    startOwnLoad(r, post ? WebViewNavigationType::FormResubmitted : WebViewNavigationType::Reload, Command::Reload, -1,
                 std::nullopt, "");
}

void ChromiumPage::goBack() {
    refreshHistory();
    if (historyIndex_ <= 0) return;
    loadHistoryEntry(std::size_t(historyIndex_ - 1), Command::Back);
}

void ChromiumPage::goForward() {
    refreshHistory();
    if (historyIndex_ < 0 || std::size_t(historyIndex_ + 1) >= historyIds_.size()) return;
    loadHistoryEntry(std::size_t(historyIndex_ + 1), Command::Forward);
}

void ChromiumPage::loadHistoryEntry(std::size_t to, Command command) {
    auto url = ns::URL::URLWithString(historyURLs_[to]);
    if (!url) return;
    auto r = ns::MutableURLRequest::requestWithURL(url);
    r->setMainDocumentURL(url);
    ns::URLProtocol::setProperty(ns::Value(std::int64_t(WebViewNavigationType::BackForward)),
                                 UIWebViewNavigationTypeProperty, *r);
    bool post = entryMethods_[historyIds_[to]] == "POST";
    startOwnLoad(r, post ? WebViewNavigationType::FormResubmitted : WebViewNavigationType::BackForward, command,
                 historyIds_[to], std::nullopt, "");
}

void ChromiumPage::refreshHistory() const {
    if (!historyDirty_) return;
    auto* self = const_cast<ChromiumPage*>(this);
    (void)self;
    if (sessionId_.empty() || generation_ != browser_->generation()) {
        historyIds_.clear(), historyURLs_.clear(), historyIndex_ = -1;
        return;
    }
    auto h = self->call("Page.getNavigationHistory", Json::object(), 5);
    if (!h) return;
    historyIds_.clear();
    historyURLs_.clear();
    historyIndex_ = -1;
    int current = h->value("currentIndex", -1);
    auto& entries = (*h)["entries"];
    if (!entries.is_array()) return;
    // The blank page every target starts with is no place to go back to.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string url = entries[i].value("url", "");
        bool skip = url.rfind("chrome-error:", 0) == 0 || (i == 0 && url == "about:blank" && entries.size() > 1);
        if (int(i) == current) historyIndex_ = int(historyIds_.size()) - (skip ? 1 : 0);
        if (skip) continue;
        historyIds_.push_back(entries[i].value("id", 0));
        historyURLs_.push_back(url);
    }
    historyDirty_ = false;
    if (methodToRecord_ && historyIndex_ >= 0 && std::size_t(historyIndex_) < historyIds_.size())
        entryMethods_[historyIds_[std::size_t(historyIndex_)]] = *methodToRecord_;
    methodToRecord_.reset();
}

bool ChromiumPage::canGoBack() const {
    refreshHistory();
    return historyIndex_ > 0;
}

bool ChromiumPage::canGoForward() const {
    refreshHistory();
    return historyIndex_ >= 0 && std::size_t(historyIndex_ + 1) < historyIds_.size();
}

ns::Ref<ns::URLRequest> ChromiumPage::request() const {
    if (load_) return load_->request;
    return shown_;
}

// --- the browser's events ---

void ChromiumPage::devToolsEvent(const std::string& method, const Json& p, const ns::Ref<Image>& picture) {
    auto keep = self<ChromiumPage>();
    if (method == "Fetch.requestPaused") requestPaused(p);
    else if (method == "Fetch.authRequired") authRequired(p);
    else if (method == "Runtime.bindingCalled") bindingCalled(p);
    else if (method == "Page.screencastFrame") screencastFrame(p, picture);
    else if (method == "Target.targetInfoChanged") targetInfoChanged(p.value("targetInfo", Json::object()));
    else if (method == "Page.frameRequestedNavigation") reasons_[p.value("frameId", "")] = p.value("reason", "");
    else if (method == "Page.frameNavigated" && p.contains("frame")) frameNavigated(p["frame"]);
    else if (method == "Page.frameStoppedLoading") frameStopped(p.value("frameId", ""));
    else if (method == "Page.frameDetached") {
        auto it = subLoads_.find(p.value("frameId", ""));
        if (it != subLoads_.end()) {
            subLoads_.erase(it);
            if (client_) client_->engineDidFinishLoad();
        }
    } else if (method == "Page.navigatedWithinDocument" && p.value("frameId", "") == targetId_) {
        auto url = ns::URL::URLWithString(p.value("url", ""));
        if (url) {
            auto r = ns::MutableURLRequest::requestWithURL(url);
            r->setMainDocumentURL(url);
            shown_ = r;
            lastURL_ = url->absoluteString();
        }
        historyDirty_ = true;
        requestTitle();
    } else if (method == "Page.domContentEventFired" && load_ && load_->committed) {
        setProgress(0.8);
    } else if (method == "Inspector.targetCrashed") {
        // The page's process went: a new page takes its place.
        browser_->removeSession(sessionId_);
        browser_->send("Target.closeTarget", {{"targetId", targetId_}});
        devToolsBrowserDied();
    } else if (method == "Page.windowOpen") {
        // The browser opens no second window: what a page opens in one loads here,
        // as in the platform's web view. Only web addresses come in this way.
        auto url = ns::URL::URLWithString(p.value("url", ""));
        if (url && (url->scheme() == "http" || url->scheme() == "https"))
            startOwnLoad(ns::URLRequest::requestWithURL(url),
                         p.value("userGesture", false) ? WebViewNavigationType::LinkClicked : WebViewNavigationType::Other,
                         Command::Navigate, -1, std::nullopt, "");
    } else if (method == "Page.fileChooserOpened") {
        fileChooserOpened(p);
    } else if (method == "Page.javascriptDialogOpening") {
        // No dialogs are shown by the view: the page goes on as if confirmed.
        browser_->send("Page.handleJavaScriptDialog", {{"accept", true}}, sessionId_);
    }
}

void ChromiumPage::fileChooserOpened(const Json& p) {
    // Only choosers of file inputs can be given files.
    if (!client_ || !p.contains("backendNodeId")) return;
    const auto node = p["backendNodeId"].get<std::int64_t>();
    const bool multiple = p.value("mode", "") == "selectMultiple";
    ns::Weak<ChromiumPage> weak = self<ChromiumPage>();
    const int generation = generation_;
    const std::string session = sessionId_;
    client_->engineRunFileChooser(multiple, [weak, node, multiple, generation, session](const std::vector<std::string>& paths) {
        auto e = weak.lock();
        // An answer for a page that is gone (the browser was restarted) has no input to go to.
        if (!e || paths.empty() || e->generation_ != generation || e->sessionId_ != session) return;
        Json files = Json::array();
        for (auto& path : paths) {
            files.push_back(path);
            if (!multiple) break;
        }
        e->send("DOM.setFileInputFiles", {{"files", files}, {"backendNodeId", node}});
    });
}

std::string ChromiumPage::abort(const std::string& fetchId) {
    browser_->send("Fetch.failRequest", {{"requestId", fetchId}, {"errorReason", "Aborted"}}, sessionId_);
    return fetchId;
}

void ChromiumPage::requestPaused(const Json& p) {
    std::string fetchId = p.value("requestId", "");
    std::string frameId = p.value("frameId", "");
    if (p.value("resourceType", "") != "Document") {
        if (p.contains("responseStatusCode") || p.contains("responseErrorReason")) {
            browser_->send("Fetch.continueResponse", {{"requestId", fetchId}}, sessionId_);
            return;
        }
        auto request = requestFromJson(p.value("request", Json::object()));
        if (auto top = topDocumentURL()) request->setMainDocumentURL(top);
        if (client_ && !client_->engineShouldLoadResource(request, p.value("resourceType", ""))) {
            browser_->send("Fetch.failRequest", {{"requestId", fetchId}, {"errorReason", "BlockedByClient"}}, sessionId_);
            return;
        }
        browser_->send("Fetch.continueRequest", {{"requestId", fetchId}}, sessionId_);
        return;
    }
    if (p.contains("responseStatusCode") || p.contains("responseErrorReason")) documentResponse(p, fetchId, frameId);
    else documentRequest(p, fetchId, frameId, p.contains("redirectedRequestId"));
}

void ChromiumPage::documentRequest(const Json& p, const std::string& fetchId, const std::string& frameId,
                                            bool redirect) {
    auto request = requestFromJson(p.value("request", Json::object()));
    bool main = frameId == targetId_;
    // A frame's document belongs to the top document.
    if (!main)
        if (auto top = topDocumentURL()) request->setMainDocumentURL(top);
    std::string reason = reasons_[frameId];
    reasons_.erase(frameId);
    if (main && load_ && load_->decided && !redirect) {
        // Our own navigation, decided before it was sent.
        load_->decided = false;
        if (load_->body) {
            Json headers = Json::array({{{"name", "Content-Type"}, {"value", load_->bodyType}}});
            std::string body = ns::Base64::encode(std::string_view(*load_->body));
            load_->body.reset();
            browser_->send("Fetch.fulfillRequest",
                           {{"requestId", fetchId}, {"responseCode", 200}, {"responseHeaders", headers}, {"body", body}},
                           sessionId_);
            return;
        }
        browser_->send("Fetch.continueRequest", {{"requestId", fetchId}}, sessionId_);
        return;
    }
    WebViewNavigationType type = redirect ? WebViewNavigationType::Other : typeForReason(reason);
    if (!redirect && request->HTTPMethod() == "POST" && type == WebViewNavigationType::Reload)
        type = WebViewNavigationType::FormResubmitted;
    bool go;
    {
        // While the page's own navigation is held its document answers no script
        // (a held redirect even stalls for good): scripts answer nothing meanwhile.
        bool wasHeld = documentHeld_;
        documentHeld_ = true;
        go = !client_ || client_->engineShouldStartLoad(request, type);
        documentHeld_ = wasHeld;
    }
    if (!go) {
        abort(fetchId);
        // A refused redirect ends the load it belongs to.
        if (redirect && main && load_)
            failLoad(loadError(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange, "Frame load interrupted",
                               request->URL()->absoluteString()));
        else if (redirect && !main && subLoads_.erase(frameId) && client_)
            client_->engineDidFailLoad(loadError(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange,
                                                 "Frame load interrupted", request->URL()->absoluteString()));
        return;
    }
    if (redirect) {
        if (main && load_) load_->request = request;
        else if (!main && subLoads_.count(frameId)) subLoads_[frameId].request = request;
        browser_->send("Fetch.continueRequest", {{"requestId", fetchId}}, sessionId_);
        return;
    }
    browser_->send("Fetch.continueRequest", {{"requestId", fetchId}}, sessionId_);
    if (main) {
        ++ownDecisions_;
        if (load_)
            failLoad(loadError(ns::URLErrorDomain, ns::URLErrorCancelled, "cancelled", load_->request->URL()->absoluteString()));
        failSubLoads();
        Load load;
        load.id = nextLoad_++;
        load.request = request;
        load.type = type;
        load_ = load;
        setProgress(0.1);
    } else {
        bool again = subLoads_.count(frameId) != 0;
        subLoads_[frameId] = SubLoad{request};
        if (again) return;
    }
    if (client_) client_->engineDidStartLoad();
}

void ChromiumPage::documentResponse(const Json& p, const std::string& fetchId, const std::string& frameId) {
    bool main = frameId == targetId_;
    bool ours = main ? load_.has_value() : subLoads_.count(frameId) != 0;
    if (!ours) {
        // A load that was stopped or replaced meanwhile.
        abort(fetchId);
        return;
    }
    std::string url = p.contains("request") ? p["request"].value("url", "") : "";
    std::optional<ns::Error> failure;
    if (authRefused_.erase(frameId)) {
        // The app refused the credentials the server asked for: the navigation is refused.
        failure = loadError(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange, "Frame load interrupted", url);
    } else if (p.contains("responseErrorReason")) {
        auto [code, text] = urlErrorFor(p.value("responseErrorReason", ""));
        failure = loadError(ns::URLErrorDomain, code, text, url);
    } else {
        int status = p.value("responseStatusCode", 200);
        Json headers = p.value("responseHeaders", Json::array());
        // What the page set goes into the one jar at once.
        auto pageURL = ns::URL::URLWithString(url);
        std::vector<ns::Ref<ns::HTTPCookie>> cookies;
        if (pageURL && headers.is_array())
            for (auto& h : headers)
                if (lower(h.value("name", "")) == "set-cookie") {
                    std::string v = h.value("value", "");
                    std::size_t start = 0;
                    // The browser joins several lines with newlines.
                    while (start <= v.size()) {
                        auto nl = v.find('\n', start);
                        std::string line = v.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
                        if (auto c = ns::HTTPCookie::cookieWithSetCookieString(line, pageURL)) cookies.push_back(c);
                        if (nl == std::string::npos) break;
                        start = nl + 1;
                    }
                }
        if (!cookies.empty())
            ns::HTTPCookieStorage::sharedHTTPCookieStorage()->setCookies(cookies, pageURL, main ? pageURL : nullptr);
        std::string type = lower(headerValue(headers, "Content-Type"));
        type = type.substr(0, type.find(';'));
        type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
        bool attachment = lower(headerValue(headers, "Content-Disposition")).rfind("attachment", 0) == 0;
        bool redirect = status >= 300 && status < 400 && !headerValue(headers, "Location").empty();
        if (status == 204 || status == 205) {
            failure = loadError(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange, "Frame load interrupted", url);
        } else if (!redirect && (attachment || (!type.empty() && !canShowMIMEType(type)))) {
            // Media goes to the player as the platform's plug-in; anything else is not shown.
            if (!attachment && (type.rfind("video/", 0) == 0 || type.rfind("audio/", 0) == 0))
                failure = loadError(WebKitErrorDomain, WebKitErrorPlugInLoadFailed, "Plug-in handled load", url);
            else
                failure = loadError(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange,
                                    "Frame load interrupted", url);
        }
    }
    if (failure) {
        abort(fetchId);
        if (main) {
            failLoad(*failure);
        } else {
            subLoads_.erase(frameId);
            if (client_) client_->engineDidFailLoad(*failure);
        }
        return;
    }
    browser_->send("Fetch.continueResponse", {{"requestId", fetchId}}, sessionId_);
    if (main) setProgress(0.3);
}

void ChromiumPage::authRequired(const Json& p) {
    std::string fetchId = p.value("requestId", "");
    std::string frameId = p.value("frameId", "");
    auto challenge = p.value("authChallenge", Json::object());
    auto url = ns::URL::URLWithString(p.contains("request") ? p["request"].value("url", "") : "");
    // Who challenged: the origin the browser names (the proxy for a proxy), else the address.
    auto origin = ns::URL::URLWithString(challenge.value("origin", ""));
    if (!origin || origin->host().empty()) origin = url;
    if (!url || !origin) {
        browser_->send("Fetch.continueWithAuth", {{"requestId", fetchId}, {"authChallengeResponse", {{"response", "CancelAuth"}}}},
                       sessionId_);
        return;
    }
    std::string scheme = lower(challenge.value("scheme", ""));
    const char* method = scheme == "basic"    ? ns::URLAuthenticationMethodHTTPBasic
                         : scheme == "digest" ? ns::URLAuthenticationMethodHTTPDigest
                         : scheme == "ntlm"   ? ns::URLAuthenticationMethodNTLM
                                              : ns::URLAuthenticationMethodDefault;
    std::string protocol = lower(origin->scheme());
    int port = origin->port() ? *origin->port() : (protocol == "https" ? 443 : 80);
    auto space = ns::URLProtectionSpace::protectionSpaceWithHost(origin->host(), port, protocol,
                                                                challenge.value("realm", ""), method);
    int failures = authTried_[fetchId]++;
    auto reply = [this, fetchId](const ns::Ref<ns::URLCredential>& credential) {
        Json response = credential ? Json{{"response", "ProvideCredentials"}, {"username", credential->user()},
                                          {"password", credential->password()}}
                                   : Json{{"response", "CancelAuth"}};
        browser_->send("Fetch.continueWithAuth", {{"requestId", fetchId}, {"authChallengeResponse", response}}, sessionId_);
    };
    // A stored credential answers first; a second challenge for the same request means it was wrong.
    if (failures == 0) {
        auto credential = ns::URLCredentialStorage::sharedCredentialStorage()->defaultCredentialForProtectionSpace(space);
        if (!credential && !url->user().empty())
            credential = ns::URLCredential::credentialWithUser(url->user(), url->password(), ns::URLCredentialPersistenceNone);
        if (credential) {
            reply(credential);
            return;
        }
    }
    WebAuthenticationChallenge c;
    c.protectionSpace = space;
    c.URL = url;
    c.previousFailureCount = failures;
    c.proxy = challenge.value("source", "") == "Proxy";
    c.mainFrame = frameId == targetId_ && p.value("resourceType", "Document") == "Document";
    bool document = p.value("resourceType", "Document") == "Document";
    auto weak = ns::Weak<ChromiumPage>(self<ChromiumPage>());
    int generation = generation_;
    std::string session = sessionId_;
    auto answered = std::make_shared<bool>(false);
    WebAuthenticationAnswer answer = [weak, generation, session, fetchId, frameId, document,
                                      answered](const ns::Ref<ns::URLCredential>& credential) {
        auto e = weak.lock();
        if (!e || *answered || e->generation_ != generation || e->sessionId_ != session) return;
        *answered = true;
        e->authWaiting_.erase(fetchId);
        if (!credential && document) e->authRefused_.insert(frameId);
        Json response = credential ? Json{{"response", "ProvideCredentials"}, {"username", credential->user()},
                                          {"password", credential->password()}}
                                   : Json{{"response", "CancelAuth"}};
        e->browser_->send("Fetch.continueWithAuth", {{"requestId", fetchId}, {"authChallengeResponse", response}},
                          e->sessionId_);
    };
    // Until the answer comes the page answers no script.
    authWaiting_.insert(fetchId);
    if (!client_ || !client_->engineDidReceiveAuthenticationChallenge(c, answer)) {
        authWaiting_.erase(fetchId);
        if (!*answered) reply(nullptr);
    }
}

ns::Ref<ns::URL> ChromiumPage::topDocumentURL() const {
    // Frames and resources come while the top document loads, mostly of the one loading.
    if (load_ && load_->request) return load_->request->URL();
    if (shown_ && shown_->URL()) return shown_->URL();
    return nullptr;
}

void ChromiumPage::frameNavigated(const Json& frame) {
    std::string frameId = frame.value("id", "");
    if (frameId != targetId_) return;
    // The blank page of a load that another replaced, committed on its way out.
    if (load_ && !load_->committed && frame.value("url", "") == "about:blank" && load_->request &&
        load_->request->URL()->absoluteString() != "about:blank")
        return;
    historyDirty_ = true;
    // A new document: the old world and its token are gone.
    if (bridgeLoaderId_.empty() || frame.value("loaderId", "") != bridgeLoaderId_) {
        bridgeContext_ = 0;
        bridgeToken_.clear();
        bridgeLoaderId_.clear();
    }
    std::string url = frame.value("url", "") + frame.value("urlFragment", "");
    // A new document: the page's scripts are the page's again (a stop turned them off).
    if (scriptsStopped_) {
        scriptsStopped_ = false;
        if (isJavaScriptEnabled()) send("Emulation.setScriptExecutionDisabled", {{"value", false}});
    }
    if (!mediaPlaybackRequiresUserAction()) allowMediaWithoutAction(frame.value("loaderId", ""));
    setResponding(true);
    authWaiting_.clear();
    if (fieldFocused_) {
        fieldFocused_ = false;
        if (client_) client_->enginePageFieldFocusDidChange(false);
    }
    if (!load_) {
        // Documents the browser does not fetch (about:, data:, script-made): started here.
        auto u = ns::URL::URLWithString(url);
        if (!u) return;
        Load load;
        load.id = nextLoad_++;
        auto r = ns::MutableURLRequest::requestWithURL(u);
        r->setMainDocumentURL(u);
        load.request = r;
        load_ = load;
        if (client_) client_->engineDidStartLoad();
        if (!load_) return;
    }
    load_->committed = true;
    load_->decided = false;
    shown_ = load_->request;
    lastURL_ = url;
    setProgress(0.5);
    // Its method, so that coming back to it is a resubmission when it was a form's POST;
    // written to its history entry once the history holds it (at the finish).
    commitMethod_ = load_->request->HTTPMethod();
    reportedSize_ = Size();
    framesAtCommit_ = framesReceived_;
    // A new document starts at its top; what the old one was told is gone with it.
    scrollApplied_ = Point();
    scrollsInFlight_.clear();
    // A document that hangs while it loads shows nothing of it: it is watched until it ends.
    watchAnswer(kAnswerWithin);
    if (client_) client_->engineDidCommitPage(Size());
}

void ChromiumPage::frameStopped(const std::string& frameId) {
    if (frameId == targetId_) {
        if (load_ && load_->committed) finishLoad();
        return;
    }
    auto it = subLoads_.find(frameId);
    if (it == subLoads_.end()) return;
    subLoads_.erase(it);
    if (client_) client_->engineDidFinishLoad();
}

void ChromiumPage::finishLoad() {
    // The title as the finish is told: the browser answers for the page, at once.
    if (auto info = browser_->call("Target.getTargetInfo", {{"targetId", targetId_}}, "", kScriptTimeout);
        info && info->contains("targetInfo"))
        targetInfoChanged((*info)["targetInfo"]);
    load_.reset();
    if (!asking_) stopAnswerWatch();
    historyDirty_ = true;
    methodToRecord_ = commitMethod_;
    setProgress(1.0);
    browser_->pullCookies();
    reportContentSize();
    // No picture since the document came (the browser sometimes sends none for a
    // page that was loaded while it was busy): the picture stream starts again,
    // which sends the page as it is.
    if (framesReceived_ == framesAtCommit_ && !sessionId_.empty()) {
        browser_->send("Page.stopScreencast", Json::object(), sessionId_);
        browser_->send("Page.startScreencast", {{"format", "png"}, {"everyNthFrame", 1}}, sessionId_);
    }
    if (client_) client_->engineDidFinishLoad();
}

void ChromiumPage::reportContentSize() {
    requestContentSize();
    requestTitle();
}

void ChromiumPage::requestContentSize() {
    if (!client_ || sessionId_.empty()) return;
    // One question at a time; pictures that come meanwhile ask once more after it.
    if (sizeAsked_) {
        sizeAgain_ = true;
        return;
    }
    sizeAsked_ = true;
    auto weak = ns::Weak<ChromiumPage>(self<ChromiumPage>());
    std::string session = sessionId_;
    browser_->send("Page.getLayoutMetrics", Json::object(), sessionId_, [weak, session](const Json& r, const std::string&) {
        auto e = weak.lock();
        if (!e || e->sessionId_ != session) return;
        e->sizeAsked_ = false;
        if (std::exchange(e->sizeAgain_, false)) e->requestContentSize();
        auto size = r.is_object() ? r.value("cssContentSize", Json::object()) : Json::object();
        const Float w = size.value("width", 0.0), h = size.value("height", 0.0);
        if (w <= 0 || h <= 0 || !e->client_) return;
        // A document larger than the viewport scrolls in the web view's scroll view.
        Size now = e->reportedSize_;
        if (std::abs(now.width - w) < 0.5 && std::abs(now.height - h) < 0.5) return;
        e->reportedSize_ = Size{w, h};
        if (w > e->viewportSize().width + 0.5 || h > e->viewportSize().height + 0.5 || now.width > 0)
            e->client_->engineContentSizeDidChange(Size{w, h});
    });
}

void ChromiumPage::failLoad(const ns::Error& error) {
    load_.reset();
    if (!asking_) stopAnswerWatch();
    setProgress(1.0);
    if (client_) client_->engineDidFailLoad(error);
}

void ChromiumPage::failSubLoads() {
    auto subs = std::move(subLoads_);
    subLoads_.clear();
    for (auto& [frame, s] : subs)
        if (client_)
            client_->engineDidFailLoad(
                loadError(ns::URLErrorDomain, ns::URLErrorCancelled, "cancelled", s.request->URL()->absoluteString()));
}

void ChromiumPage::setProgress(double p) {
    if (p == progress_ && p != 1.0) return;
    progress_ = p;
    if (client_) client_->engineProgressDidChange(p);
}

void ChromiumPage::devToolsBrowserDied() {
    auto keep = self<ChromiumPage>();
    asking_ = false;
    stopAnswerWatch();
    scriptsStopped_ = false;
    sessionId_.clear();
    targetId_.clear();
    historyDirty_ = true;
    subLoads_.clear();
    bridgeContext_ = 0;
    bridgeToken_.clear();
    std::string again = lastURL_;
    if (load_) {
        again = load_->request->URL()->absoluteString();
        failLoad(loadError(ns::URLErrorDomain, ns::URLErrorNetworkConnectionLost, "The network connection was lost.", again));
    }
    // The browser starts again and the page comes back where it was.
    if (!again.empty() && again != "about:blank")
        if (auto url = ns::URL::URLWithString(again)) loadRequest(ns::URLRequest::requestWithURL(url));
}

// --- scripts and pictures ---

bool ChromiumPage::pageHeld() const { return documentHeld_ || unresponsive_ || !authWaiting_.empty(); }

void ChromiumPage::pageStoppedAnswering() {
    if (unresponsive_ || sessionId_.empty()) return;
    ns::logLine("web engine: the page stopped answering; its script is ended");
    setResponding(false);
    // Ends whatever script the page runs (a loop); the page answers again after it.
    browser_->send("Runtime.terminateExecution", Json::object(), sessionId_);
    auto weak = ns::Weak<ChromiumPage>(self<ChromiumPage>());
    std::string session = sessionId_;
    browser_->send("Runtime.evaluate", {{"expression", "0"}}, sessionId_, [weak, session](const Json&, const std::string& error) {
        auto e = weak.lock();
        if (e && e->sessionId_ == session && error.empty()) e->setResponding(true);
    });
}

void ChromiumPage::setResponding(bool responding) {
    if (unresponsive_ != responding) return;
    unresponsive_ = !responding;
    if (client_) client_->enginePageRespondingDidChange(responding);
}

void ChromiumPage::askIfAnswering() {
    if (asking_ || !hasPage()) return;
    asking_ = true;
    std::uint64_t id = ++askId_;
    auto weak = ns::Weak<ChromiumPage>(self<ChromiumPage>());
    std::string session = sessionId_;
    browser_->send("Runtime.evaluate", {{"expression", "0"}}, sessionId_, [weak, session, id](const Json&, const std::string& error) {
        auto e = weak.lock();
        if (!e || e->sessionId_ != session || id != e->askId_) return;
        e->asking_ = false;
        if (error.empty()) e->setResponding(true);
    });
}

// On the real clock (a timer descriptor): a virtual clock in the run loop
// neither hastens nor holds what the page does meanwhile.
void ChromiumPage::watchAnswer(double seconds) {
    askIfAnswering();
    if (answerFd_ >= 0) return;
    int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) return;
    itimerspec when{};
    when.it_value.tv_sec = time_t(seconds);
    when.it_value.tv_nsec = long((seconds - double(time_t(seconds))) * 1e9);
    ::timerfd_settime(fd, 0, &when, nullptr);
    answerFd_ = fd;
    auto weak = ns::Weak<ChromiumPage>(self<ChromiumPage>());
    answerSource_ = ns::RunLoop::main().addFd(fd, ns::RunLoop::Readable, [weak](std::uint32_t) {
        if (auto e = weak.lock()) e->answerWatchFired();
    });
}

void ChromiumPage::stopAnswerWatch() {
    if (answerSource_) ns::RunLoop::main().removeFd(answerSource_);
    answerSource_ = 0;
    if (answerFd_ >= 0) ::close(answerFd_);
    answerFd_ = -1;
}

void ChromiumPage::answerWatchFired() {
    auto keep = self<ChromiumPage>();
    stopAnswerWatch();
    if (!hasPage()) return;
    // A page held for the app's decision or a login waits on us, not the other way round.
    bool heldByUs = documentHeld_ || !authWaiting_.empty();
    if (asking_ && !heldByUs && !unresponsive_) {
        ns::logLine("web engine: the page does not answer");
        setResponding(false);
    }
    // A load under way is watched on; the answer, when it comes, says the page answers again.
    if (load_ && load_->committed) watchAnswer(kAnswerWithin);
}

bool ChromiumPage::hasPage() const {
    return !sessionId_.empty() && generation_ == browser_->generation() && browser_->isRunning();
}

std::string ChromiumPage::evaluateJavaScript(const std::string& script) {
    // A page that cannot answer now is not waited for; before the first load there is
    // none (the browser is not started for a script).
    if (pageHeld() || !hasPage()) return "";
    std::string error;
    auto r = browser_->call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}}, sessionId_,
                            kScriptTimeout, &error);
    if (!r && error == DevToolsConnection::kNoAnswerInTime) pageStoppedAnswering();
    return resultText(r);
}

std::string ChromiumPage::evaluateBridgedJavaScript(const std::string& script) {
    if (pageHeld() || !hasPage()) return "";
    if (!bridgeContext_) {
        // One world per document: made on first use after the document came. A page
        // that does not answer one of the steps is not waited for in the next ones;
        // the world counts as made only once all of them answered.
        std::string error;
        auto held = [&](const std::optional<Json>& r) {
            if (r || error != DevToolsConnection::kNoAnswerInTime) return false;
            pageStoppedAnswering();
            return true;
        };
        auto ask = [&](const std::string& method, Json params) {
            error.clear();
            return browser_->call(method, std::move(params), sessionId_, kScriptTimeout, &error);
        };
        auto world = ask("Page.createIsolatedWorld", {{"frameId", targetId_}, {"worldName", kAppWorld}});
        if (held(world) || !world || !world->contains("executionContextId")) return "";
        const std::int64_t context = (*world)["executionContextId"].get<std::int64_t>();
        const std::string token = newToken();
        std::string loaderId;
        auto tree = ask("Page.getFrameTree", Json::object());
        if (held(tree)) return "";
        if (tree && tree->contains("frameTree")) loaderId = (*tree)["frameTree"]["frame"].value("loaderId", "");
        // Bound to this world alone: the page's own world never sees it.
        if (held(ask("Runtime.addBinding", {{"name", kBridgeBinding}, {"executionContextId", context}}))) return "";
        // The token stays in a closure: a message without it is not ours.
        if (held(ask("Runtime.evaluate",
                     {{"contextId", context},
                      {"expression", "(function(b,t){window.appBridge=function(m){b(JSON.stringify([t,String(m)]));};})(window." +
                                         std::string(kBridgeBinding) + "," + jsString(token) + ")"}})))
            return "";
        bridgeContext_ = context;
        bridgeToken_ = token;
        bridgeLoaderId_ = loaderId;
    }
    std::string error;
    auto r = browser_->call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}, {"contextId", bridgeContext_}},
                            sessionId_, kScriptTimeout, &error);
    if (!r && error == DevToolsConnection::kNoAnswerInTime) pageStoppedAnswering();
    return resultText(r);
}

void ChromiumPage::bindingCalled(const Json& p) {
    if (p.value("name", "") != kBridgeBinding || !bridgeContext_ ||
        p.value("executionContextId", std::int64_t(0)) != bridgeContext_)
        return;
    Json message = Json::parse(p.value("payload", ""), nullptr, false);
    if (!message.is_array() || message.size() != 2 || !message[0].is_string() || !message[1].is_string() ||
        message[0].get<std::string>() != bridgeToken_)
        return;
    if (client_) client_->engineDidReceiveScriptMessage(message[1].get<std::string>());
}

void ChromiumPage::targetInfoChanged(const Json& info) {
    if (info.value("targetId", "") != targetId_) return;
    std::string title = info.value("title", ""), url = info.value("url", "");
    // A document without a title is named by its address (without its scheme and last slash).
    auto scheme = url.find("://");
    std::string bare = scheme == std::string::npos ? url : url.substr(scheme + 3);
    if (!bare.empty() && bare.back() == '/') bare.pop_back();
    if (title == url || title == bare || title == bare + "/" || title == "about:blank" || url == "about:blank" ||
        (url.rfind("data:", 0) == 0 && url.compare(0, title.size(), title) == 0))
        title.clear();
    title_ = title;
}

void ChromiumPage::requestTitle() {
    if (sessionId_.empty()) return;
    if (titleAsked_) {
        titleAgain_ = true;
        return;
    }
    titleAsked_ = true;
    auto weak = ns::Weak<ChromiumPage>(self<ChromiumPage>());
    std::string session = sessionId_;
    // The browser answers for the page (its tab's title): the page is never asked.
    browser_->send("Target.getTargetInfo", {{"targetId", targetId_}}, "", [weak, session](const Json& r, const std::string&) {
        auto e = weak.lock();
        if (!e || e->sessionId_ != session) return;
        e->titleAsked_ = false;
        if (r.is_object() && r.contains("targetInfo")) e->targetInfoChanged(r["targetInfo"]);
        if (std::exchange(e->titleAgain_, false)) e->requestTitle();
    });
}

void ChromiumPage::screencastFrame(const Json& p, const ns::Ref<Image>& picture) {
    // Each picture is acknowledged, or the browser sends no more.
    browser_->send("Page.screencastFrameAck", {{"sessionId", p.value("sessionId", 0)}}, sessionId_);
    // The same picture again (a page that shows nothing new, a paused video) changes nothing.
    auto meta0 = p.value("metadata", Json::object());
    std::string encoded = p.value("data", "");
    Point at = {meta0.value("scrollOffsetX", 0.0), meta0.value("scrollOffsetY", 0.0)};
    if (frame_ && encoded == lastFrameData_ && at == frameRect_.origin) {
        // Nothing to draw; the document's size and title may have changed all the same.
        requestContentSize();
        requestTitle();
        return;
    }
    lastFrameData_ = encoded;
    // Decoded where the message was read, off the main thread.
    const ns::Ref<Image>& image = picture;
    if (!image) return;
    auto meta = p.value("metadata", Json::object());
    Float scale = meta.value("pageScaleFactor", 1.0);
    if (scale <= 0) scale = 1;
    Size shown = {meta.value("deviceWidth", double(image->size().width)) / scale,
                  meta.value("deviceHeight", double(image->size().height)) / scale};
    Point scroll = {meta.value("scrollOffsetX", 0.0), meta.value("scrollOffsetY", 0.0)};
    frame_ = image;
    frameRect_ = Rect(scroll, shown);
    ++framesReceived_;
    // A picture may follow a change of the document's size or title.
    requestContentSize();
    requestTitle();
    if (!client_) return;
    client_->enginePageDidDraw();
    // The page scrolled itself: the view follows (and does not tell it back). A
    // picture at an offset the view told it earlier is only an old one, drawn
    // before the last offset reached the page.
    auto near = [&](Point p) { return std::abs(scroll.x - p.x) < 1 && std::abs(scroll.y - p.y) < 1; };
    if (near(scrollApplied_)) {
        scrollsInFlight_.clear();
    } else if (std::none_of(scrollsInFlight_.begin(), scrollsInFlight_.end(), near)) {
        scrollsInFlight_.clear();
        scrollApplied_ = scroll;
        WebViewEngine::setScrollOffset(scroll);
        client_->enginePageDidScroll(scroll);
    }
}

void ChromiumPage::drawPage(GraphicsContext& ctx, const Rect& bounds) {
    // The browser's last picture; nothing is asked of the page here.
    if (!frame_) {
        WebViewEngine::drawPage(ctx, bounds);
        return;
    }
    frame_->drawIn(ctx, bounds);
}

void ChromiumPage::drawDocument(GraphicsContext& ctx, const Rect& documentBounds) {
    if (!frame_) {
        WebViewEngine::drawPage(ctx, documentBounds);
        return;
    }
    // The picture covers the part of the document the page was scrolled to.
    Rect at = frameRect_;
    at.origin.x = std::clamp<Float>(at.origin.x, 0, std::max<Float>(0, documentBounds.size.width - at.size.width));
    at.origin.y = std::clamp<Float>(at.origin.y, 0, std::max<Float>(0, documentBounds.size.height - at.size.height));
    frame_->drawIn(ctx, at);
}

// --- a person's input ---

bool ChromiumPage::clickAt(Point p, int clickCount) {
    if (!ensureTarget()) return false;
    // A page that does not take the click is seen not to answer.
    watchAnswer(kAnswerWithin);
    // Sent without waiting: a click may start a navigation that holds the page.
    browser_->send("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", p.x}, {"y", p.y}, {"button", "none"}},
                   sessionId_);
    auto weak = ns::Weak<ChromiumPage>(self<ChromiumPage>());
    for (const char* type : {"mousePressed", "mouseReleased"}) {
        bool last = std::string(type) == "mouseReleased";
        DevToolsConnection::Reply after;
        // Where the focus went is asked once the page has handled the click.
        if (last)
            after = [weak](const Json&, const std::string&) {
                if (auto e = weak.lock()) e->requestFocusState();
            };
        browser_->send("Input.dispatchMouseEvent",
                       {{"type", type}, {"x", p.x}, {"y", p.y}, {"button", "left"}, {"buttons", last ? 0 : 1},
                        {"clickCount", std::max(1, clickCount)}},
                       sessionId_, after);
    }
    return true;
}

void ChromiumPage::requestFocusState() {
    auto weak = ns::Weak<ChromiumPage>(self<ChromiumPage>());
    std::string session = sessionId_;
    std::uint64_t asked = ++focusQuery_;
    // In the app's own world when it exists: the page's scripts cannot answer for it.
    Json params = {{"expression", "(function(){var e=document.activeElement;if(!e)return false;var t=(e.tagName||'').toLowerCase();"
                                  "if(t==='textarea'||e.isContentEditable)return true;if(t!=='input')return false;"
                                  "return !/^(button|submit|reset|checkbox|radio|file|image|range|color|hidden)$/i.test(e.type||'');})()"},
                   {"returnByValue", true}};
    if (bridgeContext_) params["contextId"] = bridgeContext_;
    browser_->send("Runtime.evaluate", params, sessionId_, [weak, session, asked](const Json& r, const std::string& error) {
        auto e = weak.lock();
        if (!e || e->sessionId_ != session || asked != e->focusQuery_ || !error.empty()) return;
        bool focused = resultText(r) == "true";
        // A field clicked again takes the keys back from whatever took them meanwhile.
        if (focused == e->fieldFocused_ && !focused) return;
        e->fieldFocused_ = focused;
        if (e->client_) e->client_->enginePageFieldFocusDidChange(focused);
    });
}

void ChromiumPage::sendKey(const std::string& key, const std::string& code, int keyCode, const std::string& text,
                                    bool askFocus) {
    auto weak = ns::Weak<ChromiumPage>(self<ChromiumPage>());
    for (const char* type : {"keyDown", "keyUp"}) {
        Json ev = {{"type", type}, {"key", key}, {"code", code}, {"windowsVirtualKeyCode", keyCode},
                   {"nativeVirtualKeyCode", keyCode}};
        bool down = std::string(type) == "keyDown";
        if (down && !text.empty()) ev["text"] = text;
        DevToolsConnection::Reply after;
        if (!down && askFocus)
            after = [weak](const Json&, const std::string&) {
                if (auto e = weak.lock()) e->requestFocusState();
            };
        browser_->send("Input.dispatchKeyEvent", ev, sessionId_, after);
    }
}

void ChromiumPage::insertText(const std::string& text) {
    if (text.empty() || !ensureTarget()) return;
    watchAnswer(kAnswerWithin);
    browser_->send("Input.insertText", {{"text", text}}, sessionId_);
}

void ChromiumPage::pressKey(WebPageKey key) {
    if (!ensureTarget()) return;
    watchAnswer(kAnswerWithin);
    switch (key) {
    // Tab and return move the focus or leave the page.
    case WebPageKey::Return: sendKey("Enter", "Enter", 13, "\r", true); break;
    case WebPageKey::Backspace: sendKey("Backspace", "Backspace", 8); break;
    case WebPageKey::Delete: sendKey("Delete", "Delete", 46); break;
    case WebPageKey::Tab: sendKey("Tab", "Tab", 9, "", true); break;
    case WebPageKey::Left: sendKey("ArrowLeft", "ArrowLeft", 37); break;
    case WebPageKey::Up: sendKey("ArrowUp", "ArrowUp", 38); break;
    case WebPageKey::Right: sendKey("ArrowRight", "ArrowRight", 39); break;
    case WebPageKey::Down: sendKey("ArrowDown", "ArrowDown", 40); break;
    case WebPageKey::Home: sendKey("Home", "Home", 36); break;
    case WebPageKey::End: sendKey("End", "End", 35); break;
    }
}

std::string ChromiumPage::pageElements() {
    // Read in the app's own world, so that the page's getters cannot answer for it.
    std::string script =
        "(function(){var n=function(s){return (s||'').replace(/\\s+/g,' ').trim().slice(0,80);};var out=[];"
        "var ls=document.links;for(var i=0;i<ls.length&&i<200;i++){var a=ls[i];"
        "out.push('link '+JSON.stringify(n(a.innerText||a.title||a.getAttribute('aria-label')))+' '+a.href);}"
        "var fs=document.querySelectorAll('input,textarea,select,button');for(var j=0;j<fs.length&&j<200;j++){var f=fs[j];"
        "var t=(f.tagName||'').toLowerCase();if(t==='input'&&(f.type||'')==='hidden')continue;"
        "var k=t==='input'?(f.type||'text'):t;var label=f.labels&&f.labels.length?n(f.labels[0].innerText):'';"
        "var text=(k==='submit'||k==='button'||k==='reset'||t==='button')?n(f.value||f.innerText):n(f.placeholder||label);"
        "out.push('field '+k+(f.name?' name='+JSON.stringify(f.name):'')+' '+JSON.stringify(text)+"
        "((k==='submit'||k==='button'||t==='button'||k==='password')?'':' value='+JSON.stringify(n(String(f.value||'')))));}"
        "return out.join('\\n');})()";
    return evaluateBridgedJavaScript(script);
}

bool ChromiumPage::tapText(const std::string& text) {
    // The element a person would take for it: links, buttons and button-like inputs
    // whose shown text is the text; scrolled into view first.
    std::string script = "(function(t){var n=function(s){return (s||'').replace(/\\s+/g,' ').trim();};"
                         "var els=document.querySelectorAll('a,button,input[type=submit],input[type=button],"
                         "input[type=reset],[role=button],[onclick]');"
                         "for(var i=0;i<els.length;i++){var e=els[i];var s=n(e.innerText||e.value||e.getAttribute('aria-label'));"
                         "if(s!==t)continue;e.scrollIntoView({block:'center',inline:'center'});var r=e.getBoundingClientRect();"
                         "if(r.width<=0||r.height<=0)continue;return (r.left+r.width/2)+','+(r.top+r.height/2);}"
                         "return '';})(" +
                         jsString(text) + ")";
    if (pageHeld()) return false;
    std::string at = evaluateJavaScript(script);
    auto comma = at.find(',');
    if (comma == std::string::npos) return false;
    double x = std::atof(at.substr(0, comma).c_str()), y = std::atof(at.substr(comma + 1).c_str());
    for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
        Json ev = {{"type", type}, {"x", x}, {"y", y}, {"button", std::string(type) == "mouseMoved" ? "none" : "left"}};
        if (std::string(type) != "mouseMoved") ev["clickCount"] = 1;
        // The release may start a navigation that holds the page before it answers.
        if (std::string(type) == "mouseReleased") {
            if (!ensureTarget()) return false;
            send("Input.dispatchMouseEvent", ev);
        } else if (!call("Input.dispatchMouseEvent", ev, kScriptTimeout)) {
            return false;
        }
    }
    return true;
}

bool ChromiumPage::typeText(const std::string& text) {
    std::string focused = evaluateJavaScript(
        "(function(){var e=document.activeElement;if(!e)return false;var t=(e.tagName||'').toLowerCase();"
        "return t==='input'||t==='textarea'||e.isContentEditable;})()");
    if (focused != "true") return false;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto nl = text.find('\n', start);
        std::string part = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!part.empty() && !call("Input.insertText", {{"text", part}}, 5)) return false;
        if (nl == std::string::npos) break;
        // The return key, as a person presses it (submits a form).
        for (const char* type : {"keyDown", "keyUp"})
            call("Input.dispatchKeyEvent", {{"type", type}, {"key", "Enter"}, {"code", "Enter"},
                                            {"windowsVirtualKeyCode", 13}, {"text", std::string(type) == "keyDown" ? "\r" : ""}},
                 5);
        start = nl + 1;
    }
    return true;
}

} // namespace ui
