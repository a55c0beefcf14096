#include "browser/FaviconDownloader.h"

#include "bookmarks/Bookmark.h"
#include "foundation/Dispatch.h"
#include "foundation/Thread.h"
#include "foundation/URLConnection.h"
#include "foundation/URLResponse.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Screen.h"

namespace {

// The link of rel kind whose "sizes" is largest (the first on ties), made absolute.
std::string linkScript(const std::string& rel) {
    return "(function(){function faviconDownloader_faviconURLString(){"
           "if(!document.domain)return '';"
           "var best=null,size=0,links=document.getElementsByTagName('link');"
           "for(var i=0;i<links.length;i++){var r=(links[i].getAttribute('rel')||'').toLowerCase();"
           "if(" + rel + "){var s=parseInt(links[i].getAttribute('sizes')||'0')||0;"
           "if(best===null||s>size){best=links[i];size=s;}}}"
           "if(best===null)return '';var a=document.createElement('a');a.href=best.getAttribute('href')||'';return a.href;}"
           "return faviconDownloader_faviconURLString();})()";
}

std::string defaultScript(const std::string& function, const std::string& path) {
    return "(function(){function " + function + "(){if(!document.domain)return '';"
           "var a=document.createElement('a');a.href='" + path + "';return a.href;}return " + function + "();})()";
}

std::string firstIconScript() {
    return "(function(){function faviconDownloader_faviconURLString(){"
           "if(!document.domain)return '';var links=document.getElementsByTagName('link');"
           "for(var i=0;i<links.length;i++){var r=(links[i].getAttribute('rel')||'').toLowerCase();"
           "if(r=='icon'||r=='shortcut icon'){var a=document.createElement('a');a.href=links[i].getAttribute('href')||'';return a.href;}}"
           "return '';}return faviconDownloader_faviconURLString();})()";
}

bool isWebScheme(const ns::Ref<ns::URL>& url) {
    if (!url) return false;
    std::string s = url->scheme();
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s == "http" || s == "https";
}

} // namespace

void FaviconDownloader::install() {
    Bookmark::setFaviconFetcher([](const ns::Ref<ns::URL>& url, Bookmark::FaviconCompletion done) {
        // The page loads in a web view, which lives on the main thread.
        ns::dispatch::async(ns::dispatch::mainQueue(), [url, done] { faviconImageWithUrl(url, done); });
    });
}

FaviconDownloader::FaviconDownloader(const ui::Rect& frame) : ui::WebView(frame) {}

void FaviconDownloader::faviconImageWithUrl(const ns::Ref<ns::URL>& url, Completion completion) {
    auto finder = ns::make<FaviconDownloader>();
    finder->setDelegate(ns::Weak<ui::WebViewDelegate>(std::static_pointer_cast<ui::WebViewDelegate>(finder)));
    finder->setCompletion(std::move(completion));
    finder->setUrl(url);
    finder->keepAlive_ = finder;
    // Only web pages are asked for their icons.
    if (!isWebScheme(url)) {
        finder->didFailLoadWithError(*finder, ns::Error("NSURLErrorDomain", -1002));
        return;
    }
    finder->loadRequest(ns::URLRequest::requestWithURL(url));
}

void FaviconDownloader::webViewDidFinishLoad(ui::WebView&) {
    if (!keepAlive_) return;
    setDelegate(ns::Weak<ui::WebViewDelegate>());
    stopLoading();
    std::vector<std::string> candidates{applePrecomposedFaviconURLString(), appleFaviconURLString(),
                                        defaultApplePrecomposedFaviconURLString(), defaultAppleFaviconURLString(),
                                        faviconURLString(), defaultFaviconURLString()};
    auto self = keepAlive_;
    keepAlive_.reset();
    ns::Thread::detachNewThreadWithBlock([self, candidates] { self->loadFaviconInBackground(candidates); });
}

void FaviconDownloader::didFailLoadWithError(ui::WebView&, const ns::Error&) {
    if (!keepAlive_) return;
    auto self = keepAlive_;
    setDelegate(ns::Weak<ui::WebViewDelegate>());
    stopLoading();
    keepAlive_.reset();
    finish(nullptr, false);
}

void FaviconDownloader::finish(ns::Ref<ui::Image> image, bool precomposed) {
    auto c = std::move(completion_);
    completion_ = nullptr;
    if (c) c(std::move(image), precomposed);
}

