#include "uikit/Color.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"

namespace ui {

namespace {
Float clamp01(Float v) { return std::isnan(v) ? 0 : std::clamp<Float>(v, 0, 1); }
} // namespace

Color::Color(Float red, Float green, Float blue, Float alpha)
    : r_(clamp01(red)), g_(clamp01(green)), b_(clamp01(blue)), a_(clamp01(alpha)) {}

Color::Color(ns::Ref<Image> pattern) : pattern_(std::move(pattern)) {}

ns::Ref<Color> Color::colorWithRed(Float red, Float green, Float blue, Float alpha) {
    return ns::make<Color>(red, green, blue, alpha);
}

ns::Ref<Color> Color::colorWithWhite(Float white, Float alpha) { return ns::make<Color>(white, white, white, alpha); }

ns::Ref<Color> Color::colorWithHue(Float hue, Float saturation, Float brightness, Float alpha) {
    Float h = clamp01(hue) * 6, s = clamp01(saturation), v = clamp01(brightness);
    if (h >= 6) h = 0;
    int i = static_cast<int>(std::floor(h));
    Float f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: return colorWithRed(v, t, p, alpha);
    case 1: return colorWithRed(q, v, p, alpha);
    case 2: return colorWithRed(p, v, t, alpha);
    case 3: return colorWithRed(p, q, v, alpha);
    case 4: return colorWithRed(t, p, v, alpha);
    default: return colorWithRed(v, p, q, alpha);
    }
}

ns::Ref<Color> Color::colorWithPatternImage(const ns::Ref<Image>& image) {
    if (!image) return nullptr;
    return ns::make<Color>(image);
}

ns::Ref<Color> Color::blackColor() { return colorWithWhite(0, 1); }
ns::Ref<Color> Color::darkGrayColor() { return colorWithWhite(1.0 / 3, 1); }
ns::Ref<Color> Color::lightGrayColor() { return colorWithWhite(2.0 / 3, 1); }
ns::Ref<Color> Color::whiteColor() { return colorWithWhite(1, 1); }
ns::Ref<Color> Color::grayColor() { return colorWithWhite(0.5, 1); }
ns::Ref<Color> Color::redColor() { return colorWithRed(1, 0, 0, 1); }
ns::Ref<Color> Color::greenColor() { return colorWithRed(0, 1, 0, 1); }
ns::Ref<Color> Color::blueColor() { return colorWithRed(0, 0, 1, 1); }
ns::Ref<Color> Color::cyanColor() { return colorWithRed(0, 1, 1, 1); }
ns::Ref<Color> Color::yellowColor() { return colorWithRed(1, 1, 0, 1); }
ns::Ref<Color> Color::magentaColor() { return colorWithRed(1, 0, 1, 1); }
ns::Ref<Color> Color::orangeColor() { return colorWithRed(1, 0.5, 0, 1); }
ns::Ref<Color> Color::purpleColor() { return colorWithRed(0.5, 0, 0.5, 1); }
ns::Ref<Color> Color::brownColor() { return colorWithRed(0.6, 0.4, 0.2, 1); }
ns::Ref<Color> Color::clearColor() { return colorWithWhite(0, 0); }
ns::Ref<Color> Color::lightTextColor() { return colorWithWhite(1, 0.6); }
ns::Ref<Color> Color::darkTextColor() { return colorWithWhite(0, 1); }
// The grouped-table background is a plain grey here, not the striped pattern of old systems.
ns::Ref<Color> Color::groupTableViewBackgroundColor() { return colorWithRed(0.937, 0.937, 0.957, 1); }
ns::Ref<Color> Color::scrollViewTexturedBackgroundColor() { return colorWithRed(0.435, 0.443, 0.475, 1); }
ns::Ref<Color> Color::viewFlipsideBackgroundColor() { return colorWithRed(0.122, 0.129, 0.141, 1); }
ns::Ref<Color> Color::underPageBackgroundColor() { return colorWithRed(0.71, 0.722, 0.752, 1); }

ns::Ref<Color> Color::colorWithAlphaComponent(Float alpha) const {
    if (pattern_) return ns::make<Color>(pattern_);
    return colorWithRed(r_, g_, b_, alpha);
}

bool Color::getRed(Float* red, Float* green, Float* blue, Float* alpha) const {
    if (pattern_) return false;
    if (red) *red = r_;
    if (green) *green = g_;
    if (blue) *blue = b_;
    if (alpha) *alpha = a_;
    return true;
}

bool Color::getWhite(Float* white, Float* alpha) const {
    if (pattern_) return false;
    // Rec. 601 luma, as the grey colour space converts.
    if (white) *white = 0.299 * r_ + 0.587 * g_ + 0.114 * b_;
    if (alpha) *alpha = a_;
    return true;
}

bool Color::getHue(Float* hue, Float* saturation, Float* brightness, Float* alpha) const {
    if (pattern_) return false;
    Float mx = std::max({r_, g_, b_}), mn = std::min({r_, g_, b_}), d = mx - mn;
    Float h = 0;
    if (d > 0) {
        if (mx == r_) h = std::fmod((g_ - b_) / d + 6, 6);
        else if (mx == g_) h = (b_ - r_) / d + 2;
        else h = (r_ - g_) / d + 4;
        h /= 6;
    }
    if (hue) *hue = h;
    if (saturation) *saturation = mx > 0 ? d / mx : 0;
    if (brightness) *brightness = mx;
    if (alpha) *alpha = a_;
    return true;
}

bool Color::isEqual(const Color& o) const {
    if (pattern_ || o.pattern_) return pattern_ == o.pattern_;
    auto same = [](Float x, Float y) { return std::fabs(x - y) < 0.0005; };
    return same(r_, o.r_) && same(g_, o.g_) && same(b_, o.b_) && same(a_, o.a_);
}

bool Color::isEqual(const ns::Ref<Color>& other) const { return other && isEqual(*other); }

void Color::set() const {
    setFill();
    setStroke();
}

void Color::setFill() const {
    if (auto ctx = currentContext()) ctx->setFillColor(*this);
}

void Color::setStroke() const {
    if (auto ctx = currentContext()) ctx->setStrokeColor(*this);
}

std::string Color::description() const {
    if (pattern_) return "UIPatternColor " + pattern_->description();
    if (r_ == g_ && g_ == b_) return fmt::format("UIDeviceWhiteColorSpace {:g} {:g}", r_, a_);
    return fmt::format("UIDeviceRGBColorSpace {:g} {:g} {:g} {:g}", r_, g_, b_, a_);
}

} // namespace ui
