#include "uikit/WebView.h"

#include <algorithm>
#include <cmath>

#include "foundation/Dispatch.h"
#include "foundation/Notification.h"
#include "uikit/GraphicsContext.h"
#include "uikit/PDFRenderer.h"

namespace ui {

namespace {

constexpr Float kMaximumPageZoom = 5;

// Draws the page through the engine, and hands the finger to the page: a touch
// that stays in place is the page's click where it ends; one that moves is the
// scroll view's drag, and one a gesture recognizer took (the long press on a
// link) is cancelled and never reaches the page. Holds the engine weakly, as it
// may outlive the web view.
class WebDocumentView : public View {
public:
    WebDocumentView(const Rect& frame, const ns::Ref<WebViewEngine>& engine) : View(frame), engine_(engine) {
        setOpaque(false);
    }
    void drawRect(const Rect&) override {
        auto engine = engine_.lock();
        auto ctx = currentContext();
        if (engine && ctx) engine->drawDocument(*ctx, bounds());
    }
    void touchesBegan(const TouchSet& touches, Event*) override {
        if (touches.empty()) return;
        start_ = touches.front()->locationInView(this);
        tracking_ = true;
    }
    void touchesMoved(const TouchSet& touches, Event*) override {
        if (!tracking_ || touches.empty()) return;
        Point p = touches.front()->locationInView(this);
        Float zoom = std::max<Float>(transform().a, 0.01);
        // Measured on the screen: a finger that wanders is a drag, whatever the zoom.
        if (std::hypot(p.x - start_.x, p.y - start_.y) * zoom > kTapSlop) tracking_ = false;
    }
    void touchesEnded(const TouchSet& touches, Event*) override {
        if (!tracking_ || touches.empty()) return;
        tracking_ = false;
        auto engine = engine_.lock();
        if (!engine) return;
        Point p = touches.front()->locationInView(this);
        Point o = engine->scrollOffset();
        engine->clickAt({p.x - o.x, p.y - o.y}, std::max(1, touches.front()->tapCount()));
    }
    void touchesCancelled(const TouchSet&, Event*) override { tracking_ = false; }

private:
    static constexpr Float kTapSlop = 10;
    ns::Weak<WebViewEngine> engine_;
    Point start_;
    bool tracking_ = false;
};

} // namespace

WebView::WebView(const Rect& frame, ns::Ref<WebViewEngine> engine)
    : View(frame), engine_(engine ? std::move(engine) : WebViewEngine::makeDefault()) {
    engine_->setClient(this);
    engine_->setViewportSize(frame.size);
}

WebView::~WebView() {
    // No calls come back into a view that is going.
    engine_->setClient(nullptr);
    engine_->stopLoading();
}

// --- loading ---

void WebView::loadRequest(const ns::Ref<ns::URLRequest>& request) {
    ensureSubviews();
    // The headless browser shows no PDF: its pages come drawn by poppler, under the file's own address.
    if (PDFRenderer::isPDFRequest(request)) {
        ns::Error error;
        if (auto html = PDFRenderer::htmlForFile(request->URL()->path(), &error))
            return engine_->loadHTMLString(*html, request->URL());
        auto weak = ns::Weak<WebView>(self<WebView>());
        ns::dispatch::async(ns::dispatch::mainQueue(), [weak, error] {
            if (auto w = weak.lock()) w->engineDidFailLoad(error);
        });
        return;
    }
    engine_->loadRequest(request);
}

void WebView::loadHTMLString(const std::string& html, const ns::Ref<ns::URL>& baseURL) {
    ensureSubviews();
    engine_->loadHTMLString(html, baseURL);
}

void WebView::loadData(const ns::Bytes& data, const std::string& MIMEType, const std::string& textEncodingName,
                       const ns::Ref<ns::URL>& baseURL) {
    ensureSubviews();
    engine_->loadData(data, MIMEType, textEncodingName, baseURL);
}

void WebView::stopLoading() { engine_->stopLoading(); }
void WebView::reload() { engine_->reload(); }
void WebView::goBack() { engine_->goBack(); }
void WebView::goForward() { engine_->goForward(); }
bool WebView::canGoBack() const { return engine_->canGoBack(); }
bool WebView::canGoForward() const { return engine_->canGoForward(); }
bool WebView::isLoading() const { return engine_->isLoading(); }
ns::Ref<ns::URLRequest> WebView::request() const { return engine_->request(); }

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    return engine_->evaluateJavaScript(script);
}

// --- views ---

void WebView::ensureSubviews() {
    if (scrollView_) return;
    // Made on first use: a view cannot take subviews while it is being constructed.
    Rect b = pageArea();
    scrollView_ = ns::make<ScrollView>(b);
    scrollView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    scrollView_->setOpaque(false);
    Size page = effectivePageSize();
    documentView_ = ns::make<WebDocumentView>(Rect(Point(), page), engine_);
    scrollView_->addSubview(documentView_);
    scrollView_->setContentSize(page);
    insertSubviewAtIndex(scrollView_, 0);
    scrollView_->setDelegate(std::static_pointer_cast<WebView>(shared_from_this()));
    updateZoomLimits(true);
}

