#include "uikit/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/SystemLook.h"

namespace ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles) : Control(Rect()) {
    for (auto& t : titles) segments_.push_back({t, nullptr, 0, true});
    Size s = sizeThatFits({});
    setFrame(Rect(0, 0, s.width, s.height));
    setOpaque(false);
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, int index, bool) {
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, Segment{title, nullptr, 0, true});
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithImage(const ns::Ref<Image>& image, int index, bool) {
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, Segment{"", image, 0, true});
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndex(int index, bool) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    if (selected_ == index) selected_ = SegmentedControlNoSegment;
    else if (selected_ > index) --selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = SegmentedControlNoSegment;
}

void SegmentedControl::setTitle(const std::string& title, int s) {
    if (s >= 0 && s < numberOfSegments()) segments_[std::size_t(s)].title = title;
}
std::string SegmentedControl::titleForSegmentAtIndex(int s) const {
    return s >= 0 && s < numberOfSegments() ? segments_[std::size_t(s)].title : "";
}
void SegmentedControl::setImage(const ns::Ref<Image>& image, int s) {
    if (s >= 0 && s < numberOfSegments()) segments_[std::size_t(s)].image = image;
}
ns::Ref<Image> SegmentedControl::imageForSegmentAtIndex(int s) const {
    return s >= 0 && s < numberOfSegments() ? segments_[std::size_t(s)].image : nullptr;
}
void SegmentedControl::setWidth(Float w, int s) {
    if (s >= 0 && s < numberOfSegments()) segments_[std::size_t(s)].width = w;
}
Float SegmentedControl::widthForSegmentAtIndex(int s) const {
    return s >= 0 && s < numberOfSegments() ? segments_[std::size_t(s)].width : 0;
}
void SegmentedControl::setEnabled(bool enabled, int s) {
    if (s >= 0 && s < numberOfSegments()) segments_[std::size_t(s)].enabled = enabled;
}
bool SegmentedControl::isEnabledForSegmentAtIndex(int s) const {
    return s >= 0 && s < numberOfSegments() && segments_[std::size_t(s)].enabled;
}

void SegmentedControl::setSelectedSegmentIndex(int i) {
    selected_ = (i >= 0 && i < numberOfSegments()) ? i : SegmentedControlNoSegment;
    setNeedsDisplay();
}

Rect SegmentedControl::rectForSegment(int s) const {
    Rect b = bounds();
    int n = numberOfSegments();
    if (s < 0 || s >= n) return Rect();
    // Fixed widths first; the others share what is left.
    Float fixed = 0;
    int flexible = 0;
    for (auto& seg : segments_) {
        if (seg.width > 0) fixed += seg.width;
        else ++flexible;
    }
    Float flex = flexible ? std::max<Float>(0, (b.size.width - fixed) / flexible) : 0;
    Float x = b.minX();
    for (int i = 0; i < n; ++i) {
        Float w = segments_[std::size_t(i)].width > 0 ? segments_[std::size_t(i)].width : flex;
        if (i == s) return Rect(std::floor(x), b.minY(), std::floor(w), b.size.height);
        x += w;
    }
    return Rect();
}

