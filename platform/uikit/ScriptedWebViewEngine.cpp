#include "uikit/ScriptedWebViewEngine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <regex>
#include <sys/stat.h>

#include "foundation/RunLoop.h"
#include "foundation/Timer.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/TextLayout.h"

namespace ui {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string withoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

std::string decodeEntities(const std::string& s) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == '&')
            for (const auto& [from, to] : entities) {
                std::size_t n = std::char_traits<char>::length(from);
                if (s.compare(i, n, from) == 0) {
                    out += to;
                    i += n;
                    done = true;
                    break;
                }
            }
        if (!done) out += s[i++];
    }
    return out;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The text of the document's <title>, as a browser shows it.
std::string titleOf(const std::string& html) {
    std::string l = lower(html);
    auto open = l.find("<title");
    if (open == std::string::npos) return "";
    auto gt = l.find('>', open);
    if (gt == std::string::npos) return "";
    auto close = l.find("</title", gt);
    if (close == std::string::npos) return "";
    std::string t = decodeEntities(html.substr(gt + 1, close - gt - 1));
    std::string collapsed;
    bool space = false;
    for (char c : t) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !collapsed.empty()) collapsed += ' ';
        space = false;
        collapsed += c;
    }
    return collapsed;
}

std::string bodyOf(const std::string& html) {
    std::string l = lower(html);
    auto open = l.find("<body");
    if (open == std::string::npos) return html;
    auto gt = l.find('>', open);
    auto close = l.rfind("</body");
    if (gt == std::string::npos || close == std::string::npos || close < gt) return html.substr(gt == std::string::npos ? 0 : gt + 1);
    return html.substr(gt + 1, close - gt - 1);
}

ns::Error loadError(std::int64_t code, const std::string& description, const std::string& url) {
    return ns::Error(ns::URLErrorDomain, code,
                     ns::Value::dict({{ns::LocalizedDescriptionKey, description},
                                      {ns::URLErrorFailingURLStringErrorKey, url}}));
}

ns::Ref<ns::MutableURLRequest> mutableCopyOf(const ns::Ref<ns::URLRequest>& r) { return r->mutableCopy(); }

} // namespace

// --- site ---

void ScriptedWebViewEngine::Site::addPage(const std::string& url, Page page) {
    if (page.title.empty()) page.title = titleOf(page.html);
    pages_[withoutFragment(url)] = std::move(page);
}

void ScriptedWebViewEngine::Site::removePage(const std::string& url) { pages_.erase(withoutFragment(url)); }

void ScriptedWebViewEngine::Site::setPageProvider(std::function<std::optional<Page>(const ns::URLRequest&)> p) {
    provider_ = std::move(p);
}

std::optional<ScriptedWebViewEngine::Page> ScriptedWebViewEngine::Site::pageFor(const ns::URLRequest& request) const {
    if (!request.URL()) return std::nullopt;
    std::string url = request.URL()->absoluteString();
    auto it = pages_.find(withoutFragment(url));
    if (it != pages_.end()) return it->second;
    if (provider_)
        if (auto p = provider_(request)) {
            if (p->title.empty()) p->title = titleOf(p->html);
            return p;
        }
    return std::nullopt;
}

// --- engine ---

void ScriptedWebViewEngine::installAsDefault(const ns::Ref<Site>& site) {
    setDefaultFactory([site] { return ns::make<ScriptedWebViewEngine>(site); });
}

ScriptedWebViewEngine::ScriptedWebViewEngine(ns::Ref<Site> site)
    : site_(site ? std::move(site) : ns::make<Site>()) {}

ScriptedWebViewEngine::~ScriptedWebViewEngine() = default;

void ScriptedWebViewEngine::later(double seconds, std::function<void(ScriptedWebViewEngine&)> step) {
    auto weak = weakSelf<ScriptedWebViewEngine>();
    auto run = [weak, step] {
        if (auto e = weak.lock()) step(*e);
    };
    if (seconds <= 0) {
        ns::RunLoop::main().performBlock(run);
        return;
    }
    auto timer = ns::Timer::timer(seconds, false, [run](ns::Timer&) { run(); });
    ns::RunLoop::main().addTimer(timer, ns::RunLoopCommonModes);
}

ns::Ref<ns::URL> ScriptedWebViewEngine::resolveURL(const std::string& url) const {
    auto base = request();
    return ns::URL::URLWithString(url, base ? base->URL() : nullptr);
}

