#include "browser/CustomWebView.h"

#include <algorithm>

#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/HistoryData.h"
#include "bookmarks/PasswordManager.h"
#include "browser/ABBlackList.h"
#include "browser/SearchData.h"
#include "bookmarks/BPBasicHTTPAuthentication.h"
#include "browser/ZeltoMediaAlertViewCopy.h"
#include "foundation/DataIO.h"
#include "foundation/Dispatch.h"
#include "foundation/JSON.h"
#include "foundation/PercentEscapes.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "uikit/Device.h"
#include "foundation/Bundle.h"
#include "foundation/Container.h"
#include "foundation/IDNA.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "uikit/Application.h"

namespace {

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The text with its host in punycode, so that a typed international address parses.
std::string encodedHost(const std::string& text) {
    auto scheme = text.find("://");
    if (scheme == std::string::npos) return text;
    auto start = scheme + 3;
    auto end = text.find_first_of("/?#:", start);
    std::string host = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto ascii = ns::IDNA::toASCII(host);
    if (!ascii) return text;
    return text.substr(0, start) + *ascii + (end == std::string::npos ? "" : text.substr(end));
}

} // namespace

CustomWebView::CustomWebView(const ui::Rect& frame) : TDPageHistoryNavigatorWebView(frame) {}

CustomWebView::~CustomWebView() {
    for (auto t : observers_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    // The hint tables may outlive this view in a popover still on screen.
    if (historyView_) historyView_->setHistoryDelegate(nullptr);
    if (searchView_) searchView_->setSearchDelegate(nullptr);
    for (auto& p : {historyPopoverController_, searchPopoverController_}) {
        if (!p) continue;
        p->setDelegate(ns::Weak<ui::PopoverControllerDelegate>());
        if (p->isPopoverVisible()) p->dismissPopoverAnimated(false);
    }
}

bool CustomWebView::isContainsScheme(const std::string& text) {
    auto url = ns::URL::URLWithString(encodedHost(text));
    return url && !url->scheme().empty() && !url->host().empty();
}

std::string CustomWebView::urlStringWithScheme(const std::string& text) {
    if (isContainsScheme(text) || text == "about:blank") return text;
    return "http://" + text;
}

bool CustomWebView::isAllowedURL(const ns::Ref<ns::URL>& url) {
    if (!url) return false;
    std::string s = url->scheme();
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "http" || s == "https" || s == "about") return true;
    // Our own file pages: files inside the application's bundle or container only.
    if (s == "file") {
        std::string path = url->path();
        auto inside = [&](const std::string& root) { return !root.empty() && path.rfind(root + "/", 0) == 0; };
        return path.find("/..") == std::string::npos &&
               (inside(ns::Container::baseDirectory()) || inside(ns::Bundle::mainBundle()->bundlePath()));
    }
    return false;
}

void CustomWebView::clearGoogleHistory() {
    SearchData::clearWithID(BrowserCurrentUserID());
    ns::NotificationCenter::defaultCenter().post(CLEARBROWSERSEARCHHISTORY);
}

void CustomWebView::clearUrlHistory() { HistoryData::clearWithID(BrowserCurrentUserID()); }

bool CustomWebView::openPage(const std::string& text) {
    std::string t = trimmed(text);
    if (t.empty()) return false;
    auto url = ns::URL::URLWithString(encodedHost(urlStringWithScheme(t)));
    // Text that is no address (words with spaces) is searched on the web.
    if (!url) {
        searchTextInGoogle(t);
        return true;
    }
    // Outside input never opens other schemes (javascript:, data:, the system's files).
    if (!isAllowedURL(url)) return false;
    loadRequest(ns::URLRequest::requestWithURL(url));
    // Searched when the load fails (a single word opened as an address).
    inputText_ = t;
    currentUrl_ = t;
    return true;
}