void FaviconDownloader::loadFaviconInBackground(const std::vector<std::string>& candidates) {
    for (const auto& candidate : candidates) {
        if (candidate.empty()) continue;
        auto url = ns::URL::URLWithString(candidate);
        // A page may name any address; only web addresses are fetched.
        if (!isWebScheme(url)) continue;
        ns::Ref<ns::URLResponse> response;
        ns::Error error;
        auto body = ns::URLConnection::sendSynchronousRequest(ns::URLRequest::requestWithURL(url), &response, &error);
        if (!body || body->empty() || body->size() > kMaxIconBytes) continue;
        auto image = ui::Image::imageWithData(*body);
        if (!image) continue;
        const ui::Size size = image->size();
        if (size.width >= kLargeIconSide && size.height >= kLargeIconSide) {
            finish(image, true);
        } else {
            finish(colorImage(image), false);
        }
        return;
    }
    finish(nullptr, false);
}

ns::Ref<ui::Color> FaviconDownloader::averageImageColor(const ns::Ref<ui::Image>& image) {
    const ui::Size size = image ? image->size() : ui::Size();
    const int w = int(size.width), h = int(size.height);
    auto ctx = w > 0 && h > 0 ? ui::GraphicsContext::bitmapContext(w, h, true) : nullptr;
    if (!ctx) return ui::Color::whiteColor();
    ctx->setRGBFillColor(1, 1, 1, 1);
    ctx->fillRect(ui::Rect(0, 0, w, h));
    image->drawIn(*ctx, ui::Rect(0, 0, w, h));
    auto bitmap = ctx->makeUIImage()->uprightBitmap();
    double r = 0, g = 0, b = 0;
    std::int64_t count = 0;
    for (int y = 0; bitmap && y < bitmap->height(); ++y) {
        for (int x = 0; x < bitmap->width(); ++x) {
            auto p = bitmap->pixel(x, y);
            if (p.r == 255 && p.g == 255 && p.b == 255) continue;
            r += p.r, g += p.g, b += p.b;
            ++count;
        }
    }
    // All white (or transparent): the icon's colour is white.
    if (count == 0) return ui::Color::whiteColor();
    return ui::Color::colorWithRed(ui::Float(r / 255 / double(count)), ui::Float(g / 255 / double(count)),
                                   ui::Float(b / 255 / double(count)), 1);
}

ns::Ref<ui::Image> FaviconDownloader::colorImage(const ns::Ref<ui::Image>& image) {
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 1, 1));
    view->setBackgroundColor(averageImageColor(image));
    return imageWithView(view);
}

ns::Ref<ui::Image> FaviconDownloader::imageWithView(const ns::Ref<ui::View>& view) {
    if (!view) return nullptr;
    auto ctx = ui::GraphicsContext::imageContext(view->bounds().size, false, ui::Screen::mainScreen()->scale());
    if (!ctx) return nullptr;
    view->renderInContext(*ctx);
    return ctx->makeUIImage();
}

std::string FaviconDownloader::applePrecomposedFaviconURLString() {
    return stringByEvaluatingJavaScriptFromString(linkScript("r=='apple-touch-icon-precomposed'"));
}
std::string FaviconDownloader::appleFaviconURLString() {
    return stringByEvaluatingJavaScriptFromString(linkScript("r=='apple-touch-icon'"));
}
std::string FaviconDownloader::defaultApplePrecomposedFaviconURLString() {
    return stringByEvaluatingJavaScriptFromString(
        defaultScript("faviconDownloader_defaultApplePrecomposedFaviconURLString", "/apple-touch-icon-precomposed.png"));
}
std::string FaviconDownloader::defaultAppleFaviconURLString() {
    return stringByEvaluatingJavaScriptFromString(
        defaultScript("faviconDownloader_defaultAppleFaviconURLString", "/apple-touch-icon.png"));
}
std::string FaviconDownloader::faviconURLString() { return stringByEvaluatingJavaScriptFromString(firstIconScript()); }
std::string FaviconDownloader::defaultFaviconURLString() {
    return stringByEvaluatingJavaScriptFromString(defaultScript("faviconDownloader_defaultFaviconURLString", "/favicon.ico"));
}