void ScriptedWebViewEngine::navigate(ns::Ref<ns::URLRequest> request, WebViewNavigationType type, Target target,
                                     int moveTo, std::optional<Page> inlinePage) {
    if (!request || !request->URL()) return;
    // The engine's own copy: later changes by the caller do not reach the load.
    auto copy = mutableCopyOf(request);
    copy->setMainDocumentURL(copy->URL());
    Load load;
    load.id = ++nextId_;
    load.request = copy;
    load.type = type;
    load.target = target;
    load.moveTo = moveTo;
    load.inlinePage = std::move(inlinePage);
    pending_ = std::move(load);
    std::uint64_t id = nextId_;
    later(0, [id](ScriptedWebViewEngine& e) { e.decide(id); });
}

void ScriptedWebViewEngine::decide(std::uint64_t id) {
    if (!pending_ || pending_->id != id) return;
    Load load = std::move(*pending_);
    pending_.reset();
    std::uint64_t stops = stops_;
    bool go = !client_ || client_->engineShouldStartLoad(load.request, load.type);
    // Refused, or stopped meanwhile: a load in progress goes on as it was.
    if (!go || stops != stops_) return;
    if (current_) {
        // The accepted navigation replaces the one in progress.
        std::string old = current_->request->URL()->absoluteString();
        current_.reset();
        fail(loadError(ns::URLErrorCancelled, "cancelled", old));
        if (stops != stops_) return;
    }
    resolve(load);
    double after = load.page ? load.page->loadTime : 0;
    current_ = std::move(load);
    send(current_->request);
    if (client_) client_->engineDidStartLoad();
    if (!stillCurrent(id)) return;
    if (client_) client_->engineProgressDidChange(0.1);
    if (!stillCurrent(id)) return;
    scheduleFinish(id, after);
}

void ScriptedWebViewEngine::resolve(Load& load) {
    if (load.inlinePage) {
        load.page = load.inlinePage;
        return;
    }
    load.page = site_->pageFor(*load.request);
    if (load.page) return;
    const auto& url = load.request->URL();
    std::string s = url->absoluteString();
    if (s == "about:blank") {
        load.page = Page();
        return;
    }
    if (url->isFileURL()) {
        struct stat st;
        std::string path = url->path();
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (16 << 20)) {
            std::ifstream in(path, std::ios::binary);
            Page p;
            p.html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            p.title = titleOf(p.html);
            load.page = p;
            return;
        }
        Page p;
        p.error = loadError(ns::URLErrorFileDoesNotExist, "The requested URL was not found on this server.", s);
        load.page = p;
        return;
    }
    Page p;
    p.error = loadError(ns::URLErrorCannotFindHost, "A server with the specified hostname could not be found.", s);
    load.page = p;
}

void ScriptedWebViewEngine::scheduleFinish(std::uint64_t id, double after) {
    later(after, [id](ScriptedWebViewEngine& e) { e.finish(id); });
}

void ScriptedWebViewEngine::finish(std::uint64_t id) {
    if (!stillCurrent(id)) return;
    Load& load = *current_;
    Page page = load.page ? *load.page : Page();
    if (!page.redirectTo.empty() && !page.error) {
        auto url = ns::URL::URLWithString(page.redirectTo, load.request->URL());
        if (!url || ++load.redirects > 20) {
            current_.reset();
            fail(loadError(ns::URLErrorHTTPTooManyRedirects, "too many HTTP redirects", page.redirectTo));
            return;
        }
        auto next = mutableCopyOf(load.request);
        next->setURL(url);
        next->setMainDocumentURL(url);
        bool go = !client_ || client_->engineShouldStartLoad(next, WebViewNavigationType::Other);
        if (!stillCurrent(id)) return;
        if (!go) {
            current_.reset();
            fail(ns::Error(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange,
                           ns::Value::dict({{ns::LocalizedDescriptionKey, "Frame load interrupted"},
                                            {ns::URLErrorFailingURLStringErrorKey, url->absoluteString()}})));
            return;
        }
        current_->request = next;
        current_->inlinePage.reset();
        resolve(*current_);
        send(current_->request);
        scheduleFinish(id, current_->page ? current_->page->loadTime : 0);
        return;
    }
    if (page.error) {
        current_.reset();
        fail(*page.error);
        return;
    }
    // Committed: the history moves.
    Entry entry{load.request, page};
    switch (load.target) {
    case Target::Push:
        if (index_ + 1 < static_cast<int>(history_.size())) history_.resize(static_cast<std::size_t>(index_ + 1));
        history_.push_back(entry);
        index_ = static_cast<int>(history_.size()) - 1;
        break;
    case Target::Move:
        if (load.moveTo >= 0 && load.moveTo < static_cast<int>(history_.size())) {
            index_ = load.moveTo;
            history_[static_cast<std::size_t>(index_)] = entry;
        }
        break;
    case Target::Replace:
        if (index_ >= 0) {
            history_[static_cast<std::size_t>(index_)] = entry;
        } else {
            history_.push_back(entry);
            index_ = 0;
        }
        break;
    }
    scrollOffset_ = Point();
    if (client_) client_->engineDidCommitPage(page.contentSize);
    if (!stillCurrent(id)) return;
    auto mainURL = current_->request->URL();
    for (const auto& f : page.frames) {
        auto url = ns::URL::URLWithString(f, mainURL);
        if (!url) continue;
        auto req = ns::MutableURLRequest::requestWithURL(url);
        req->setMainDocumentURL(mainURL);
        bool go = !client_ || client_->engineShouldStartLoad(req, WebViewNavigationType::Other);
        if (!stillCurrent(id)) return;
        if (!go) continue;
        send(req);
        if (client_) client_->engineDidStartLoad();
        if (!stillCurrent(id)) return;
        if (client_) client_->engineDidFinishLoad();
        if (!stillCurrent(id)) return;
    }
    current_.reset();
    if (client_) client_->engineProgressDidChange(1);
    if (client_) client_->engineDidFinishLoad();
}

