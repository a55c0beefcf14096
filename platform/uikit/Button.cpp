#include "uikit/Button.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/SystemLook.h"

namespace ui {

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
    bool ios7 = Device::currentDevice()->systemVersionNumber() >= 7.0;
    titleLabel_ = ns::make<Label>();
    titleLabel_->setFont(type == ButtonType::RoundedRect && !ios7 ? Font::boldSystemFontOfSize(15)
                                                                  : Font::systemFontOfSize(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setLineBreakMode(LineBreakMode::TruncatingMiddle);
    titleLabel_->setHidden(true);
    imageView_ = ns::make<ImageView>();
    imageView_->setHidden(true);
    addSubview(imageView_);
    addSubview(titleLabel_);
    if (type == ButtonType::Custom) {
        titleColors_[ControlStateNormal] = Color::whiteColor();
    } else if (ios7) {
        titleColors_[ControlStateNormal] = Color::colorWithRed(0, 122.0 / 255, 1, 1);
        titleColors_[ControlStateHighlighted] = Color::colorWithRed(0, 122.0 / 255, 1, 0.2);
        titleColors_[ControlStateDisabled] = Color::colorWithWhite(0.56, 1);
    } else {
        titleColors_[ControlStateNormal] = Color::colorWithRed(0.22, 0.33, 0.53, 1);
        titleColors_[ControlStateHighlighted] = Color::whiteColor();
    }
    switch (type) {
    case ButtonType::DetailDisclosure:
    case ButtonType::InfoLight:
    case ButtonType::InfoDark:
        setAccessibilityLabel("More Info");
        setBounds(Rect(0, 0, 22, 22));
        setShowsTouchWhenHighlighted(true);
        break;
    case ButtonType::ContactAdd:
        setAccessibilityLabel("Add");
        setBounds(Rect(0, 0, 22, 22));
        break;
    default: break;
    }
    setOpaque(false);
    refresh();
}

ns::Ref<Button> Button::buttonWithType(ButtonType type) { return ns::make<Button>(Rect(), type); }

template <class T> T Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
    if (auto it = m.find(state); it != m.end()) return it->second;
    // Highlighted while selected falls back to selected, then to normal.
    if (state & ControlStateSelected)
        if (auto it = m.find(ControlStateSelected); it != m.end()) return it->second;
    if (state & ControlStateDisabled)
        if (auto it = m.find(ControlStateDisabled); it != m.end()) return it->second;
    if (state & ControlStateHighlighted)
        if (auto it = m.find(ControlStateHighlighted); it != m.end()) return it->second;
    if (auto it = m.find(ControlStateNormal); it != m.end()) return it->second;
    return T();
}

void Button::setTitle(const std::string& title, unsigned state) {
    if (title.empty()) titles_.erase(state);
    else titles_[state] = title;
    refresh();
}
std::string Button::titleForState(unsigned state) const { return lookup(titles_, state); }

void Button::setTitleColor(const ns::Ref<Color>& c, unsigned state) {
    if (c) titleColors_[state] = c;
    else titleColors_.erase(state);
    refresh();
}
ns::Ref<Color> Button::titleColorForState(unsigned state) const { return lookup(titleColors_, state); }

void Button::setTitleShadowColor(const ns::Ref<Color>& c, unsigned state) {
    if (c) shadowColors_[state] = c;
    else shadowColors_.erase(state);
    refresh();
}
ns::Ref<Color> Button::titleShadowColorForState(unsigned state) const { return lookup(shadowColors_, state); }

void Button::setImage(const ns::Ref<Image>& i, unsigned state) {
    if (i) images_[state] = i;
    else images_.erase(state);
    refresh();
}
ns::Ref<Image> Button::imageForState(unsigned state) const { return lookup(images_, state); }

void Button::setBackgroundImage(const ns::Ref<Image>& i, unsigned state) {
    if (i) backgrounds_[state] = i;
    else backgrounds_.erase(state);
    refresh();
}
ns::Ref<Image> Button::backgroundImageForState(unsigned state) const { return lookup(backgrounds_, state); }

void Button::stateChanged() { refresh(); }

void Button::refresh() {
    std::string t = currentTitle();
    titleLabel_->setText(t);
    titleLabel_->setHidden(t.empty());
    if (auto c = currentTitleColor()) titleLabel_->setTextColor(c);
    titleLabel_->setShadowColor(titleShadowColorForState(state()));
    ns::Ref<Image> img = currentImage();
    imageView_->setImage(img);
    imageView_->setHidden(!img);
    setNeedsLayout();
    setNeedsDisplay();
}

Size Button::titleSize() const {
    std::string t = currentTitle();
    if (t.empty()) return {0, 0};
    return sizeWithFont(t, titleLabel_->font());
}

Size Button::imageSize() const {
    auto i = currentImage();
    return i ? i->size() : Size{0, 0};
}

Rect Button::contentRectForBounds(const Rect& b) const { return insetRect(b, contentInsets_); }

namespace {
Float alignX(ControlContentHorizontalAlignment a, const Rect& area, Float w) {
    switch (a) {
    case ControlContentHorizontalAlignment::Left: return area.minX();
    case ControlContentHorizontalAlignment::Right: return area.maxX() - w;
    default: return area.minX() + std::floor((area.size.width - w) / 2);
    }
}
Float alignY(ControlContentVerticalAlignment a, const Rect& area, Float h) {
    switch (a) {
    case ControlContentVerticalAlignment::Top: return area.minY();
    case ControlContentVerticalAlignment::Bottom: return area.maxY() - h;
    default: return area.minY() + std::floor((area.size.height - h) / 2);
    }
}
} // namespace

// Image and title side by side, the pair placed by the content alignment.
Rect Button::imageRectForContentRect(const Rect& c) const {
    Size is = imageSize();
    if (is.width <= 0) return Rect(c.midX(), c.midY(), 0, 0);
    Size ts = titleSize();
    Float tw = ts.width > 0 ? ts.width + titleInsets_.left + titleInsets_.right : 0;
    Float total = is.width + imageInsets_.left + imageInsets_.right + tw;
    Float x = alignX(contentHorizontalAlignment(), c, std::min(total, c.size.width)) + imageInsets_.left;
    Rect area = insetRect(c, EdgeInsets{imageInsets_.top, 0, imageInsets_.bottom, 0});
    return Rect(x, alignY(contentVerticalAlignment(), area, is.height), is.width, is.height);
}

Rect Button::titleRectForContentRect(const Rect& c) const {
    Size ts = titleSize();
    if (ts.width <= 0) return Rect(c.midX(), c.midY(), 0, 0);
    Size is = imageSize();
    Float iw = is.width > 0 ? is.width + imageInsets_.left + imageInsets_.right : 0;
    Float avail = std::max<Float>(0, c.size.width - iw - titleInsets_.left - titleInsets_.right);
    Float w = std::min(ts.width, avail);
    Float total = iw + titleInsets_.left + w + titleInsets_.right;
    Float x = alignX(contentHorizontalAlignment(), c, std::min(total, c.size.width)) + iw + titleInsets_.left;
    Rect area = insetRect(c, EdgeInsets{titleInsets_.top, 0, titleInsets_.bottom, 0});
    Float h = std::min(ts.height, std::max<Float>(area.size.height, 0));
    if (titleLabel_->numberOfLines() != 1) h = std::max<Float>(area.size.height, 0);
    return Rect(x, alignY(contentVerticalAlignment(), area, h), w, h);
}

void Button::layoutSubviews() {
    Rect c = contentRectForBounds(bounds());
    imageView_->setFrame(imageRectForContentRect(c));
    titleLabel_->setFrame(titleRectForContentRect(c));
}

Size Button::sizeThatFits(Size) const {
    Size ts = titleSize(), is = imageSize();
    Float w = ts.width + is.width + contentInsets_.left + contentInsets_.right;
    if (ts.width > 0) w += titleInsets_.left + titleInsets_.right;
    if (is.width > 0) w += imageInsets_.left + imageInsets_.right;
    Float h = std::max(ts.height + (ts.height > 0 ? titleInsets_.top + titleInsets_.bottom : 0),
                       is.height + (is.height > 0 ? imageInsets_.top + imageInsets_.bottom : 0)) +
              contentInsets_.top + contentInsets_.bottom;
    if (auto bg = currentBackgroundImage()) {
        w = std::max(w, bg->size().width);
        h = std::max(h, bg->size().height);
    }
    if (type_ == ButtonType::RoundedRect && ts.width > 0) {
        w += 16; // the rounded frame's padding
        h = std::max<Float>(h, 30);
    }
    return {w, h};
}

namespace {
// The small round buttons: "i" for the info and detail buttons of the flat look,
// a chevron on blue glass for the older detail button, a plus for the add button.
void drawRoundButton(GraphicsContext& ctx, ButtonType type, const Rect& bounds, const Color& tint, bool highlighted,
                     bool enabled) {
    Float d = std::min<Float>(22, std::min(bounds.size.width, bounds.size.height));
    Rect c(std::round(bounds.midX() - d / 2), std::round(bounds.midY() - d / 2), d, d);
    // The flat look's detail disclosure: the "i" with a disclosure chevron after it.
    bool withChevron = type == ButtonType::DetailDisclosure && SystemLook::isFlat() && bounds.size.width >= d + 14;
    if (withChevron) {
        c.origin.x = bounds.minX();
        SystemLook::drawChevron(ctx, Rect(bounds.maxX() - 9, bounds.midY() - 7, 8, 14),
                                *Color::colorWithRed(0.78, 0.78, 0.8, 1), 2);
    }
    auto drawI = [&](const Rect& r, const Color& ink) {
        ctx.setFillColor(ink);
        Float w = std::max<Float>(2, r.size.width * 0.1);
        ctx.fillEllipseInRect(Rect(r.midX() - w * 0.65, r.minY() + r.size.height * 0.22, w * 1.3, w * 1.3));
        ctx.fillRect(Rect(r.midX() - w / 2, r.minY() + r.size.height * 0.42, w, r.size.height * 0.36));
    };
    auto drawPlus = [&](const Rect& r, const Color& ink, Float w) {
        ctx.setFillColor(ink);
        Float l = r.size.width * 0.5;
        ctx.fillRect(Rect(r.midX() - l / 2, r.midY() - w / 2, l, w));
        ctx.fillRect(Rect(r.midX() - w / 2, r.midY() - l / 2, w, l));
    };
    if (SystemLook::isFlat()) {
        ns::Ref<Color> ink = enabled ? tint.colorWithAlphaComponent(highlighted ? 0.2 : tint.a())
                                     : Color::colorWithWhite(0.56, 1);
        ctx.setStrokeColor(ink);
        ctx.setLineWidth(1);
        ctx.strokeEllipseInRect(c.insetBy(1.5, 1.5));
        if (type == ButtonType::ContactAdd) drawPlus(c, *ink, 1);
        else drawI(c, *ink);
        return;
    }
    auto white = Color::whiteColor();
    if (type == ButtonType::InfoLight) {
        ctx.setStrokeColor(white);
        ctx.setLineWidth(2);
        ctx.strokeEllipseInRect(c.insetBy(2, 2));
        drawI(c, *white);
        return;
    }
    ns::Ref<Color> glass = type == ButtonType::InfoDark ? Color::colorWithWhite(0.35, 1)
                                                        : Color::colorWithRed(0.14, 0.44, 0.9, 1);
    if (highlighted) glass = SystemLook::shaded(*glass, 0.7);
    ctx.saveGState();
    ctx.setShadowWithColor({0, 1}, 2, Color::colorWithWhite(0, 0.5));
    ctx.setFillColor(white);
    ctx.fillEllipseInRect(c.insetBy(1, 1));
    ctx.restoreGState();
    SystemLook::fillGlossy(ctx, c.insetBy(3, 3), d, *glass);
    if (type == ButtonType::DetailDisclosure) {
        Rect r = c.insetBy(d * 0.36, d * 0.3).offsetBy(d * 0.04, 0);
        SystemLook::drawChevron(ctx, r, *white, 2.5);
    } else if (type == ButtonType::ContactAdd) {
        drawPlus(c, *white, 2.5);
    } else {
        drawI(c, *white);
    }
}
} // namespace

void Button::drawRect(const Rect&) {
    if (auto bg = currentBackgroundImage()) {
        bg->drawInRect(backgroundRectForBounds(bounds()));
        return;
    }
    auto ctx = currentContext();
    if (!ctx) return;
    bool highlighted = isHighlighted();
    switch (type_) {
    case ButtonType::DetailDisclosure:
    case ButtonType::InfoLight:
    case ButtonType::InfoDark:
    case ButtonType::ContactAdd:
        if (currentImage()) return;
        drawRoundButton(*ctx, type_, bounds(), *SystemLook::tintOf(*this), highlighted, isEnabled());
        return;
    case ButtonType::RoundedRect: {
        // The flat look's rounded-rect button is plain text; the older one a white
        // rounded panel with a grey rim that turns blue while pressed.
        if (SystemLook::isFlat()) return;
        Rect r = bounds().insetBy(0.5, 0.5);
        Float radius = std::min<Float>(9, r.size.height / 2);
        if (highlighted) {
            auto g = Gradient::gradientWithColors({Color::colorWithRed(0.02, 0.55, 0.96, 1),
                                                   Color::colorWithRed(0.0, 0.37, 0.9, 1)});
            ctx->saveGState();
            ctx->beginPath();
            ctx->addRoundedRect(r, radius);
            ctx->clip();
            ctx->drawLinearGradient(*g, {r.minX(), r.minY()}, {r.minX(), r.maxY()}, 0);
            ctx->restoreGState();
        } else {
            ctx->setFillColor(Color::whiteColor());
            ctx->beginPath();
            ctx->addRoundedRect(r, radius);
            ctx->fillPath();
        }
        ctx->setStrokeColor(Color::colorWithWhite(isEnabled() ? 0.55 : 0.75, 1));
        ctx->setLineWidth(1);
        ctx->beginPath();
        ctx->addRoundedRect(r, radius);
        ctx->strokePath();
        return;
    }
    default: return;
    }
}

std::string Button::description() const {
    std::string d = Control::description();
    std::string t = currentTitle();
    if (!t.empty()) d.insert(d.size() - 1, "; title = '" + t + "'");
    return d;
}

} // namespace ui