std::string CustomWebView::titleString() {
    // As the engine last heard it: a page's own title getter is never run for it.
    std::string t = engine()->pageTitle();
    if (!t.empty()) return t;
    auto r = request();
    if (!r || (r->URL() && r->URL()->absoluteString() == "about:blank")) return ns::localized("Blank Page", "BPBrowser");
    return ns::localized("Untitled", "BPBrowser");
}

std::string CustomWebView::fileURLString() {
    return stringByEvaluatingJavaScriptFromString("(document.links[0]||{}).href||''");
}

std::string CustomWebView::urlString() {
    std::string s = stringByEvaluatingJavaScriptFromString("self.location.href");
    // Our own pages (the warning page) stand for the link they were made for.
    if (s.rfind("file://", 0) == 0 || s.rfind("data:", 0) == 0) {
        std::string first = fileURLString();
        if (!first.empty()) s = first;
    }
    if (s.empty()) {
        auto r = request();
        s = r && r->URL() ? r->URL()->absoluteString() : "";
    }
    auto url = ns::URL::URLWithString(s);
    if (!url || url->host().empty()) return s;
    auto shown = ns::IDNA::toUnicode(url->host());
    if (!shown || *shown == url->host()) return s;
    auto at = s.find(url->host());
    return at == std::string::npos ? s : s.substr(0, at) + *shown + s.substr(at + url->host().size());
}

int CustomWebView::loadCount() {
    std::lock_guard l(loadLock_);
    return loadCount_;
}

void CustomWebView::incrementLoadCount() {
    std::lock_guard l(loadLock_);
    int previous = loadCount_++;
    if (previous != 0) return;
    // The first load of a page begins.
    showProgressActivity(true);
    if (browserDelegate_) {
        browserDelegate_->stopEnabled();
        browserDelegate_->cancelSearchOnPage();
    }
}

void CustomWebView::decrementLoadCount() {
    std::lock_guard l(loadLock_);
    --loadCount_;
    // Once per document: the hook is installed only once there.
    autofill();
    if (loadCount_ < 0) {
        loadCount_ = 0;
        return;
    }
    if (loadCount_ != 0) return;
    // All loads of the page have ended.
    if (browserDelegate_) browserDelegate_->refreshEnabled();
    showProgressActivity(false);
    updateHistory();
    updateBar();
}

void CustomWebView::stopLoading() {
    if (ns::Thread::isMainThread()) {
        stopLoadingOnMainThread();
        return;
    }
    auto keep = self<CustomWebView>();
    ns::dispatch::sync(ns::dispatch::mainQueue(), [keep] { keep->stopLoadingOnMainThread(); });
}

void CustomWebView::stopLoadingOnMainThread() {
    auto keep = self<CustomWebView>();
    TDPageHistoryNavigatorWebView::stopLoading();
    std::lock_guard l(loadLock_);
    // The end-of-load steps run once, however many loads were pending.
    if (loadCount_ > 0) {
        loadCount_ = 1;
        decrementLoadCount();
    }
}

void CustomWebView::reload() {
    if (urlString() == currentUrl_) TDPageHistoryNavigatorWebView::reload();
    else if (!currentUrl_.empty()) openPage(currentUrl_);
}

void CustomWebView::updateHistory() {
    std::string title = titleString(), address = urlString();
    if (address.empty() || address == "about:blank") return;
    HistoryData::dataWithID(ID_)->addTitle(title, address);
}

void CustomWebView::loadWarningPageWithLink(const std::string& link) {
    std::string path = ns::Bundle::mainBundle()->pathForResource("error", "html");
    std::string page;
    if (auto data = ns::DataIO::readFile(path)) page.assign(data->begin(), data->end());
    if (page.empty()) page = "<html><body><p>%@</p><p>%@</p><p>%@</p><p>%@</p><a href=\"%@\">%@</a></body></html>";
    auto escaped = [](const std::string& t) { return ns::strings::escapingHTML(t); };
    std::string cannot = ns::localized("Browser cannot open the file", "BPBrowser");
    std::vector<std::string> values = {cannot, ui::Device::currentDevice()->isPad() ? "1" : "0", cannot + ".",
                                       ns::localized("Tap and hold the link to download", "BPBrowser"), escaped(link),
                                       escaped(link)};
    std::string out;
    std::size_t at = 0, n = 0;
    for (auto p = page.find("%@"); p != std::string::npos; p = page.find("%@", at)) {
        out += page.substr(at, p - at);
        if (n < values.size()) out += values[n++];
        at = p + 2;
    }
    out += page.substr(at);
    loadHTMLString(out, ns::URL::fileURLWithPath(path.empty() ? ns::Bundle::mainBundle()->bundlePath() + "/"
                                                               : path.substr(0, path.rfind('/') + 1)));
}