void ScriptedWebViewEngine::fail(const ns::Error& error) {
    if (client_) client_->engineProgressDidChange(1);
    if (client_) client_->engineDidFailLoad(error);
}

Size ScriptedWebViewEngine::contentSizeOf(const Page& page) const {
    return page.contentSize.width > 0 && page.contentSize.height > 0 ? page.contentSize : viewport_;
}

void ScriptedWebViewEngine::send(const ns::Ref<ns::URLRequest>& request) {
    auto sent = mutableCopyOf(request);
    if (!userAgent_.empty()) sent->setValue(userAgent_, "User-Agent");
    sent_.push_back(sent);
    site_->recordSent(sent);
}

void ScriptedWebViewEngine::loadRequest(const ns::Ref<ns::URLRequest>& request) {
    navigate(request, WebViewNavigationType::Other, Target::Push, -1);
}

void ScriptedWebViewEngine::loadHTMLString(const std::string& html, const ns::Ref<ns::URL>& baseURL) {
    auto url = baseURL ? baseURL : ns::URL::URLWithString("about:blank");
    Page p;
    p.html = html;
    p.title = titleOf(html);
    navigate(ns::URLRequest::requestWithURL(url), WebViewNavigationType::Other, Target::Push, -1, p);
}

void ScriptedWebViewEngine::loadData(const ns::Bytes& data, const std::string& MIMEType, const std::string&,
                                     const ns::Ref<ns::URL>& baseURL) {
    auto url = baseURL ? baseURL : ns::URL::URLWithString("about:blank");
    Page p;
    std::string mime = lower(MIMEType);
    if (mime.rfind("text/", 0) == 0 || mime.find("xml") != std::string::npos) {
        p.html.assign(data.begin(), data.end());
        if (mime == "text/html") p.title = titleOf(p.html);
    }
    navigate(ns::URLRequest::requestWithURL(url), WebViewNavigationType::Other, Target::Push, -1, p);
}

void ScriptedWebViewEngine::stopLoading() {
    ++stops_;
    pending_.reset();
    if (!current_) return;
    std::string url = current_->request->URL()->absoluteString();
    current_.reset();
    fail(loadError(ns::URLErrorCancelled, "cancelled", url));
}

void ScriptedWebViewEngine::reload() {
    if (index_ < 0) return;
    const auto& e = history_[static_cast<std::size_t>(index_)];
    bool post = e.request->HTTPMethod() == "POST";
    navigate(e.request, post ? WebViewNavigationType::FormResubmitted : WebViewNavigationType::Reload, Target::Replace,
             -1);
}

void ScriptedWebViewEngine::goBack() {
    if (!canGoBack()) return;
    int to = index_ - 1;
    navigate(history_[static_cast<std::size_t>(to)].request, WebViewNavigationType::BackForward, Target::Move, to);
}

void ScriptedWebViewEngine::goForward() {
    if (!canGoForward()) return;
    int to = index_ + 1;
    navigate(history_[static_cast<std::size_t>(to)].request, WebViewNavigationType::BackForward, Target::Move, to);
}

bool ScriptedWebViewEngine::canGoBack() const { return index_ > 0; }
bool ScriptedWebViewEngine::canGoForward() const { return index_ >= 0 && index_ + 1 < static_cast<int>(history_.size()); }

ns::Ref<ns::URLRequest> ScriptedWebViewEngine::request() const {
    if (current_) return current_->request;
    if (index_ >= 0) return history_[static_cast<std::size_t>(index_)].request;
    return nullptr;
}

