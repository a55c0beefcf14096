/*
 * Records the addresses a web view shows in a list of its own and drives back and forward by
 * loading stored addresses again. Layout and load callbacks lead to checkURL, which picks the
 * address to record, skips repeats and adds new ones to the list. goBack and goForward note the
 * address they load in a pool, so checkURL takes it out there instead of adding it a second time.
 * Changes of the list come back through stateUpdateURLConteiner and go out as a notification on
 * the private centre.
 */
#include "browser/TDPageHistoryNavigatorWebView.h"

#include <algorithm>
#include <memory>

#include "foundation/RunLoop.h"
#include "foundation/Strings.h"
#include "foundation/URLProtocol.h"

namespace {
std::unique_ptr<ns::NotificationCenter>& privateCenter() {
    static std::unique_ptr<ns::NotificationCenter> c;
    return c;
}

bool sameURL(const ns::Ref<ns::URL>& a, const ns::Ref<ns::URL>& b) {
    return a && b && a->absoluteString() == b->absoluteString();
}

// Takes positions k .. 0 out of the pool when url is at k.
bool takeFromPool(std::vector<ns::Ref<ns::URL>>& pool, const ns::Ref<ns::URL>& url) {
    for (std::size_t k = 0; k < pool.size(); ++k)
        if (sameURL(pool[k], url)) {
            // Older entries go too, as loads overtaken by this one: with A, B, C waiting and B
            // shown, only C stays.
            pool.erase(pool.begin(), pool.begin() + std::ptrdiff_t(k + 1));
            return true;
        }
    return false;
}
} // namespace

TDPageHistoryNavigatorWebView::TDPageHistoryNavigatorWebView(const ui::Rect& frame, ns::Ref<ui::WebViewEngine> engine)
    : ui::WebView(frame, std::move(engine)), list_(ns::make<TDURLContainer>()) {
    list_->setDelegate(this);
    clearObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
        td_clear_page_history_class_metods, ns::Value(), [this](const ns::Notification&) { clearHistory(); });
}

TDPageHistoryNavigatorWebView::~TDPageHistoryNavigatorWebView() {
    ns::NotificationCenter::defaultCenter().removeObserver(clearObserver_);
    // Another view may have taken over the list and set itself as delegate; only an own pointer is
    // cleared.
    if (list_ && list_->delegate() == this) list_->setDelegate(nullptr);
}

ns::NotificationCenter& TDPageHistoryNavigatorWebView::delegateNotificationCenter() {
    if (!privateCenter()) privateCenter() = std::make_unique<ns::NotificationCenter>();
    return *privateCenter();
}

void TDPageHistoryNavigatorWebView::post() {
    if (privateCenter())
        privateCenter()->post(PHN_state_page_history_update_delegate,
                              ns::Value(std::static_pointer_cast<ns::Object>(shared_from_this())));
}

void TDPageHistoryNavigatorWebView::setPageHistoryURLConteiner(const ns::Ref<TDURLContainer>& list) {
    if (list == list_) return;
    if (list_ && list_->delegate() == this) list_->setDelegate(nullptr);
    // Null becomes a fresh list, since canGoBack and the other methods use list_ without a check.
    list_ = list ? list : ns::make<TDURLContainer>();
    list_->setDelegate(this);
    post();
}

void TDPageHistoryNavigatorWebView::stateUpdateURLConteiner(TDURLContainer&) { post(); }

bool TDPageHistoryNavigatorWebView::canGoBack() const { return list_->canGoBack(); }
bool TDPageHistoryNavigatorWebView::canGoForward() const { return list_->canGoForward(); }

void TDPageHistoryNavigatorWebView::goToURL(const ns::Ref<ns::URL>& url) {
    if (url) loadRequest(ns::URLRequest::requestWithURL(url));
}

// Catches an address the page moved to without a new request, such as a fragment set by script.
// With A, B stored and the page now at B#2, the list becomes A, B, B#2, so the step back lands on
// B and not on A.
void TDPageHistoryNavigatorWebView::firstGoBackCheckURL() {
    std::string h = stringByEvaluatingJavaScriptFromString("self.location.href");
    auto r = request();
    std::string current = r && r->URL() ? r->URL()->absoluteString() : "";
    if (h.empty() || h == current) return;
    auto u = ns::URL::URLWithString(h);
    if (!u) return;
    list_->addURL(u);
    firstBackPool_.push_back(u);
}

void TDPageHistoryNavigatorWebView::goBack() {
    if (!list_->canGoBack()) return;
    // Only at the newest end: addURL sets the forward steps to zero and would cut off the pages
    // ahead.
    if (!list_->canGoForward()) firstGoBackCheckURL();
    auto u = list_->goBack();
    if (!u) return;
    backForwardPool_.push_back(u);
    auto r = ns::MutableURLRequest::requestWithURL(u);
    ns::URLProtocol::setProperty(ns::Value(std::int64_t(2)), "UIWebViewNavigationType", *r);
    loadRequest(r);
}

