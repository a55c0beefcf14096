#include "uikit/BezierPath.h"

#include <algorithm>
#include <cmath>

namespace ui {

ns::Ref<BezierPath> BezierPath::bezierPath() { return ns::make<BezierPath>(); }

ns::Ref<BezierPath> BezierPath::bezierPathWithRect(const Rect& rect) {
    auto p = bezierPath();
    p->path_.addRect(rect);
    return p;
}

ns::Ref<BezierPath> BezierPath::bezierPathWithOvalInRect(const Rect& rect) {
    auto p = bezierPath();
    p->path_.addEllipseInRect(rect);
    return p;
}

ns::Ref<BezierPath> BezierPath::bezierPathWithRoundedRect(const Rect& rect, Float cornerRadius) {
    return bezierPathWithRoundedRect(rect, RectCornerAllCorners, {cornerRadius, cornerRadius});
}

ns::Ref<BezierPath> BezierPath::bezierPathWithRoundedRect(const Rect& rect, unsigned corners, Size radii) {
    auto p = bezierPath();
    Float x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    Float rx = std::clamp<Float>(radii.width, 0, (x1 - x0) / 2);
    Float ry = std::clamp<Float>(radii.height, 0, (y1 - y0) / 2);
    if (rx <= 0 || ry <= 0) corners = 0;
    constexpr Float k = 0.5522847498307936;
    Path& path = p->path_;
    auto rtl = corners & RectCornerTopLeft, rtr = corners & RectCornerTopRight;
    auto rbl = corners & RectCornerBottomLeft, rbr = corners & RectCornerBottomRight;
    path.moveToPoint({rtl ? x0 + rx : x0, y0});
    if (rtr) {
        path.addLineToPoint({x1 - rx, y0});
        path.addCurveToPoint({x1 - rx + k * rx, y0}, {x1, y0 + ry - k * ry}, {x1, y0 + ry});
    } else {
        path.addLineToPoint({x1, y0});
    }
    if (rbr) {
        path.addLineToPoint({x1, y1 - ry});
        path.addCurveToPoint({x1, y1 - ry + k * ry}, {x1 - rx + k * rx, y1}, {x1 - rx, y1});
    } else {
        path.addLineToPoint({x1, y1});
    }
    if (rbl) {
        path.addLineToPoint({x0 + rx, y1});
        path.addCurveToPoint({x0 + rx - k * rx, y1}, {x0, y1 - ry + k * ry}, {x0, y1 - ry});
    } else {
        path.addLineToPoint({x0, y1});
    }
    if (rtl) {
        path.addLineToPoint({x0, y0 + ry});
        path.addCurveToPoint({x0, y0 + ry - k * ry}, {x0 + rx - k * rx, y0}, {x0 + rx, y0});
    }
    path.closeSubpath();
    return p;
}

ns::Ref<BezierPath> BezierPath::bezierPathWithArcCenter(Point center, Float radius, Float startAngle,
                                                        Float endAngle, bool clockwise) {
    auto p = bezierPath();
    p->addArcWithCenter(center, radius, startAngle, endAngle, clockwise);
    return p;
}

ns::Ref<BezierPath> BezierPath::bezierPathWithCGPath(const Path& path) {
    auto p = bezierPath();
    p->path_ = path;
    return p;
}

void BezierPath::moveToPoint(Point p) { path_.moveToPoint(p); }
void BezierPath::addLineToPoint(Point p) { path_.addLineToPoint(p); }
void BezierPath::addCurveToPoint(Point end, Point c1, Point c2) { path_.addCurveToPoint(c1, c2, end); }
void BezierPath::addQuadCurveToPoint(Point end, Point c) { path_.addQuadCurveToPoint(c, end); }

void BezierPath::addArcWithCenter(Point center, Float radius, Float startAngle, Float endAngle, bool clockwise) {
    // On a top-left screen, clockwise is the direction of increasing angles.
    path_.addArc(center, radius, startAngle, endAngle, !clockwise);
}

void BezierPath::closePath() { path_.closeSubpath(); }
void BezierPath::removeAllPoints() { path_ = Path(); }
void BezierPath::appendPath(const BezierPath& other) { path_.addPath(other.path_); }
void BezierPath::applyTransform(const AffineTransform& t) { path_ = path_.transformed(t); }

void BezierPath::setLineDash(const std::vector<Float>& pattern, Float phase) {
    dash_ = pattern;
    dashPhase_ = phase;
}

void BezierPath::applyLineSettings(GraphicsContext& ctx) const {
    ctx.setLineWidth(lineWidth_);
    ctx.setLineCap(lineCap_);
    ctx.setLineJoin(lineJoin_);
    ctx.setMiterLimit(miterLimit_);
    ctx.setLineDash(dashPhase_, dash_);
}

void BezierPath::fill() const {
    auto ctx = currentContext();
    if (!ctx) return;
    ctx->saveGState();
    ctx->beginPath();
    ctx->addPath(path_);
    if (usesEvenOddFillRule_) ctx->eoFillPath();
    else ctx->fillPath();
    ctx->restoreGState();
}

void BezierPath::fillWithBlendMode(BlendMode mode, Float alpha) const {
    auto ctx = currentContext();
    if (!ctx) return;
    ctx->saveGState();
    ctx->setBlendMode(mode);
    ctx->setAlpha(alpha);
    fill();
    ctx->restoreGState();
}

void BezierPath::stroke() const {
    auto ctx = currentContext();
    if (!ctx) return;
    ctx->saveGState();
    applyLineSettings(*ctx);
    ctx->beginPath();
    ctx->addPath(path_);
    ctx->strokePath();
    ctx->restoreGState();
}

void BezierPath::strokeWithBlendMode(BlendMode mode, Float alpha) const {
    auto ctx = currentContext();
    if (!ctx) return;
    ctx->saveGState();
    ctx->setBlendMode(mode);
    ctx->setAlpha(alpha);
    stroke();
    ctx->restoreGState();
}

void BezierPath::addClip() const {
    auto ctx = currentContext();
    if (!ctx) return;
    ctx->beginPath();
    ctx->addPath(path_);
    if (usesEvenOddFillRule_) ctx->eoClip();
    else ctx->clip();
}

} // namespace ui