ns::Ref<ScrollView> WebView::scrollView() {
    ensureSubviews();
    return scrollView_;
}

ns::Ref<View> WebView::documentView() {
    ensureSubviews();
    return documentView_;
}

void WebView::setScalesPageToFit(bool on) {
    engine_->setScalesPageToFit(on);
    if (scrollView_) updateZoomLimits(true);
}

Size WebView::effectivePageSize() const {
    return pageSize_.width > 0 && pageSize_.height > 0 ? pageSize_ : pageArea().size;
}

void WebView::updateZoomLimits(bool resetZoom) {
    Float viewWidth = pageArea().size.width;
    Float pageWidth = effectivePageSize().width;
    Float fit = 1;
    if (scalesPageToFit() && pageWidth > viewWidth && viewWidth > 0) fit = viewWidth / pageWidth;
    scrollView_->setMinimumZoomScale(fit);
    scrollView_->setMaximumZoomScale(scalesPageToFit() ? std::max<Float>(kMaximumPageZoom, fit) : fit);
    if (resetZoom || scrollView_->zoomScale() < fit) scrollView_->setZoomScale(fit);
    else scrollView_->setZoomScale(std::clamp(scrollView_->zoomScale(), fit, scrollView_->maximumZoomScale()));
}

void WebView::tellScrollOffset() {
    Float zoom = scrollView_->zoomScale() > 0 ? scrollView_->zoomScale() : 1;
    // The document may lie below other content of the scroll view (a bar that
    // scrolls away with it): the page's offset is the part of it scrolled past.
    Point o = scrollView_->contentOffset(), at = documentView_->frame().origin;
    engine_->setScrollOffset({std::max<Float>(0, (o.x - at.x) / zoom), std::max<Float>(0, (o.y - at.y) / zoom)});
}

Point WebView::pagePointAtPoint(Point inView) {
    ensureSubviews();
    Point p = convertPointToView(inView, documentView_.get());
    Point o = engine_->scrollOffset();
    return {p.x - o.x, p.y - o.y};
}

void WebView::clampScrollOffset() {
    Point o = scrollView_->contentOffset();
    Point lo = scrollView_->minimumContentOffset(), hi = scrollView_->maximumContentOffset();
    Point want{std::clamp(o.x, lo.x, std::max(lo.x, hi.x)), std::clamp(o.y, lo.y, std::max(lo.y, hi.y))};
    if (!(want == o)) scrollView_->setContentOffset(want);
}

void WebView::pageAreaDidChange() {
    if (!scrollView_) {
        engine_->setViewportSize(pageArea().size);
        return;
    }
    Rect area = pageArea();
    if (!(scrollView_->frame() == area)) scrollView_->setFrame(area);
    engine_->setViewportSize(area.size);
    if (pageSize_.width <= 0 || pageSize_.height <= 0) applyPageSize();
    else clampScrollOffset();
    tellScrollOffset();
}

void WebView::drawRect(const Rect&) {
    // Before the subviews exist the page is drawn here; after, the document view draws it.
    if (scrollView_) return;
    if (auto ctx = currentContext()) engine_->drawPage(*ctx, bounds());
}

void WebView::layoutSubviews() {
    View::layoutSubviews();
    // The page is laid out for the part of the view it is seen in.
    engine_->setViewportSize(pageArea().size);
    if (!scrollView_) return;
    scrollView_->setFrame(pageArea());
    // A document that fills the viewport follows the view (rotation).
    if (pageSize_.width <= 0 || pageSize_.height <= 0) applyPageSize();
}

void WebView::applyPageSize() {
    Size page = effectivePageSize();
    Float zoom = scrollView_->zoomScale() > 0 ? scrollView_->zoomScale() : 1;
    AffineTransform t = documentView_->transform();
    documentView_->setTransform(AffineTransform());
    documentView_->setFrame(Rect(Point(), page));
    documentView_->setTransform(t);
    // Keeps the zoomed view's origin at the content's.
    Rect f = documentView_->frame();
    documentView_->setCenter({f.size.width / 2, f.size.height / 2});
    scrollView_->setContentSize({page.width * zoom, page.height * zoom});
    updateZoomLimits(false);
    clampScrollOffset();
    documentView_->setNeedsDisplay();
}

void WebView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    engine_->setViewportSize(pageArea().size);
}

void WebView::didMoveToSuperview() {
    View::didMoveToSuperview();
    if (superviewPtr()) ensureSubviews();
}

// --- scroll view delegate ---

void WebView::scrollViewDidScroll(ScrollView& s) {
    if (&s == scrollView_.get()) tellScrollOffset();
}