void CustomWebView::showProgressActivity(bool on) {
    if (!built_) return;
    // The bar shows from the first load of a page to the end of the last.
    ui::Rect f = progress_->frame();
    f.size.width = 15;
    progress_->setFrame(f);
    progress_->setHidden(!on);
    ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(on);
    url_->setRightView(on ? stopButton_ : refreshButton_);
    renewNavigationViewPosition();
}

void CustomWebView::updateBar() {
    if (!built_) return;
    updateTitle();
    // The bar shows the page's host while the field is not edited.
    if (urlPlaceholder_ && !isEditing() && !addressOnly_) {
        const std::string shown = urlString();
        currentUrl_ = shown == "about:blank" ? "" : shown;
        auto u = ns::URL::URLWithString(shown);
        std::string host = u ? u->host() : shown;
        if (auto decoded = ns::IDNA::toUnicode(host)) host = *decoded;
        if (host.rfind("www.", 0) == 0) host = host.substr(4);
        urlPlaceholder_->setText(shown == "about:blank" ? shown : host);
    }
}

bool CustomWebView::isBlockedByAdBlock(const ns::Ref<ns::URLRequest>& request, ui::WebViewNavigationType type) {
    if (type != ui::WebViewNavigationType::Other || !request || !request->URL()) return false;
    std::string host = request->URL()->host();
    // A top document is its own main document.
    auto main = request->mainDocumentURL() ? request->mainDocumentURL() : request->URL();
    if (main->host() == host) return false;
    return ABBlackList::enabled() && ABBlackList::containsUrl(host);
}

bool CustomWebView::isPrivateCommandURL(const ns::Ref<ns::URL>& url) {
    std::string scheme = url ? url->scheme() : "";
    for (auto& c : scheme) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return scheme == "JAVASCRIPTCALL";
}

// One notion of a site for the page, its forms and the saved logins.
std::string CustomWebView::originOfURL(const ns::Ref<ns::URL>& url) { return PasswordManager::originOfURL(url); }

std::string CustomWebView::loggableURL(const ns::Ref<ns::URL>& url) {
    if (!url) return "";
    std::string origin = originOfURL(url);
    if (origin.empty()) {
        std::string s = url->absoluteString();
        return s.substr(0, s.find_first_of("?#"));
    }
    return origin + url->path();
}

bool CustomWebView::shouldStartLoadWithRequest(ui::WebView&, const ns::Ref<ns::URLRequest>& request,
                                               ui::WebViewNavigationType type) {
    auto keep = self<CustomWebView>();
    if (!request || !request->URL() || isEditing()) return false;
    if (isBlockedByAdBlock(request, type)) return false;
    // Commands come only through the bridge of our own scripts: a page can navigate
    // anywhere, so such an address is neither loaded nor obeyed.
    if (isPrivateCommandURL(request->URL())) return false;
    if (type == ui::WebViewNavigationType::FormSubmitted || type == ui::WebViewNavigationType::FormResubmitted) {
        std::string method = request->HTTPMethod();
        for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (method == "POST") {
            postedURL_ = request->URL()->absoluteString();
            captureSubmittedLogin();
        }
    }
    std::string s = request->URL()->absoluteString();
    if (s.rfind("file://", 0) != 0 && browserDelegate_ && !browserDelegate_->webViewShouldStartLoad(*this, request, type)) {
        if (!isLoading()) showProgressActivity(false);
        return false;
    }
    historyShouldStartLoad(request, type);
    return true;
}