void TDPageHistoryNavigatorWebView::goForward() {
    if (!list_->canGoForward()) return;
    auto u = list_->goForward();
    if (!u) return;
    backForwardPool_.push_back(u);
    auto r = ns::MutableURLRequest::requestWithURL(u);
    ns::URLProtocol::setProperty(ns::Value(std::int64_t(2)), "UIWebViewNavigationType", *r);
    loadRequest(r);
}

void TDPageHistoryNavigatorWebView::checkURL() {
    std::string docText = stringByEvaluatingJavaScriptFromString("document.URL");
    ns::Ref<ns::URL> d = docText.empty() ? nullptr : ns::URL::URLWithString(docText);
    auto req = request();
    ns::Ref<ns::URL> r = req ? req->URL() : nullptr;
    ns::Ref<ns::URL> u;
    // On the same host the document's address wins, since it follows changes made by script or
    // fragment; when the hosts differ the request's is taken.
    if (d && r) u = d->host() == r->host() ? d : r;
    else u = d ? d : r;
    if (!u) return;
    std::string s = u->absoluteString();
    bool filePage = false;
    if (s.rfind("file://", 0) == 0) {
        std::string own = fileURLString();
        if (own.empty()) return;
        filePage = true;
        if (sameURL(u, lastURL_) || isDirectLink(s)) return;
        u = ns::URL::URLWithString(own);
        if (!u) return;
    } else {
        if (s.rfind("http", 0) != 0) return;
        if (sameURL(u, lastURL_) || isDirectLink(s)) return;
    }
    (void)filePage;
    // Set before the pools are searched: the next check during the same load stops at the
    // comparison above, although the pool entry is already used up.
    lastURL_ = u;
    if (takeFromPool(backForwardPool_, u)) return;
    if (takeFromPool(firstBackPool_, u)) return;
    list_->addURL(u);
}

void TDPageHistoryNavigatorWebView::clearHistory() {
    list_->clear();
    // The blank entry becomes the last address, so the page still on screen counts as new at the
    // next check.
    lastURL_ = list_->currentURL();
    backForwardPool_.clear();
    firstBackPool_.clear();
}

const std::vector<std::string>& TDPageHistoryNavigatorWebView::getSupportedFormats() {
    static const std::vector<std::string> formats = {
        "mp4", "m4v", "mov", "3gp", "flv", "mkv", "f4v", "mpv", "avi", "divx", "wmv", "dv", "gxf", "mpeg", "mpg",
        "mpeg4", "m2p", "m2v", "mt2s", "m2ts", "mts", "mxf", "ogm", "ogv", "vob", "webm", "rm", "zip", "rar", "gzip",
        "tar", "cbr", "cbz", "toc", "aiff", "mp3", "wav", "m4a", "m4b", "aac", "ape", "wma", "doc", "docx", "pdf",
        "rtf", "txt", "xls", "xlsx", "ppt", "pps", "ppsx", "pptx", "pages", "webarchive", "key", "numbers"};
    return formats;
}

// Tests the trimmed, lower-case text for a listed ending or for one followed by a question mark:
// "Clip.MP4 " and "a.pdf?x=1" match, "a.pdf#2" does not. Blank text gives false.
bool TDPageHistoryNavigatorWebView::isDirectLink(const std::string& text) {
    std::string t = text;
    auto b = t.find_first_not_of(" \t\r\n");
    auto e = t.find_last_not_of(" \t\r\n");
    t = b == std::string::npos ? "" : t.substr(b, e - b + 1);
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& ext : getSupportedFormats()) {
        std::string tail = "." + ext;
        if (t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0) return true;
        if (t.find(tail + "?") != std::string::npos) return true;
    }
    return false;
}

void TDPageHistoryNavigatorWebView::layoutSubviews() {
    ui::WebView::layoutSubviews();
    // One check on the next turn; a newer layout replaces a pending one.
    std::uint64_t mine = ++layoutCheck_;
    // Three layouts in one turn raise the counter to 3, so the blocks holding 1 and 2 do nothing.
    // The weak reference lets the view go before its block runs.
    auto weak = ns::Weak<TDPageHistoryNavigatorWebView>(self<TDPageHistoryNavigatorWebView>());
    ns::RunLoop::main().performBlock([weak, mine] {
        if (auto v = weak.lock(); v && v->layoutCheck_ == mine) v->checkURL();
    });
}

bool TDPageHistoryNavigatorWebView::historyShouldStartLoad(const ns::Ref<ns::URLRequest>&, ui::WebViewNavigationType) {
    checkURL();
    return true;
}
void TDPageHistoryNavigatorWebView::historyDidStartLoad() { checkURL(); }
void TDPageHistoryNavigatorWebView::historyDidFinishLoad() { checkURL(); }
void TDPageHistoryNavigatorWebView::historyDidFailLoad(const ns::Error& error) {
    // -999 is Foundation's code for a cancelled load; after other errors nothing is recorded here.
    if (error.code() == -999) checkURL();
}