void WebView::scrollViewDidZoom(ScrollView& s) {
    if (&s == scrollView_.get()) tellScrollOffset();
}

ns::Ref<View> WebView::viewForZoomingInScrollView(ScrollView& s) {
    return &s == scrollView_.get() ? documentView_ : nullptr;
}

// --- engine client ---

bool WebView::engineShouldStartLoad(const ns::Ref<ns::URLRequest>& request, WebViewNavigationType type) {
    auto keep = self<WebView>();
    auto d = delegate_.lock();
    return d ? d->shouldStartLoadWithRequest(*this, request, type) : true;
}

void WebView::engineDidStartLoad() {
    auto keep = self<WebView>();
    if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
}

void WebView::engineDidFinishLoad() {
    auto keep = self<WebView>();
    if (auto d = delegate_.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::engineDidFailLoad(const ns::Error& error) {
    auto keep = self<WebView>();
    if (auto d = delegate_.lock()) d->didFailLoadWithError(*this, error);
}

void WebView::engineContentSizeDidChange(Size contentSize) {
    auto keep = self<WebView>();
    pageSize_ = contentSize;
    ensureSubviews();
    applyPageSize();
    tellScrollOffset();
}

void WebView::engineDidCommitPage(Size contentSize) {
    auto keep = self<WebView>();
    pageSize_ = contentSize;
    Size page = effectivePageSize();
    ensureSubviews();
    // A new document starts unzoomed at the top.
    documentView_->setTransform(AffineTransform());
    documentView_->setFrame(Rect(Point(), page));
    scrollView_->setMinimumZoomScale(1);
    scrollView_->setMaximumZoomScale(1);
    scrollView_->setZoomScale(1);
    scrollView_->setContentSize(page);
    updateZoomLimits(true);
    scrollView_->setContentOffset(scrollView_->minimumContentOffset());
    tellScrollOffset();
    documentView_->setNeedsDisplay();
    pageDidCommit();
}

bool WebView::engineShouldLoadResource(const ns::Ref<ns::URLRequest>& request, const std::string& resourceType) {
    auto keep = self<WebView>();
    auto d = delegate_.lock();
    return d ? d->shouldLoadResource(*this, request, resourceType) : true;
}

bool WebView::engineDidReceiveAuthenticationChallenge(const WebAuthenticationChallenge& challenge,
                                                      WebAuthenticationAnswer answer) {
    auto keep = self<WebView>();
    auto d = delegate_.lock();
    return d && d->didReceiveAuthenticationChallenge(*this, challenge, std::move(answer));
}

void WebView::engineDidReceiveScriptMessage(const std::string& message) {
    auto keep = self<WebView>();
    if (auto d = delegate_.lock()) d->didReceiveScriptMessage(*this, message);
}

bool WebView::engineRunFileChooser(bool allowsMultiple, WebFileChooserAnswer answer) {
    auto keep = self<WebView>();
    auto d = delegate_.lock();
    return d && d->runFileChooser(*this, allowsMultiple, std::move(answer));
}

void WebView::enginePageDidDraw() {
    if (documentView_) documentView_->setNeedsDisplay();
    else setNeedsDisplay();
}

void WebView::enginePageDidScroll(Point offset) {
    if (!scrollView_ || scrollView_->isDragging() || scrollView_->isDecelerating()) return;
    Float zoom = scrollView_->zoomScale() > 0 ? scrollView_->zoomScale() : 1;
    Point lo = scrollView_->minimumContentOffset(), hi = scrollView_->maximumContentOffset();
    Point want{std::clamp(offset.x * zoom, lo.x, hi.x), std::clamp(offset.y * zoom, lo.y, hi.y)};
    if (std::abs(want.x - scrollView_->contentOffset().x) < 1 && std::abs(want.y - scrollView_->contentOffset().y) < 1)
        return;
    scrollView_->setContentOffset(want);
}

void WebView::enginePageFieldFocusDidChange(bool focused) {
    auto keep = self<WebView>();
    if (focused && !isFirstResponder()) becomeFirstResponder();
    else if (!focused && isFirstResponder()) resignFirstResponder();
}

void WebView::enginePageRespondingDidChange(bool responding) {
    auto keep = self<WebView>();
    if (auto d = delegate_.lock()) d->webViewRespondingDidChange(*this, responding);
}

bool WebView::canBecomeFirstResponder() const { return engine_->pageFieldHasFocus(); }

void WebView::insertPageText(const std::string& text) { engine_->insertText(text); }

void WebView::pressPageKey(WebPageKey key) { engine_->pressKey(key); }

void WebView::engineProgressDidChange(double progress) {
    auto keep = self<WebView>();
    progress_ = std::clamp(progress, 0.0, 1.0);
    ns::NotificationCenter::defaultCenter().post(WebProgressEstimateChangedNotification, ns::Value(keep),
                                                 ns::Value::dict({{WebProgressEstimatedProgressKey, progress_}}));
}

} // namespace ui
