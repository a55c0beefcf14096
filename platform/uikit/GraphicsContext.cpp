#include "uikit/GraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "foundation/Assert.h"
#include "uikit/BitmapPrivate.h"
#include "uikit/Font.h"
#include "uikit/FontPrivate.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContextPrivate.h"
#include "uikit/Image.h"
#include "uikit/PathPrivate.h"

namespace ui {

namespace {

using SurfaceRef = std::shared_ptr<cairo_surface_t>;

SurfaceRef adopt(cairo_surface_t* s) { return SurfaceRef(s, cairo_surface_destroy); }

cairo_operator_t cairoOperator(BlendMode m) {
    switch (m) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR: return CAIRO_OPERATOR_XOR;
    // Cairo has no darkening sum; darken is the nearest look.
    case BlendMode::PlusDarker: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

cairo_filter_t cairoFilter(InterpolationQuality q) {
    switch (q) {
    case InterpolationQuality::None: return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low: return CAIRO_FILTER_FAST;
    case InterpolationQuality::High: return CAIRO_FILTER_BEST;
    default: return CAIRO_FILTER_GOOD;
    }
}

// One pass of a box blur over an 8-bit plane, along rows (dx 1) or columns.
void boxBlur(std::vector<std::uint8_t>& plane, int w, int h, int radius, bool horizontal) {
    if (radius <= 0) return;
    int n = horizontal ? w : h, lines = horizontal ? h : w;
    std::vector<std::uint8_t> line(n);
    int win = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> std::uint8_t& {
            return horizontal ? plane[static_cast<std::size_t>(l) * w + i] : plane[static_cast<std::size_t>(i) * w + l];
        };
        for (int i = 0; i < n; ++i) line[i] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < n) ? line[i] : 0;
        for (int i = 0; i < n; ++i) {
            at(i) = static_cast<std::uint8_t>((sum + win / 2) / win);
            int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= line[out];
            if (in < n) sum += line[in];
        }
    }
}

} // namespace

struct GraphicsContext::State {
    Float fill[4] = {0, 0, 0, 1};
    ns::Ref<Image> fillPattern;
    Float stroke[4] = {0, 0, 0, 1};
    ns::Ref<Image> strokePattern;
    Float alpha = 1;
    BlendMode blend = BlendMode::Normal;
    InterpolationQuality interpolation = InterpolationQuality::Default;
    bool shadow = false;
    Size shadowOffset;
    Float shadowBlur = 0;
    Float shadowColor[4] = {0, 0, 0, 1.0 / 3};
    SurfaceRef mask; // A8, device pixels
};

struct GraphicsContext::Native {
    cairo_t* cr = nullptr;
};

cairo_t* GraphicsContextPrivate::cairo(const GraphicsContext& ctx) { return ctx.native_->cr; }

// --- creation ---

ns::Ref<GraphicsContext> GraphicsContext::bitmapContext(int pixelWidth, int pixelHeight, bool opaque) {
    auto bm = Bitmap::create(pixelWidth, pixelHeight);
    if (!bm) return nullptr;
    return ns::make<GraphicsContext>(bm, 1, true, opaque);
}

ns::Ref<GraphicsContext> GraphicsContext::imageContext(Size size, bool opaque, Float scale) {
    if (!(scale > 0)) scale = 1;
    if (!(size.width > 0) || !(size.height > 0)) return nullptr;
    double pw = std::ceil(size.width * scale - 1e-9), ph = std::ceil(size.height * scale - 1e-9);
    if (!Bitmap::sizeAllowed(static_cast<std::int64_t>(pw), static_cast<std::int64_t>(ph))) return nullptr;
    auto bm = Bitmap::create(static_cast<int>(pw), static_cast<int>(ph));
    if (!bm) return nullptr;
    return ns::make<GraphicsContext>(bm, scale, false, opaque);
}

ns::Ref<GraphicsContext> GraphicsContext::contextForBitmap(const ns::Ref<Bitmap>& bitmap, Float scale) {
    if (!bitmap) return nullptr;
    return ns::make<GraphicsContext>(bitmap, scale > 0 ? scale : 1, false, bitmap->isOpaque());
}

