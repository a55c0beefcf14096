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
#include "uikit/Color.h"
#include "uikit/Font.h"

namespace {

constexpr ui::Float kBarHeight = 44;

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

CustomWebView::~CustomWebView() { ns::NotificationCenter::defaultCenter().removeObserver(progressObserver_); }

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
    std::lock_guard l(loadLock_);
    loadCount_ = std::max(0, loadCount_ + by);
}

void CustomWebView::layoutSubviews() {
    if (!built_) {
        built_ = true;
        setDelegate(std::static_pointer_cast<CustomWebView>(shared_from_this()));
        bar_ = ns::make<ui::View>(ui::Rect(0, 0, bounds().size.width, kBarHeight));
        bar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        titleLabel_ = ns::make<ui::Label>(ui::Rect(8, 0, bounds().size.width - 16, 14));
        titleLabel_->setFont(ui::Font::systemFontOfSize(11));
        titleLabel_->setTextAlignment(ui::TextAlignment::Center);
        titleLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        urlField_ = ns::make<ui::TextField>(ui::Rect(8, 14, bounds().size.width - 16, 26));
        urlField_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        urlField_->setPlaceholder(ns::localized("Go to this address", "BPBrowser"));
        progress_ = ns::make<ui::ProgressView>(ui::ProgressViewStyle::Bar);
        progress_->setFrame(ui::Rect(0, kBarHeight - 2, bounds().size.width, 2));
        progress_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        progress_->setHidden(true);
        bar_->addSubview(titleLabel_);
        bar_->addSubview(urlField_);
        bar_->addSubview(progress_);
        addSubview(bar_);
        // Only this view's own progress moves its bar: another tab reaching the end
        // does not end this page's load.
        auto weak = ns::Weak<CustomWebView>(std::static_pointer_cast<CustomWebView>(shared_from_this()));
        progressObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
            ui::WebProgressEstimateChangedNotification, ns::Value(std::static_pointer_cast<ns::Object>(shared_from_this())),
            [weak](const ns::Notification& n) {
                auto v = weak.lock();
                if (!v || n.object.asObject().get() != v.get()) return;
                double p = n.userInfo[ui::WebProgressEstimatedProgressKey].asDouble();
                v->progress_->setProgress(float(p));
                v->progress_->setHidden(p >= 1.0);
            });
    }
    TDPageHistoryNavigatorWebView::layoutSubviews();
    // The page lies below the bar.
    if (auto s = scrollView()) s->setFrame(ui::Rect(0, kBarHeight, bounds().size.width, bounds().size.height - kBarHeight));
}

void CustomWebView::updateBar() {
    if (!built_) return;
    urlField_->setText(urlString());
    titleLabel_->setText(titleString());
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
