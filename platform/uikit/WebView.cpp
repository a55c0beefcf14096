#include "uikit/WebView.h"

#include "uikit/GraphicsContext.h"

namespace ui {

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

void WebView::loadRequest(const ns::Ref<ns::URLRequest>& request) { engine_->loadRequest(request); }

void WebView::loadHTMLString(const std::string& html, const ns::Ref<ns::URL>& baseURL) {
    engine_->loadHTMLString(html, baseURL);
}

void WebView::loadData(const ns::Bytes& data, const std::string& MIMEType, const std::string& textEncodingName,
                       const ns::Ref<ns::URL>& baseURL) {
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

ns::Ref<View> WebView::scrollView() {
    if (!scrollView_) {
        // Made on first use: a view cannot take subviews while it is being constructed.
        scrollView_ = ns::make<View>(bounds());
        scrollView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
        scrollView_->setOpaque(false);
        addSubview(scrollView_);
    }
    return scrollView_;
}

void WebView::drawRect(const Rect&) {
    if (auto ctx = currentContext()) engine_->drawPage(*ctx, bounds());
}

void WebView::layoutSubviews() {
    View::layoutSubviews();
    engine_->setViewportSize(bounds().size);
    if (scrollView_) scrollView_->setFrame(bounds());
}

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

} // namespace ui