void SegmentedControl::tapSegment(int s) {
    if (!isEnabled() || !isEnabledForSegmentAtIndex(s)) return;
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    bool changed = s != selected_ || momentary_;
    selected_ = s;
    if (changed) sendActionsForControlEvents(ControlEventValueChanged);
    if (momentary_) selected_ = SegmentedControlNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::touchesEnded(const TouchSet& touches, Event* event) {
    Control::touchesEnded(touches, event);
    if (touches.empty()) return;
    Point p = touches.front()->locationInView(this);
    for (int i = 0; i < numberOfSegments(); ++i)
        if (rectForSegment(i).contains(p)) {
            tapSegment(i);
            return;
        }
}

Size SegmentedControl::sizeThatFits(Size) const {
    auto f = Font::boldSystemFontOfSize(13);
    Float w = 0;
    for (auto& s : segments_) {
        Float sw = s.width > 0 ? s.width : std::max<Float>(sizeWithFont(s.title, f).width + 20, s.image ? s.image->size().width + 20 : 0);
        w = std::max(w, sw);
    }
    return {w * Float(segments_.size()), 29};
}

void SegmentedControl::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx || segments_.empty()) return;
    bool flat = SystemLook::isFlat();
    bool bar = style_ == SegmentedControlStyle::Bar;
    Rect b = bounds().insetBy(0.5, 0.5);
    Float radius = flat ? 4 : (bar ? 4 : std::min<Float>(7, b.size.height / 4 + 1));
    auto tint = SystemLook::tintOf(*this);
    auto f = flat ? Font::systemFontOfSize(13) : Font::boldSystemFontOfSize(bar ? 12 : 13);
    int n = numberOfSegments();
    auto outline = [&] {
        ctx->beginPath();
        ctx->addRoundedRect(b, radius);
    };
    // Grounds: the whole control, then the chosen segment over it.
    ctx->saveGState();
    outline();
    ctx->clip();
    if (flat) {
        if (selected_ >= 0) {
            ctx->setFillColor(tint);
            ctx->fillRect(rectForSegment(selected_));
        }
    } else {
        ns::Ref<Color> ground = bar ? tint : Color::colorWithWhite(0.93, 1);
        SystemLook::fillGlossy(*ctx, b, 0, *ground);
        if (selected_ >= 0) {
            ns::Ref<Color> chosen = bar ? SystemLook::shaded(*tint, 0.72) : Color::colorWithRed(0.16, 0.45, 0.9, 1);
            SystemLook::fillGlossy(*ctx, rectForSegment(selected_), 0, *chosen);
        }
    }
    ctx->restoreGState();
    // Dividers and the rim.
    ns::Ref<Color> rim = flat ? tint : (bar ? SystemLook::shaded(*tint, 0.55) : Color::colorWithWhite(0.5, 1));
    ctx->setFillColor(rim);
    for (int i = 1; i < n; ++i) {
        Rect r = rectForSegment(i);
        ctx->fillRect(Rect(r.minX(), b.minY(), 1, b.size.height));
    }
    ctx->setStrokeColor(rim);
    ctx->setLineWidth(1);
    outline();
    ctx->strokePath();
    for (int i = 0; i < n; ++i) {
        Rect r = rectForSegment(i);
        bool sel = i == selected_;
        auto& s = segments_[std::size_t(i)];
        bool enabled = isEnabled() && s.enabled;
        ns::Ref<Color> ink = flat ? (sel ? Color::whiteColor() : tint)
                                  : (sel || bar ? Color::whiteColor() : Color::colorWithWhite(0.3, 1));
        if (!enabled) ink = ink->colorWithAlphaComponent(0.35);
        if (s.image) {
            Size is = s.image->size();
            Rect ir(std::round(r.midX() - is.width / 2), std::round(r.midY() - is.height / 2), is.width, is.height);
            if (flat) SystemLook::drawTemplateImage(*ctx, s.image, ir, *ink);
            else s.image->drawInRect(ir);
        } else {
            Float h = std::ceil(f->lineHeight());
            Rect tr(r.minX() + 4, std::round(r.midY() - h / 2), r.size.width - 8, h);
            if (!flat) {
                // The older look's letters stand out of the glass by a shadow line.
                ((sel || bar) ? Color::colorWithWhite(0, 0.35) : Color::colorWithWhite(1, 0.8))->setFill();
                drawInRect(s.title, tr.offsetBy(0, (sel || bar) ? -1 : 1), f, LineBreakMode::TruncatingTail,
                           TextAlignment::Center);
            }
            ink->setFill();
            drawInRect(s.title, tr, f, LineBreakMode::TruncatingTail, TextAlignment::Center);
        }
    }
}

} // namespace ui
