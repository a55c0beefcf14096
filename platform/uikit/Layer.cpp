#include "uikit/Layer.h"

#include <algorithm>
#include <cmath>

#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/View.h"

namespace ui {

void Layer::addAnimation(const ns::Ref<ns::Object>& animation, const std::string& key) {
    if (!key.empty()) removeAnimationForKey(key);
    animations_.emplace_back(key, animation);
}

ns::Ref<ns::Object> Layer::animationForKey(const std::string& key) const {
    for (const auto& [k, a] : animations_)
        if (k == key) return a;
    return nullptr;
}

void Layer::removeAnimationForKey(const std::string& key) {
    std::erase_if(animations_, [&](const auto& e) { return e.first == key; });
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, a] : animations_)
        if (!k.empty()) keys.push_back(k);
    return keys;
}

Rect Layer::frame() const { return view_ ? view_->frame() : frame_; }

void Layer::setFrame(const Rect& frame) {
    if (view_) view_->setFrame(frame);
    else frame_ = frame;
}

void Layer::drawInContext(GraphicsContext& ctx) {
    if (auto picture = ns::cast<Image>(contents_)) picture->drawIn(ctx, Rect(Point(), frame().size));
}

void Layer::clipToMask(GraphicsContext& ctx) const {
    if (!mask_) return;
    Rect r = mask_->frame();
    // As fine as the pixels it lands on.
    AffineTransform t = ctx.getCTM();
    Float scale = std::max({std::hypot(t.a, t.b), std::hypot(t.c, t.d), Float(1)});
    auto m = r.size.width > 0 && r.size.height > 0 ? GraphicsContext::imageContext(r.size, false, scale) : nullptr;
    if (!m) {
        // An empty mask lets nothing through.
        ctx.clipToRect(Rect());
        return;
    }
    mask_->drawInContext(*m);
    // The context's masks are placed bottom row first; this space runs top down.
    Float flip = r.minY() + r.maxY();
    ctx.translateCTM(0, flip);
    ctx.scaleCTM(1, -1);
    ctx.clipToMask(r, m->makeImage());
    ctx.scaleCTM(1, -1);
    ctx.translateCTM(0, -flip);
}

} // namespace ui