bool CustomWebView::shouldLoadResource(ui::WebView&, const ns::Ref<ns::URLRequest>& request, const std::string&) {
    return !isBlockedByAdBlock(request, ui::WebViewNavigationType::Other);
}

bool CustomWebView::didReceiveAuthenticationChallenge(ui::WebView&, const ui::WebAuthenticationChallenge& challenge,
                                                      ui::WebAuthenticationAnswer answer) {
    if (!browserDelegate_ || !browserDelegate_->browserAuthentication()) return false;
    // Only the page itself may ask for a login; a picture or a frame, often of
    // another server, must not put up a login alert in the page's name.
    if (!challenge.mainFrame) {
        answer(nullptr);
        return true;
    }
    BPBasicHTTPAuthentication::answerChallenge(challenge, ID_, std::move(answer));
    return true;
}

void CustomWebView::didReceiveScriptMessage(ui::WebView&, const std::string& message) {
    auto keep = self<CustomWebView>();
    auto space = message.find(' ');
    std::string command = message.substr(0, space);
    for (auto& c : command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    runCommand(command, space == std::string::npos ? "" : message.substr(space + 1));
}

void CustomWebView::runCommand(const std::string& command, const std::string& argument) {
    auto manager = PasswordManager::instanceWithID(ID_);
    if (command == "ONLOGINCLICK") {
        std::string origin;
        int index = ownOriginAuthForm(origin);
        if (index < 0 || !manager->isCaching() || !manager->isCachingForHost(origin)) return;
        if (auto logins = manager->loginListForHost(origin)) showHintForLogins(*logins, index);
    } else if (command == "ONLOGINHINTCLICK") {
        if (argument.empty()) return;
        std::string origin;
        int index = ownOriginAuthForm(origin);
        if (index >= 0) fillLogin(index, origin, ns::strings::percentDecode(argument));
    } else if (command == "ONLOGINSUBMIT") {
        // What the login form is about to post; captured once its POST goes out.
        ns::Value v = ns::JSON::parse(argument);
        if (!v.isDict()) return;
        SubmittedLogin s;
        s.login = trimmed(v["login"].asString());
        s.password = trimmed(v["password"].asString());
        s.action = v["action"].asString();
        s.origin = originOfURL(request() ? request()->URL() : nullptr);
        submitted_ = s;
        captureSubmittedLogin();
    } else if (command == "WINDOWOPEN") {
        if (!argument.empty() && browserDelegate_) browserDelegate_->popupWindow(argument);
    } else if (browserDelegate_) {
        browserDelegate_->pageScriptMessage(*this, command, argument);
    }
}

int CustomWebView::ownOriginAuthForm(std::string& origin) {
    origin = originOfURL(ns::URL::URLWithString(stringByEvaluatingJavaScriptFromString("document.location.href")));
    if (origin.empty()) return -1;
    int index = getAuthFormIndex();
    if (index < 0) return -1;
    // A form posting elsewhere never gets this origin's logins.
    if (originOfURL(ns::URL::URLWithString(actionFieldForFormIndex(index))) != origin) return -1;
    return index;
}

void CustomWebView::fillLogin(int index, const std::string& origin, const std::string& login) {
    auto manager = PasswordManager::instanceWithID(ID_);
    auto password = manager->passwordForLogin(login, origin);
    if (!password) return;
    setLoginForFormWithIndex(login, index);
    setPasswordForFormWithIndex(*password, index);
}

void CustomWebView::autofill() {
    std::string origin;
    int index = ownOriginAuthForm(origin);
    if (index < 0 || !setOnLoginClickEventForFormIndex(index)) return;
    auto manager = PasswordManager::instanceWithID(ID_);
    if (!manager->isCaching() || !manager->isCachingForHost(origin)) return;
    auto logins = manager->loginListForHost(origin);
    if (!logins || logins->empty()) return;
    std::string login = logins->size() == 1 ? logins->front() : manager->lastLoginForHost(origin).value_or("");
    if (!login.empty()) fillLogin(index, origin, login);
}

void CustomWebView::captureSubmittedLogin() {
    // The form's message and its POST may come in either order; the second one captures.
    if (!submitted_ || postedURL_.empty() || submitted_->action != postedURL_) return;
    SubmittedLogin s = std::move(*submitted_);
    submitted_.reset();
    postedURL_.clear();
    auto manager = PasswordManager::instanceWithID(ID_);
    // Only a form of the page's own origin posting there.
    if (s.origin.empty() || originOfURL(ns::URL::URLWithString(s.action)) != s.origin) return;
    if (!manager->isCaching() || !manager->isCachingForHost(s.origin)) return;
    if (s.password.empty() || s.login.empty()) return;
    if (manager->passwordForLogin(s.login, s.origin) == s.password) {
        manager->setPassword(s.password, s.login, s.origin);
        return;
    }
    askSavePassword(s.password, s.login, s.origin, manager);
}

void CustomWebView::askSavePassword(const std::string& password, const std::string& login, const std::string& origin,
                                    const ns::Ref<PasswordManager>& manager) {
    ZeltoMediaAlertViewCopy::showAlertWithTitle(
        ns::localized("Save password?", "BPBrowser"), origin,
        [password, login, origin, manager](ZeltoMediaAlertViewCopy&, std::uint32_t index) {
            if (index == 0) manager->setPassword(password, login, origin);
            else if (index == 2) manager->setIsCaching(false, origin);
        },
        std::nullopt,
        {ns::localized("Yes", "BPBrowser"), ns::localized("No", "BPBrowser"),
         ns::localized("Never for this website", "BPBrowser")});
}

void CustomWebView::webViewDidStartLoad(ui::WebView&) {
    auto keep = self<CustomWebView>();
    build();
    // The person asked for a page: the address kept alone gives way to it.
    if (addressOnly_) showNotAnswering(false, false);
    historyDidStartLoad();
    incrementLoadCount();
}

void CustomWebView::webViewDidFinishLoad(ui::WebView&) {
    auto keep = self<CustomWebView>();
    historyDidFinishLoad();
    decrementLoadCount();
    if (browserDelegate_) browserDelegate_->webViewDidFinishLoad(*this);
    modifyWindowOpen();
    googleSearchOnErrorIsSecondary_ = false;
}

void CustomWebView::didFailLoadWithError(ui::WebView&, const ns::Error& error) {
    auto keep = self<CustomWebView>();
    historyDidFailLoad(error);
    decrementLoadCount();
    if (browserDelegate_) browserDelegate_->webViewDidFailLoad(*this, error);
    switch (error.code()) {
    case ui::WebKitErrorFrameLoadInterruptedByPolicyChange:
    case ui::WebKitErrorPlugInLoadFailed: return;
    case ns::URLErrorCancelled: googleSearchOnErrorIsSecondary_ = false; return;
    case ns::URLErrorNotConnectedToInternet: break;
    default:
        // A typed word that is no reachable address is searched once; a second failure shows the alert.
        if (!googleSearchOnErrorIsSecondary_ && !inputText_.empty() &&
            !error.userInfo()[ns::URLErrorFailingURLStringErrorKey].asString().empty()) {
            googleSearchOnErrorIsSecondary_ = true;
            searchTextInGoogle(inputText_);
            return;
        }
    }
    auto shown = [error] { showSingleZeltoMediaAlertViewCopyWithError(error); };
    ns::RunLoop::main().performBlock(shown);
}

void CustomWebView::showSingleZeltoMediaAlertViewCopyWithError(const ns::Error& error) {
    // One alert per error code at a time, so a burst of failures shows one.
    ZeltoMediaAlertViewCopy::showSingleAlertWithIdentifier(
        std::to_string(error.code()), "", error.localizedDescription(),
        [](ZeltoMediaAlertViewCopy&, std::uint32_t) {}, ns::localized("OK", "BPBrowser"), {});
}