GraphicsContext::GraphicsContext(ns::Ref<Bitmap> bitmap, Float scale, bool flipped, bool opaque)
    : bitmap_(std::move(bitmap)), native_(std::make_unique<Native>()), scale_(scale), flipped_(flipped),
      opaque_(opaque) {
    NS_ASSERT(bitmap_);
    native_->cr = cairo_create(BitmapPrivate::surface(*bitmap_));
    if (flipped_) {
        cairo_translate(native_->cr, 0, bitmap_->height());
        cairo_scale(native_->cr, scale_, -scale_);
    } else {
        cairo_scale(native_->cr, scale_, scale_);
    }
    cairo_set_line_width(native_->cr, 1);
    cairo_set_miter_limit(native_->cr, 10);
    if (opaque_) {
        // An opaque context starts black, as the platform's do.
        cairo_save(native_->cr);
        cairo_set_source_rgb(native_->cr, 0, 0, 0);
        cairo_set_operator(native_->cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(native_->cr);
        cairo_restore(native_->cr);
        bitmap_->setOpaque(true);
    }
    states_.push_back(new State);
}

GraphicsContext::~GraphicsContext() {
    for (auto* s : states_) delete s;
    cairo_destroy(native_->cr);
    bitmap_->markDirty();
}

int GraphicsContext::pixelWidth() const { return bitmap_->width(); }
int GraphicsContext::pixelHeight() const { return bitmap_->height(); }
Size GraphicsContext::size() const { return {bitmap_->width() / scale_, bitmap_->height() / scale_}; }

GraphicsContext::State& GraphicsContext::state() { return *states_.back(); }
const GraphicsContext::State& GraphicsContext::state() const { return *states_.back(); }

// --- graphics state ---

void GraphicsContext::saveGState() {
    cairo_save(native_->cr);
    states_.push_back(new State(state()));
}

void GraphicsContext::restoreGState() {
    if (states_.size() <= 1) return; // unbalanced restore: ignored, as the platform logs and goes on
    delete states_.back();
    states_.pop_back();
    cairo_restore(native_->cr);
}

void GraphicsContext::translateCTM(Float tx, Float ty) { cairo_translate(native_->cr, tx, ty); }
void GraphicsContext::scaleCTM(Float sx, Float sy) {
    if (sx == 0 || sy == 0) return; // a singular matrix would put cairo into an error state
    cairo_scale(native_->cr, sx, sy);
}
void GraphicsContext::rotateCTM(Float radians) { cairo_rotate(native_->cr, radians); }

void GraphicsContext::concatCTM(const AffineTransform& t) {
    if (t.a * t.d - t.b * t.c == 0) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(native_->cr, &m);
}

AffineTransform GraphicsContext::getCTM() const {
    cairo_matrix_t m;
    cairo_get_matrix(native_->cr, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void GraphicsContext::setFillColor(const ns::Ref<Color>& color) {
    if (color) setFillColor(*color);
    else setRGBFillColor(0, 0, 0, 0);
}

void GraphicsContext::setFillColor(const Color& c) {
    auto& s = state();
    s.fillPattern = c.patternImage();
    s.fill[0] = c.r(), s.fill[1] = c.g(), s.fill[2] = c.b(), s.fill[3] = c.a();
}

void GraphicsContext::setRGBFillColor(Float r, Float g, Float b, Float a) {
    auto& s = state();
    s.fillPattern.reset();
    s.fill[0] = std::clamp<Float>(r, 0, 1), s.fill[1] = std::clamp<Float>(g, 0, 1);
    s.fill[2] = std::clamp<Float>(b, 0, 1), s.fill[3] = std::clamp<Float>(a, 0, 1);
}

void GraphicsContext::setGrayFillColor(Float gray, Float a) { setRGBFillColor(gray, gray, gray, a); }

void GraphicsContext::setStrokeColor(const ns::Ref<Color>& color) {
    if (color) setStrokeColor(*color);
    else setRGBStrokeColor(0, 0, 0, 0);
}

void GraphicsContext::setStrokeColor(const Color& c) {
    auto& s = state();
    s.strokePattern = c.patternImage();
    s.stroke[0] = c.r(), s.stroke[1] = c.g(), s.stroke[2] = c.b(), s.stroke[3] = c.a();
}

void GraphicsContext::setRGBStrokeColor(Float r, Float g, Float b, Float a) {
    auto& s = state();
    s.strokePattern.reset();
    s.stroke[0] = std::clamp<Float>(r, 0, 1), s.stroke[1] = std::clamp<Float>(g, 0, 1);
    s.stroke[2] = std::clamp<Float>(b, 0, 1), s.stroke[3] = std::clamp<Float>(a, 0, 1);
}

void GraphicsContext::setGrayStrokeColor(Float gray, Float a) { setRGBStrokeColor(gray, gray, gray, a); }

ns::Ref<Color> GraphicsContext::fillColor() const {
    const auto& s = state();
    if (s.fillPattern) return Color::colorWithPatternImage(s.fillPattern);
    return Color::colorWithRed(s.fill[0], s.fill[1], s.fill[2], s.fill[3]);
}

ns::Ref<Color> GraphicsContext::strokeColor() const {
    const auto& s = state();
    if (s.strokePattern) return Color::colorWithPatternImage(s.strokePattern);
    return Color::colorWithRed(s.stroke[0], s.stroke[1], s.stroke[2], s.stroke[3]);
}

void GraphicsContext::setLineWidth(Float width) {
    if (width >= 0) cairo_set_line_width(native_->cr, width);
}
Float GraphicsContext::lineWidth() const { return cairo_get_line_width(native_->cr); }

void GraphicsContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(native_->cr, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(native_->cr, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setMiterLimit(Float limit) { cairo_set_miter_limit(native_->cr, limit); }

void GraphicsContext::setLineDash(Float phase, const std::vector<Float>& lengths) {
    bool valid = !lengths.empty();
    double total = 0;
    for (Float l : lengths) {
        if (l < 0) valid = false;
        total += l;
    }
    if (!valid || total <= 0) {
        cairo_set_dash(native_->cr, nullptr, 0, 0);
        return;
    }
    std::vector<double> d(lengths.begin(), lengths.end());
    cairo_set_dash(native_->cr, d.data(), static_cast<int>(d.size()), phase);
}

void GraphicsContext::setAlpha(Float alpha) { state().alpha = std::clamp<Float>(alpha, 0, 1); }
Float GraphicsContext::alpha() const { return state().alpha; }
void GraphicsContext::setBlendMode(BlendMode mode) { state().blend = mode; }
BlendMode GraphicsContext::blendMode() const { return state().blend; }
void GraphicsContext::setShouldAntialias(bool on) {
    cairo_set_antialias(native_->cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
void GraphicsContext::setInterpolationQuality(InterpolationQuality q) { state().interpolation = q; }
InterpolationQuality GraphicsContext::interpolationQuality() const { return state().interpolation; }

void GraphicsContext::setShadow(Size offset, Float blur) {
    setShadowWithColor(offset, blur, Color::colorWithWhite(0, 1.0 / 3));
}

void GraphicsContext::setShadowWithColor(Size offset, Float blur, const ns::Ref<Color>& color) {
    auto& s = state();
    s.shadowOffset = offset;
    s.shadowBlur = std::max<Float>(0, blur);
    if (color) {
        s.shadowColor[0] = color->r(), s.shadowColor[1] = color->g(), s.shadowColor[2] = color->b();
        s.shadowColor[3] = color->a();
    } else {
        s.shadowColor[3] = 0;
    }
    s.shadow = s.shadowColor[3] > 0;
}

// --- path ---

void GraphicsContext::beginPath() { cairo_new_path(native_->cr); }
void GraphicsContext::moveToPoint(Float x, Float y) { cairo_move_to(native_->cr, x, y); }
void GraphicsContext::addLineToPoint(Float x, Float y) {
    if (!cairo_has_current_point(native_->cr)) cairo_move_to(native_->cr, x, y);
    else cairo_line_to(native_->cr, x, y);
}
void GraphicsContext::addCurveToPoint(Float cp1x, Float cp1y, Float cp2x, Float cp2y, Float x, Float y) {
    if (!cairo_has_current_point(native_->cr)) cairo_move_to(native_->cr, cp1x, cp1y);
    cairo_curve_to(native_->cr, cp1x, cp1y, cp2x, cp2y, x, y);
}
void GraphicsContext::addQuadCurveToPoint(Float cpx, Float cpy, Float x, Float y) {
    double cx, cy;
    if (cairo_has_current_point(native_->cr)) {
        cairo_get_current_point(native_->cr, &cx, &cy);
    } else {
        cx = cpx, cy = cpy;
        cairo_move_to(native_->cr, cx, cy);
    }
    Point c1{cx + 2.0 / 3 * (cpx - cx), cy + 2.0 / 3 * (cpy - cy)};
    Point c2{x + 2.0 / 3 * (cpx - x), y + 2.0 / 3 * (cpy - y)};
    cairo_curve_to(native_->cr, c1.x, c1.y, c2.x, c2.y, x, y);
}

namespace {
// Appends a path built on from the context's current point (joined by a line, as
// the platform's arcs are), without repeating that point.
void appendFromCurrent(cairo_t* cr, const std::function<void(Path&)>& build) {
    Path p;
    bool hadPoint = cairo_has_current_point(cr);
    if (hadPoint) {
        double x, y;
        cairo_get_current_point(cr, &x, &y);
        p.moveToPoint({x, y});
    }
    build(p);
    PathPrivate::append(cr, p, hadPoint ? 1 : 0);
}
} // namespace

void GraphicsContext::addArc(Float x, Float y, Float radius, Float startAngle, Float endAngle, bool clockwise) {
    appendFromCurrent(native_->cr, [&](Path& p) { p.addArc({x, y}, radius, startAngle, endAngle, clockwise); });
}

void GraphicsContext::addArcToPoint(Float x1, Float y1, Float x2, Float y2, Float radius) {
    appendFromCurrent(native_->cr, [&](Path& p) { p.addArcToPoint({x1, y1}, {x2, y2}, radius); });
}

void GraphicsContext::addRect(const Rect& r) {
    Path p;
    p.addRect(r);
    PathPrivate::append(native_->cr, p);
}

void GraphicsContext::addEllipseInRect(const Rect& r) {
    Path p;
    p.addEllipseInRect(r);
    PathPrivate::append(native_->cr, p);
}

void GraphicsContext::addRoundedRect(const Rect& r, Float radius) {
    Path p;
    p.addRoundedRect(r, radius, radius);
    PathPrivate::append(native_->cr, p);
}

void GraphicsContext::addPath(const Path& path) { PathPrivate::append(native_->cr, path); }

void GraphicsContext::closePath() {
    if (cairo_has_current_point(native_->cr)) cairo_close_path(native_->cr);
}

bool GraphicsContext::isPathEmpty() const {
    cairo_path_t* p = cairo_copy_path(native_->cr);
    bool empty = p->num_data == 0;
    cairo_path_destroy(p);
    return empty;
}

Point GraphicsContext::pathCurrentPoint() const {
    double x = 0, y = 0;
    if (cairo_has_current_point(native_->cr)) cairo_get_current_point(native_->cr, &x, &y);
    return {x, y};
}

Rect GraphicsContext::pathBoundingBox() const {
    if (isPathEmpty()) return RectZero;
    double x0, y0, x1, y1;
    cairo_path_extents(native_->cr, &x0, &y0, &x1, &y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool GraphicsContext::pathContainsPoint(Point p, PathDrawingMode mode) const {
    cairo_t* cr = native_->cr;
    if (mode == PathDrawingMode::Stroke) return cairo_in_stroke(cr, p.x, p.y);
    bool eo = mode == PathDrawingMode::EOFill || mode == PathDrawingMode::EOFillStroke;
    auto old = cairo_get_fill_rule(cr);
    cairo_set_fill_rule(cr, eo ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    bool in = cairo_in_fill(cr, p.x, p.y) ||
              (mode != PathDrawingMode::Fill && mode != PathDrawingMode::EOFill && cairo_in_stroke(cr, p.x, p.y));
    cairo_set_fill_rule(cr, old);
    return in;
}

// --- painting ---

namespace {
// The source to paint with: the pattern image repeated, else the colour (r, g, b, a).
void applySource(cairo_t* cr, const ns::Ref<Image>& pattern, const Float* c) {
    if (pattern && pattern->CGImage()) {
        auto bm = pattern->uprightBitmap();
        cairo_pattern_t* p = cairo_pattern_create_for_surface(BitmapPrivate::surface(*bm));
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, pattern->scale(), pattern->scale());
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        return;
    }
    cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3]);
}
} // namespace

void GraphicsContextPrivate::paintWithState(GraphicsContext& ctx, const std::function<void(cairo_t*)>& paint) {
    cairo_t* cr = ctx.native_->cr;
    auto& s = ctx.state();
    if (s.alpha <= 0) return;
    if (s.alpha >= 1 && !s.shadow && !s.mask) {
        cairo_save(cr);
        cairo_set_operator(cr, cairoOperator(s.blend));
        paint(cr);
        cairo_restore(cr);
        return;
    }
    // The device region that can show anything: the clip's box, and for a shadow
    // also where content casting into it lies, widened by the blur.
    int dw = ctx.bitmap_->width(), dh = ctx.bitmap_->height();
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
    for (auto [ux, uy] : {std::pair{cx0, cy0}, {cx1, cy0}, {cx0, cy1}, {cx1, cy1}}) {
        cairo_user_to_device(cr, &ux, &uy);
        bx0 = std::min(bx0, ux), by0 = std::min(by0, uy), bx1 = std::max(bx1, ux), by1 = std::max(by1, uy);
    }
    Float dx = 0, dy = 0;
    int radius = 0;
    if (s.shadow) {
        Float blurPx = s.shadowBlur * ctx.scale_;
        radius = static_cast<int>(std::lround((std::sqrt(blurPx * blurPx + 1) - 1) / 2));
        dx = s.shadowOffset.width * ctx.scale_;
        dy = s.shadowOffset.height * ctx.scale_ * (ctx.flipped_ ? -1 : 1);
        bx0 = std::min(bx0, bx0 - dx), bx1 = std::max(bx1, bx1 - dx);
        by0 = std::min(by0, by0 - dy), by1 = std::max(by1, by1 - dy);
        double grow = 3.0 * radius + 1;
        bx0 -= grow, by0 -= grow, bx1 += grow, by1 += grow;
    }
    int rx = static_cast<int>(std::floor(std::clamp<double>(bx0, 0, dw)));
    int ry = static_cast<int>(std::floor(std::clamp<double>(by0, 0, dh)));
    int w = static_cast<int>(std::ceil(std::clamp<double>(bx1, 0, dw))) - rx;
    int h = static_cast<int>(std::ceil(std::clamp<double>(by1, 0, dh))) - ry;
    if (w <= 0 || h <= 0) return;

    // Draw unclipped into a layer over that region, in the same user space.
    SurfaceRef layer = adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    {
        cairo_t* lc = cairo_create(layer.get());
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        m.x0 -= rx;
        m.y0 -= ry;
        cairo_set_matrix(lc, &m);
        cairo_set_line_width(lc, cairo_get_line_width(cr));
        cairo_set_line_cap(lc, cairo_get_line_cap(cr));
        cairo_set_line_join(lc, cairo_get_line_join(cr));
        cairo_set_miter_limit(lc, cairo_get_miter_limit(cr));
        cairo_set_fill_rule(lc, cairo_get_fill_rule(cr));
        cairo_set_antialias(lc, cairo_get_antialias(cr));
        int nd = cairo_get_dash_count(cr);
        if (nd > 0) {
            std::vector<double> d(nd);
            double off;
            cairo_get_dash(cr, d.data(), &off);
            cairo_set_dash(lc, d.data(), nd, off);
        }
        cairo_path_t* path = cairo_copy_path(cr);
        cairo_append_path(lc, path);
        cairo_path_destroy(path);
        paint(lc);
        cairo_destroy(lc);
    }
    cairo_surface_flush(layer.get());

    auto composite = [&](cairo_surface_t* surf) {
        if (s.mask && s.alpha < 1) {
            cairo_t* t = cairo_create(surf);
            cairo_set_operator(t, CAIRO_OPERATOR_DEST_IN);
            cairo_paint_with_alpha(t, s.alpha);
            cairo_destroy(t);
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_operator(cr, cairoOperator(s.blend));
        cairo_set_source_surface(cr, surf, rx, ry);
        if (s.mask) cairo_mask_surface(cr, s.mask.get(), 0, 0);
        else if (s.alpha < 1) cairo_paint_with_alpha(cr, s.alpha);
        else cairo_paint(cr);
        cairo_restore(cr);
    };

    if (s.shadow) {
        // Alpha of the layer, blurred (three box passes come close to a Gaussian).
        std::vector<std::uint8_t> plane(static_cast<std::size_t>(w) * h);
        const auto* src = cairo_image_surface_get_data(layer.get());
        int stride = cairo_image_surface_get_stride(layer.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint32_t p;
                std::memcpy(&p, src + static_cast<std::size_t>(y) * stride + 4 * x, 4);
                plane[static_cast<std::size_t>(y) * w + x] = p >> 24;
            }
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(plane, w, h, radius, true);
            boxBlur(plane, w, h, radius, false);
        }
        SurfaceRef alphaMask = adopt(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
        auto* md = cairo_image_surface_get_data(alphaMask.get());
        int ms = cairo_image_surface_get_stride(alphaMask.get());
        for (int y = 0; y < h; ++y)
            std::memcpy(md + static_cast<std::size_t>(y) * ms, &plane[static_cast<std::size_t>(y) * w], w);
        cairo_surface_mark_dirty(alphaMask.get());
        SurfaceRef shadow = adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        cairo_t* sc = cairo_create(shadow.get());
        cairo_set_source_rgba(sc, s.shadowColor[0], s.shadowColor[1], s.shadowColor[2], s.shadowColor[3]);
        cairo_mask_surface(sc, alphaMask.get(), dx, dy);
        cairo_destroy(sc);
        cairo_surface_flush(shadow.get());
        composite(shadow.get());
    }
    composite(layer.get());
}

void GraphicsContext::fillCurrent(bool evenOdd, bool keepPath) {
    GraphicsContextPrivate::paintWithState(*this, [&](cairo_t* cr) {
        applySource(cr, state().fillPattern, state().fill);
        cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill_preserve(cr);
    });
    if (!keepPath) cairo_new_path(native_->cr);
}

void GraphicsContext::strokeCurrent(bool keepPath) {
    GraphicsContextPrivate::paintWithState(*this, [&](cairo_t* cr) {
        applySource(cr, state().strokePattern, state().stroke);
        cairo_stroke_preserve(cr);
    });
    if (!keepPath) cairo_new_path(native_->cr);
}

void GraphicsContext::fillPath() { fillCurrent(false, false); }
void GraphicsContext::eoFillPath() { fillCurrent(true, false); }
void GraphicsContext::strokePath() { strokeCurrent(false); }

void GraphicsContext::drawPath(PathDrawingMode mode) {
    switch (mode) {
    case PathDrawingMode::Fill: fillCurrent(false, false); break;
    case PathDrawingMode::EOFill: fillCurrent(true, false); break;
    case PathDrawingMode::Stroke: strokeCurrent(false); break;
    case PathDrawingMode::FillStroke:
        fillCurrent(false, true);
        strokeCurrent(false);
        break;
    case PathDrawingMode::EOFillStroke:
        fillCurrent(true, true);
        strokeCurrent(false);
        break;
    }
}

void GraphicsContext::fillRect(const Rect& r) {
    beginPath();
    cairo_rectangle(native_->cr, r.x(), r.y(), r.width(), r.height());
    fillPath();
}

void GraphicsContext::fillRects(const std::vector<Rect>& rects) {
    beginPath();
    for (const auto& r : rects) cairo_rectangle(native_->cr, r.x(), r.y(), r.width(), r.height());
    fillPath();
}

void GraphicsContext::strokeRect(const Rect& r) {
    beginPath();
    addRect(r);
    strokePath();
}

void GraphicsContext::strokeRectWithWidth(const Rect& r, Float width) {
    cairo_save(native_->cr);
    setLineWidth(width);
    strokeRect(r);
    cairo_restore(native_->cr);
}

void GraphicsContext::clearRect(const Rect& r) {
    cairo_save(native_->cr);
    cairo_new_path(native_->cr);
    cairo_rectangle(native_->cr, r.x(), r.y(), r.width(), r.height());
    if (opaque_) {
        cairo_set_source_rgb(native_->cr, 0, 0, 0);
        cairo_set_operator(native_->cr, CAIRO_OPERATOR_SOURCE);
    } else {
        cairo_set_operator(native_->cr, CAIRO_OPERATOR_CLEAR);
    }
    cairo_fill(native_->cr);
    cairo_restore(native_->cr);
}

void GraphicsContext::fillEllipseInRect(const Rect& r) {
    beginPath();
    addEllipseInRect(r);
    fillPath();
}

void GraphicsContext::strokeEllipseInRect(const Rect& r) {
    beginPath();
    addEllipseInRect(r);
    strokePath();
}

void GraphicsContext::strokeLineSegments(const std::vector<Point>& points) {
    beginPath();
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        cairo_move_to(native_->cr, points[i].x, points[i].y);
        cairo_line_to(native_->cr, points[i + 1].x, points[i + 1].y);
    }
    strokePath();
}

// --- clipping ---

void GraphicsContext::clip() {
    cairo_set_fill_rule(native_->cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(native_->cr);
}

void GraphicsContext::eoClip() {
    auto old = cairo_get_fill_rule(native_->cr);
    cairo_set_fill_rule(native_->cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(native_->cr);
    cairo_set_fill_rule(native_->cr, old);
}

void GraphicsContext::clipToRect(const Rect& r) {
    cairo_path_t* saved = cairo_copy_path(native_->cr);
    cairo_new_path(native_->cr);
    cairo_rectangle(native_->cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(native_->cr);
    cairo_append_path(native_->cr, saved);
    cairo_path_destroy(saved);
}

void GraphicsContext::clipToMask(const Rect& rect, const ns::Ref<Bitmap>& mask) {
    if (!mask) return;
    int w = bitmap_->width(), h = bitmap_->height();
    // The mask as alpha: its own alpha, or the grey level of a grey image.
    cairo_surface_t* alphaSrc = BitmapPrivate::surface(*mask);
    SurfaceRef grey;
    if (mask->isGrayscale()) {
        grey = adopt(cairo_image_surface_create(CAIRO_FORMAT_A8, mask->width(), mask->height()));
        auto* d = cairo_image_surface_get_data(grey.get());
        int ds = cairo_image_surface_get_stride(grey.get());
        for (int y = 0; y < mask->height(); ++y)
            for (int x = 0; x < mask->width(); ++x) {
                auto px = mask->pixel(x, y);
                d[static_cast<std::size_t>(y) * ds + x] = static_cast<std::uint8_t>((px.r * px.a + 127) / 255);
            }
        cairo_surface_mark_dirty(grey.get());
        alphaSrc = grey.get();
    }
    SurfaceRef m = adopt(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
    cairo_t* mc = cairo_create(m.get());
    cairo_matrix_t ctm;
    cairo_get_matrix(native_->cr, &ctm);
    cairo_set_matrix(mc, &ctm);
    // Placed as drawImage places an image.
    cairo_translate(mc, rect.x(), rect.maxY());
    cairo_scale(mc, rect.width() / mask->width(), -rect.height() / mask->height());
    cairo_set_source_surface(mc, alphaSrc, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(mc), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(mc), cairoFilter(state().interpolation));
    cairo_rectangle(mc, 0, 0, mask->width(), mask->height());
    cairo_fill(mc);
    if (state().mask) {
        cairo_identity_matrix(mc);
        cairo_set_operator(mc, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_surface(mc, state().mask.get(), 0, 0);
        cairo_paint(mc);
    }
    cairo_destroy(mc);
    cairo_surface_flush(m.get());
    state().mask = m;
    clipToRect(rect);
}

Rect GraphicsContext::clipBoundingBox() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(native_->cr, &x0, &y0, &x1, &y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// --- gradients ---

namespace {
void paintPattern(GraphicsContext& ctx, cairo_pattern_t* pattern) {
    GraphicsContextPrivate::paintWithState(ctx, [&](cairo_t* cr) {
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
    });
}

// Adds the gradient's stops to a pattern, locations mapped into [from, to].
void addStops(const Gradient& gradient, cairo_pattern_t* pattern, Float from = 0, Float to = 1) {
    for (const auto& s : gradient.stops())
        cairo_pattern_add_color_stop_rgba(pattern, from + (to - from) * s.location, s.r, s.g, s.b, s.a);
}

// How many gradient lengths reach from p to the farthest corner of the clip.
Float reachInLengths(cairo_t* cr, Point p, Float length) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    Float far = 0;
    for (Point c : {Point{x0, y0}, Point{x1, y0}, Point{x0, y1}, Point{x1, y1}})
        far = std::max(far, std::hypot(c.x - p.x, c.y - p.y));
    return length > 0 ? far / length + 1 : 1;
}
} // namespace

void GraphicsContext::drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options) {
    if (gradient.stops().empty()) return;
    bool before = options & GradientDrawsBeforeStartLocation, after = options & GradientDrawsAfterEndLocation;
    Float dx = end.x - start.x, dy = end.y - start.y, len = std::hypot(dx, dy);
    if (len == 0) return;
    Point s = start, e = end;
    Float from = 0, to = 1;
    const auto& st = gradient.stops();
    cairo_pattern_t* p;
    if (before != after) {
        // Cairo pads both ends or neither; lengthen the line on the one side instead.
        Float k = reachInLengths(native_->cr, before ? start : end, len);
        if (after) {
            e = {start.x + dx * (1 + k), start.y + dy * (1 + k)};
            to = 1 / (1 + k);
        } else {
            s = {end.x - dx * (1 + k), end.y - dy * (1 + k)};
            from = k / (1 + k);
        }
        p = cairo_pattern_create_linear(s.x, s.y, e.x, e.y);
        if (before) cairo_pattern_add_color_stop_rgba(p, 0, st.front().r, st.front().g, st.front().b, st.front().a);
        addStops(gradient, p, from, to);
        if (after) cairo_pattern_add_color_stop_rgba(p, 1, st.back().r, st.back().g, st.back().b, st.back().a);
    } else {
        p = cairo_pattern_create_linear(s.x, s.y, e.x, e.y);
        addStops(gradient, p);
    }
    cairo_pattern_set_extend(p, before && after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    paintPattern(*this, p);
    cairo_pattern_destroy(p);
}

void GraphicsContext::drawRadialGradient(const Gradient& gradient, Point c0, Float r0, Point c1, Float r1,
                                         unsigned options) {
    if (gradient.stops().empty() || r0 < 0 || r1 < 0) return;
    bool before = options & GradientDrawsBeforeStartLocation, after = options & GradientDrawsAfterEndLocation;
    const auto& st = gradient.stops();
    cairo_pattern_t* p;
    if (before != after) {
        auto at = [&](Float t, Point& c, Float& r) {
            c = {c0.x + (c1.x - c0.x) * t, c0.y + (c1.y - c0.y) * t};
            r = r0 + (r1 - r0) * t;
        };
        Point sc = c0, ec = c1;
        Float sr = r0, er = r1, from = 0, to = 1;
        if (after) {
            Float k = reachInLengths(native_->cr, c1, std::max<Float>(std::fabs(r1 - r0), 1e-6) ) ;
            at(1 + k, ec, er);
            to = 1 / (1 + k);
        } else {
            // Towards the start the radius shrinks; stop where it reaches zero.
            Float k = r1 > r0 ? r0 / (r1 - r0) : reachInLengths(native_->cr, c0, std::max<Float>(r0 - r1, 1e-6));
            at(-k, sc, sr);
            sr = std::max<Float>(sr, 0);
            from = k / (1 + k);
        }
        p = cairo_pattern_create_radial(sc.x, sc.y, sr, ec.x, ec.y, er);
        if (before) cairo_pattern_add_color_stop_rgba(p, 0, st.front().r, st.front().g, st.front().b, st.front().a);
        addStops(gradient, p, from, to);
        if (after) cairo_pattern_add_color_stop_rgba(p, 1, st.back().r, st.back().g, st.back().b, st.back().a);
    } else {
        p = cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1);
        addStops(gradient, p);
    }
    cairo_pattern_set_extend(p, before && after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    paintPattern(*this, p);
    cairo_pattern_destroy(p);
}

// --- images and text ---

void GraphicsContext::drawImage(const Rect& rect, const ns::Ref<Bitmap>& image) {
    if (!image || rect.width() == 0 || rect.height() == 0) return;
    GraphicsContextPrivate::paintWithState(*this, [&](cairo_t* cr) {
        cairo_new_path(cr);
        cairo_translate(cr, rect.x(), rect.maxY());
        cairo_scale(cr, rect.width() / image->width(), -rect.height() / image->height());
        cairo_set_source_surface(cr, BitmapPrivate::surface(*image), 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), cairoFilter(state().interpolation));
        cairo_rectangle(cr, 0, 0, image->width(), image->height());
        cairo_fill(cr);
    });
}

void GraphicsContext::drawTiledImage(const Rect& tileRect, const ns::Ref<Bitmap>& image) {
    if (!image || tileRect.width() == 0 || tileRect.height() == 0) return;
    GraphicsContextPrivate::paintWithState(*this, [&](cairo_t* cr) {
        cairo_new_path(cr);
        cairo_translate(cr, tileRect.x(), tileRect.maxY());
        cairo_scale(cr, tileRect.width() / image->width(), -tileRect.height() / image->height());
        cairo_set_source_surface(cr, BitmapPrivate::surface(*image), 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(cairo_get_source(cr), cairoFilter(state().interpolation));
        cairo_paint(cr);
    });
}

void GraphicsContext::drawBitmapPart(const Rect& rect, const ns::Ref<Bitmap>& bitmap, const Rect& source,
                                     Size tileSize) {
    if (!bitmap || rect.width() <= 0 || rect.height() <= 0 || source.width() <= 0 || source.height() <= 0) return;
    bool whole = source == Rect(0, 0, bitmap->width(), bitmap->height());
    ns::Ref<Bitmap> part = whole ? bitmap : bitmap->croppedTo(source);
    if (!part) return;
    bool tile = tileSize.width > 0 && tileSize.height > 0;
    GraphicsContextPrivate::paintWithState(*this, [&](cairo_t* cr) {
        cairo_new_path(cr);
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr);
        cairo_translate(cr, rect.x(), rect.y());
        if (tile) cairo_scale(cr, tileSize.width / part->width(), tileSize.height / part->height());
        else cairo_scale(cr, rect.width() / part->width(), rect.height() / part->height());
        cairo_set_source_surface(cr, BitmapPrivate::surface(*part), 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), tile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), cairoFilter(state().interpolation));
        cairo_paint(cr);
    });
}

void GraphicsContext::drawVideoFrame(const Rect& rect, const ns::Ref<Bitmap>& frame) {
    // A singular or unbounded scale would put the Cairo context into an error state for good.
    if (!frame || rect.width() == 0 || rect.height() == 0) return;
    for (Float v : {rect.x(), rect.y(), rect.width(), rect.height()})
        if (!std::isfinite(v)) return;
    GraphicsContextPrivate::paintWithState(*this, [&](cairo_t* cr) {
        cairo_new_path(cr);
        cairo_translate(cr, rect.x(), rect.y());
        cairo_scale(cr, rect.width() / frame->width(), rect.height() / frame->height());
        cairo_set_source_surface(cr, BitmapPrivate::surface(*frame), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
    });
}

void GraphicsContext::showTextAtPoint(Point point, const std::string& text, const Font& font) {
    if (text.empty()) return;
    GraphicsContextPrivate::paintWithState(*this, [&](cairo_t* cr) {
        applySource(cr, state().fillPattern, state().fill);
        cairo_set_font_face(cr, FontPrivate::fontFace(font.face()));
        cairo_matrix_t fm;
        FontPrivate::fontMatrix(font.face(), font.pointSize(), &fm);
        cairo_set_font_matrix(cr, &fm);
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, fo);
        cairo_font_options_destroy(fo);
        cairo_new_path(cr);
        cairo_move_to(cr, point.x, point.y);
        cairo_show_text(cr, text.c_str());
    });
}

// --- results ---

ns::Ref<Bitmap> GraphicsContext::makeImage() const {
    cairo_surface_flush(BitmapPrivate::surface(*bitmap_));
    auto copy = bitmap_->copy();
    if (copy) copy->setOpaque(opaque_);
    return copy;
}

ns::Ref<Image> GraphicsContext::makeUIImage() const {
    auto bm = makeImage();
    if (!bm) return nullptr;
    return Image::imageWithCGImage(bm, scale_);
}

// --- the current-context stack ---

namespace {
std::vector<ns::Ref<GraphicsContext>>& contextStack() {
    thread_local std::vector<ns::Ref<GraphicsContext>> stack;
    return stack;
}
std::vector<bool>& imageContextMarks() {
    thread_local std::vector<bool> marks;
    return marks;
}
} // namespace

ns::Ref<GraphicsContext> currentContext() {
    auto& s = contextStack();
    return s.empty() ? nullptr : s.back();
}

void pushContext(const ns::Ref<GraphicsContext>& ctx) {
    contextStack().push_back(ctx);
    imageContextMarks().push_back(false);
}

void popContext() {
    auto& s = contextStack();
    if (s.empty()) return;
    s.pop_back();
    imageContextMarks().pop_back();
}

void beginImageContext(Size size, bool opaque, Float scale) {
    if (scale == 0) scale = Image::assetScale();
    // A context that cannot be made still takes its place, so begin and end stay paired.
    contextStack().push_back(GraphicsContext::imageContext(size, opaque, scale));
    imageContextMarks().push_back(true);
}

ns::Ref<Image> imageFromCurrentImageContext() {
    auto& s = contextStack();
    if (s.empty() || !imageContextMarks().back() || !s.back()) return nullptr;
    return s.back()->makeUIImage();
}

void endImageContext() {
    auto& s = contextStack();
    if (s.empty() || !imageContextMarks().back()) return;
    s.pop_back();
    imageContextMarks().pop_back();
}

void rectFill(const Rect& r) {
    if (auto c = currentContext()) c->fillRect(r);
}

void rectFillUsingBlendMode(const Rect& r, BlendMode mode) {
    auto c = currentContext();
    if (!c) return;
    c->saveGState();
    c->setBlendMode(mode);
    c->fillRect(r);
    c->restoreGState();
}

void rectFrame(const Rect& r) {
    auto c = currentContext();
    if (!c) return;
    // A one-point frame just inside the rect, as the platform draws it.
    c->saveGState();
    c->beginPath();
    cairo_t* cr = GraphicsContextPrivate::cairo(*c);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_rectangle(cr, r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 2);
    c->eoFillPath();
    c->restoreGState();
}

void rectClip(const Rect& r) {
    if (auto c = currentContext()) c->clipToRect(r);
}

} // namespace ui
