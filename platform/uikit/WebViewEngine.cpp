#include "uikit/WebViewEngine.h"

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
    if (holder->factory)
        if (auto e = holder->factory()) return e;
    return ns::make<ScriptedWebViewEngine>();
}

void WebViewEngine::drawPage(GraphicsContext& ctx, const Rect& bounds) {
    ctx.saveGState();
    ctx.setFillColor(Color::whiteColor());
    ctx.fillRect(bounds);
    ctx.restoreGState();
}

} // namespace ui