const ScriptedWebViewEngine::Page* ScriptedWebViewEngine::currentPage() const {
    return index_ >= 0 ? &history_[static_cast<std::size_t>(index_)].page : nullptr;
}

std::string ScriptedWebViewEngine::currentURL() const {
    return index_ >= 0 ? history_[static_cast<std::size_t>(index_)].request->URL()->absoluteString() : "";
}

std::vector<std::string> ScriptedWebViewEngine::historyURLs() const {
    std::vector<std::string> out;
    for (const auto& e : history_) out.push_back(e.request->URL()->absoluteString());
    return out;
}

std::string ScriptedWebViewEngine::evaluateJavaScript(const std::string& script) {
    scripts_.push_back(script);
    const Page* page = currentPage();
    if (!page) return "";
    if (page->scriptHandler)
        if (auto r = page->scriptHandler(*this, script)) return *r;
    // The handler may have navigated; answer from the page shown now.
    page = currentPage();
    if (!page) return "";
    auto exact = page->scripts.find(script);
    if (exact != page->scripts.end()) return exact->second;
    for (const auto& [pattern, result] : page->scriptPatterns) {
        std::regex re(pattern, std::regex::ECMAScript);
        std::smatch m;
        if (std::regex_match(script, m, re)) return m.format(result);
    }
    if (site_->scriptHandler())
        if (auto r = site_->scriptHandler()(*this, script)) return *r;
    page = currentPage();
    if (!page) return "";
    std::string s = trim(script);
    while (!s.empty() && s.back() == ';') s = trim(s.substr(0, s.size() - 1));
    if (s == "document.title") return page->title;
    if (s == "document.URL" || s == "document.location.href" || s == "window.location.href" ||
        s == "location.href" || s == "self.location.href" || s == "document.documentURI")
        return currentURL();
    if (s == "document.documentElement.outerHTML") return page->html;
    if (s == "document.body.innerHTML") return bodyOf(page->html);
    if (s == "document.readyState") return current_ ? "loading" : "complete";
    if (s == "navigator.userAgent") return userAgent_;
    auto number = [](Float v) { return std::to_string(static_cast<long long>(std::lround(v))); };
    if (s == "window.innerWidth") return number(viewport_.width);
    if (s == "window.innerHeight") return number(viewport_.height);
    if (s == "window.pageXOffset" || s == "window.scrollX") return number(scrollOffset_.x);
    if (s == "window.pageYOffset" || s == "window.scrollY") return number(scrollOffset_.y);
    if (s == "document.body.scrollWidth" || s == "document.documentElement.scrollWidth")
        return number(contentSizeOf(*page).width);
    if (s == "document.body.scrollHeight" || s == "document.documentElement.scrollHeight")
        return number(contentSizeOf(*page).height);
    if (s == "document.links.length") return std::to_string(page->links.size());
    return "";
}

void ScriptedWebViewEngine::drawPage(GraphicsContext& ctx, const Rect& bounds) {
    ctx.saveGState();
    ctx.setFillColor(Color::whiteColor());
    ctx.fillRect(bounds);
    if (const Page* p = currentPage(); p && !p->title.empty()) {
        ctx.setFillColor(Color::blackColor());
        Rect box = bounds.insetBy(8, 8);
        TextLayout(p->title, Font::systemFontOfSize(14), box.size, LineBreakMode::TruncatingTail)
            .draw(ctx, box, TextAlignment::Left);
    }
    ctx.restoreGState();
}

void ScriptedWebViewEngine::clickLink(const std::string& url) {
    if (auto u = resolveURL(url)) navigate(ns::URLRequest::requestWithURL(u), WebViewNavigationType::LinkClicked, Target::Push, -1);
}

void ScriptedWebViewEngine::submitForm(const std::string& url, const std::string& method, const std::string& body) {
    auto u = resolveURL(url);
    if (!u) return;
    auto r = ns::MutableURLRequest::requestWithURL(u);
    r->setHTTPMethod(method);
    if (!body.empty()) {
        r->setHTTPBody(body);
        r->setValue("application/x-www-form-urlencoded", "Content-Type");
    }
    navigate(r, WebViewNavigationType::FormSubmitted, Target::Push, -1);
}

void ScriptedWebViewEngine::navigateByScript(const std::string& url) {
    if (auto u = resolveURL(url)) navigate(ns::URLRequest::requestWithURL(u), WebViewNavigationType::Other, Target::Push, -1);
}

void ScriptedWebViewEngine::changeContentSize(Size size) {
    if (index_ < 0) return;
    history_[static_cast<std::size_t>(index_)].page.contentSize = size;
    if (client_) client_->engineContentSizeDidChange(size);
}

} // namespace ui
