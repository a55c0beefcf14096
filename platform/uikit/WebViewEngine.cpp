/*
 * Supplies the fallbacks an engine inherits when it does not override them, and picks the engine
 * for a view made without one. The factory is held in a process-wide singleton, so setting it
 * affects later makeDefault calls, not engines already made.
 */
#include "uikit/WebViewEngine.h"

#include <algorithm>
#include <cctype>

#include "foundation/Singletons.h"
#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"
#include "uikit/ScriptedWebViewEngine.h"

namespace ui {

namespace {
struct DefaultFactory {
    WebViewEngine::Factory factory;
};
} // namespace

void WebViewEngine::setDefaultFactory(Factory factory) {
    ns::Singleton<DefaultFactory>::get()->factory = std::move(factory);
}

ns::Ref<WebViewEngine> WebViewEngine::makeDefault() {
    auto holder = ns::Singleton<DefaultFactory>::get();
    // An unset factory and one that returns null both fall through to the scripted engine, so the
    // result is not null.
    if (holder->factory)
        if (auto e = holder->factory()) return e;
    return ns::make<ScriptedWebViewEngine>();
}

bool WebViewEngine::canShowMIMEType(const std::string& MIMEType) const {
    std::string t = MIMEType.substr(0, MIMEType.find(';'));
    // "Text/HTML; charset=utf-8" is cut at the semicolon, then stripped and lowercased to
    // "text/html".
    t.erase(std::remove_if(t.begin(), t.end(), [](unsigned char c) { return std::isspace(c); }), t.end());
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A bare "text/" has size 5, so it fails here and, not being listed below, is refused.
    if (t.rfind("text/", 0) == 0 && t.size() > 5) return true;
    static const char* const shown[] = {"application/xhtml+xml", "application/xml", "application/javascript",
                                        "application/x-javascript", "application/json", "application/pdf",
                                        "image/png", "image/jpeg", "image/jpg", "image/pjpeg", "image/gif",
                                        "image/bmp", "image/x-icon", "image/vnd.microsoft.icon", "image/svg+xml",
                                        "image/tiff", "image/webp"};
    return std::find(std::begin(shown), std::end(shown), t) != std::end(shown);
}

std::string WebViewEngine::pageTitle() { return evaluateJavaScript("document.title"); }

void WebViewEngine::drawPage(GraphicsContext& ctx, const Rect& bounds) {
    // Saving the state keeps the white fill colour out of the caller's later drawing.
    ctx.saveGState();
    ctx.setFillColor(Color::whiteColor());
    ctx.fillRect(bounds);
    ctx.restoreGState();
}

} // namespace ui
