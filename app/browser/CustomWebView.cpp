#include "browser/CustomWebView.h"

#include <algorithm>

#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/HistoryData.h"
#include "browser/ZeltoMediaAlertViewCopy.h"
#include "foundation/Bundle.h"
#include "foundation/Container.h"
#include "foundation/IDNA.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"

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
    return true;
}

std::string CustomWebView::titleString() {
    std::string t = stringByEvaluatingJavaScriptFromString("document.title");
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
    if (s.rfind("file://", 0) == 0) {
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

void CustomWebView::changeLoadCount(int by) {
    int before, after;
    {
        std::lock_guard l(loadLock_);
        before = loadCount_;
        loadCount_ = std::max(0, loadCount_ + by);
        after = loadCount_;
    }
    if (!built_) return;
    // The progress bar shows from the first load of a page to the end of the last.
    if (before == 0 && after > 0) {
        ui::Rect f = progress_->frame();
        f.size.width = 15;
        progress_->setFrame(f);
        progress_->setHidden(false);
        url_->setRightView(stopButton_);
        renewNavigationViewPosition();
    } else if (before > 0 && after == 0) {
        progress_->setHidden(true);
        ui::Rect f = progress_->frame();
        f.size.width = 15;
        progress_->setFrame(f);
        url_->setRightView(refreshButton_);
        renewNavigationViewPosition();
        updateBar();
    }
}

void CustomWebView::updateBar() {
    if (!built_) return;
    updateTitle();
    // The bar shows the page's host while the field is not edited.
    if (urlPlaceholder_ && !isEditing()) {
        const std::string shown = urlString();
        currentUrl_ = shown == "about:blank" ? "" : shown;
        auto u = ns::URL::URLWithString(shown);
        std::string host = u ? u->host() : shown;
        if (auto decoded = ns::IDNA::toUnicode(host)) host = *decoded;
        if (host.rfind("www.", 0) == 0) host = host.substr(4);
        urlPlaceholder_->setText(shown == "about:blank" ? shown : host);
    }
}

bool CustomWebView::shouldStartLoadWithRequest(ui::WebView&, const ns::Ref<ns::URLRequest>& request,
                                               ui::WebViewNavigationType type) {
    auto keep = self<CustomWebView>();
    std::string s = request && request->URL() ? request->URL()->absoluteString() : "";
    if (s.rfind("file://", 0) != 0 && browserDelegate_ && !browserDelegate_->webViewShouldStartLoad(*this, request, type))
        return false;
    return historyShouldStartLoad(request, type);
}

void CustomWebView::webViewDidStartLoad(ui::WebView&) {
    auto keep = self<CustomWebView>();
    build();
    changeLoadCount(1);
    historyDidStartLoad();
}

void CustomWebView::webViewDidFinishLoad(ui::WebView&) {
    auto keep = self<CustomWebView>();
    changeLoadCount(-1);
    historyDidFinishLoad();
    updateBar();
    if (loadCount() == 0 && browserDelegate_) browserDelegate_->refreshEnabled();
    if (browserDelegate_) browserDelegate_->webViewDidFinishLoad(*this);
}

void CustomWebView::didFailLoadWithError(ui::WebView&, const ns::Error& error) {
    auto keep = self<CustomWebView>();
    changeLoadCount(-1);
    historyDidFailLoad(error);
    updateBar();
    if (loadCount() == 0 && browserDelegate_) browserDelegate_->refreshEnabled();
    if (browserDelegate_) browserDelegate_->webViewDidFailLoad(*this, error);
}

void CustomWebView::showSingleZeltoMediaAlertViewCopyWithError(const ns::Error& error) {
    // One alert per error code at a time, so a burst of failures shows one.
    ZeltoMediaAlertViewCopy::showSingleAlertWithIdentifier(
        std::to_string(error.code()), "", error.localizedDescription(),
        [](ZeltoMediaAlertViewCopy&, std::uint32_t) {}, ns::localized("OK", "BPBrowser"), {});
}
