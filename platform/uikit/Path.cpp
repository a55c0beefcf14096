#include "uikit/Path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "uikit/PathPrivate.h"

namespace ui {

namespace {

constexpr Float kPi = 3.14159265358979323846;

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, Float k) { return {a.x * k, a.y * k}; }
Float len(Point a) { return std::hypot(a.x, a.y); }

// Extrema parameters of one coordinate of a cubic in (0, 1).
void cubicExtrema(Float p0, Float p1, Float p2, Float p3, std::vector<Float>& ts) {
    Float a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
    auto push = [&](Float t) {
        if (t > 0 && t < 1) ts.push_back(t);
    };
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) push(-c / b);
        return;
    }
    Float disc = b * b - 4 * a * c;
    if (disc < 0) return;
    Float sq = std::sqrt(disc);
    push((-b + sq) / (2 * a));
    push((-b - sq) / (2 * a));
}

Point cubicAt(Point p0, Point p1, Point p2, Point p3, Float t) {
    Float u = 1 - t;
    return {u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
}

cairo_t* scratch() {
    thread_local struct Scratch {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(s);
        ~Scratch() {
            cairo_destroy(cr);
            cairo_surface_destroy(s);
        }
    } sc;
    return sc.cr;
}

} // namespace

void Path::moveToPoint(Point p) {
    elements_.push_back({ElementType::MoveToPoint, {p}});
    current_ = subpathStart_ = p;
    hasCurrent_ = true;
}

void Path::addLineToPoint(Point p) {
    if (!hasCurrent_) return moveToPoint(p);
    elements_.push_back({ElementType::AddLineToPoint, {p}});
    current_ = p;
}

void Path::addQuadCurveToPoint(Point control, Point end) {
    if (!hasCurrent_) moveToPoint(control);
    elements_.push_back({ElementType::AddQuadCurveToPoint, {control, end}});
    current_ = end;
}

void Path::addCurveToPoint(Point c1, Point c2, Point end) {
    if (!hasCurrent_) moveToPoint(c1);
    elements_.push_back({ElementType::AddCurveToPoint, {c1, c2, end}});
    current_ = end;
}

void Path::addArc(Point c, Float r, Float start, Float end, bool clockwise) {
    if (!(r >= 0) || !std::isfinite(start) || !std::isfinite(end)) return;
    Float sweep = clockwise ? start - end : end - start;
    if (sweep >= 2 * kPi) {
        sweep = 2 * kPi;
    } else {
        sweep = std::fmod(sweep, 2 * kPi);
        if (sweep < 0) sweep += 2 * kPi;
    }
    if (clockwise) sweep = -sweep;
    Point p0 = {c.x + r * std::cos(start), c.y + r * std::sin(start)};
    if (hasCurrent_) addLineToPoint(p0);
    else moveToPoint(p0);
    int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
    Float step = sweep / n;
    Float a0 = start;
    for (int i = 0; i < n && step != 0; ++i) {
        Float a1 = a0 + step;
        Float k = 4.0 / 3.0 * std::tan(step / 4);
        Point q0 = {c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
        Point q3 = {c.x + r * std::cos(a1), c.y + r * std::sin(a1)};
        Point q1 = {q0.x - k * r * std::sin(a0), q0.y + k * r * std::cos(a0)};
        Point q2 = {q3.x + k * r * std::sin(a1), q3.y - k * r * std::cos(a1)};
        addCurveToPoint(q1, q2, q3);
        a0 = a1;
    }
}

void Path::addArcToPoint(Point p1, Point p2, Float r) {
    if (!hasCurrent_) moveToPoint(p1);
    Point p0 = current_;
    Point v1 = sub(p0, p1), v2 = sub(p2, p1);
    Float l1 = len(v1), l2 = len(v2);
    Float cross = v1.x * v2.y - v1.y * v2.x;
    if (r <= 0 || l1 < 1e-12 || l2 < 1e-12 || std::fabs(cross) < 1e-12) return addLineToPoint(p1);
    Point u1 = mul(v1, 1 / l1), u2 = mul(v2, 1 / l2);
    Float cosA = std::clamp(u1.x * u2.x + u1.y * u2.y, -1.0, 1.0);
    Float angle = std::acos(cosA); // between the two legs
    Float dist = r / std::tan(angle / 2);
    Point t1 = add(p1, mul(u1, dist)), t2 = add(p1, mul(u2, dist));
    Point bis = add(u1, u2);
    Float lb = len(bis);
    Point center = add(p1, mul(bis, (r / std::sin(angle / 2)) / lb));
    Float a0 = std::atan2(t1.y - center.y, t1.x - center.x);
    Float a1 = std::atan2(t2.y - center.y, t2.x - center.x);
    // Turning from leg one to leg two: cross < 0 means increasing angles.
    addArc(center, r, a0, a1, cross > 0);
}

void Path::addRect(const Rect& r) {
    moveToPoint({r.minX(), r.minY()});
    addLineToPoint({r.maxX(), r.minY()});
    addLineToPoint({r.maxX(), r.maxY()});
    addLineToPoint({r.minX(), r.maxY()});
    closeSubpath();
}

void Path::addEllipseInRect(const Rect& r) {
    constexpr Float k = 0.5522847498307936;
    Float cx = r.midX(), cy = r.midY(), rx = std::fabs(r.width()) / 2, ry = std::fabs(r.height()) / 2;
    moveToPoint({cx + rx, cy});
    addCurveToPoint({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    addCurveToPoint({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    addCurveToPoint({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    addCurveToPoint({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    closeSubpath();
}

void Path::addRoundedRect(const Rect& r, Float cw, Float ch) {
    Float x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cw = std::clamp<Float>(cw, 0, (x1 - x0) / 2);
    ch = std::clamp<Float>(ch, 0, (y1 - y0) / 2);
    if (cw <= 0 || ch <= 0) return addRect(r);
    constexpr Float k = 0.5522847498307936;
    moveToPoint({x0 + cw, y0});
    addLineToPoint({x1 - cw, y0});
    addCurveToPoint({x1 - cw + k * cw, y0}, {x1, y0 + ch - k * ch}, {x1, y0 + ch});
    addLineToPoint({x1, y1 - ch});
    addCurveToPoint({x1, y1 - ch + k * ch}, {x1 - cw + k * cw, y1}, {x1 - cw, y1});
    addLineToPoint({x0 + cw, y1});
    addCurveToPoint({x0 + cw - k * cw, y1}, {x0, y1 - ch + k * ch}, {x0, y1 - ch});
    addLineToPoint({x0, y0 + ch});
    addCurveToPoint({x0, y0 + ch - k * ch}, {x0 + cw - k * cw, y0}, {x0 + cw, y0});
    closeSubpath();
}

void Path::addPath(const Path& other, const AffineTransform& t) {
    for (const auto& e : other.elements_) {
        switch (e.type) {
        case ElementType::MoveToPoint: moveToPoint(t.apply(e.points[0])); break;
        case ElementType::AddLineToPoint: addLineToPoint(t.apply(e.points[0])); break;
        case ElementType::AddQuadCurveToPoint:
            addQuadCurveToPoint(t.apply(e.points[0]), t.apply(e.points[1]));
            break;
        case ElementType::AddCurveToPoint:
            addCurveToPoint(t.apply(e.points[0]), t.apply(e.points[1]), t.apply(e.points[2]));
            break;
        case ElementType::CloseSubpath: closeSubpath(); break;
        }
    }
}

void Path::closeSubpath() {
    if (!hasCurrent_) return;
    elements_.push_back({ElementType::CloseSubpath, {}});
    current_ = subpathStart_;
}

Path Path::transformed(const AffineTransform& t) const {
    Path p;
    p.addPath(*this, t);
    return p;
}

Rect Path::boundingBox() const {
    if (elements_.empty()) return RectZero;
    Float x0 = std::numeric_limits<Float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    auto take = [&](Point p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    };
    for (const auto& e : elements_) {
        int n = e.type == ElementType::CloseSubpath ? 0
                : e.type == ElementType::AddCurveToPoint ? 3
                : e.type == ElementType::AddQuadCurveToPoint ? 2
                : 1;
        for (int i = 0; i < n; ++i) take(e.points[i]);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Path::pathBoundingBox() const {
    if (elements_.empty()) return RectZero;
    Float x0 = std::numeric_limits<Float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    auto take = [&](Point p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    };
    Point cur, start;
    for (const auto& e : elements_) {
        switch (e.type) {
        case ElementType::MoveToPoint: cur = start = e.points[0]; take(cur); break;
        case ElementType::AddLineToPoint: cur = e.points[0]; take(cur); break;
        case ElementType::AddQuadCurveToPoint:
        case ElementType::AddCurveToPoint: {
            Point c1, c2, end;
            if (e.type == ElementType::AddQuadCurveToPoint) {
                end = e.points[1];
                c1 = add(cur, mul(sub(e.points[0], cur), 2.0 / 3));
                c2 = add(end, mul(sub(e.points[0], end), 2.0 / 3));
            } else {
                c1 = e.points[0], c2 = e.points[1], end = e.points[2];
            }
            std::vector<Float> ts;
            cubicExtrema(cur.x, c1.x, c2.x, end.x, ts);
            cubicExtrema(cur.y, c1.y, c2.y, end.y, ts);
            for (Float t : ts) take(cubicAt(cur, c1, c2, end, t));
            take(end);
            cur = end;
            break;
        }
        case ElementType::CloseSubpath: cur = start; break;
        }
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Path::containsPoint(Point p, bool evenOdd) const {
    cairo_t* cr = scratch();
    cairo_new_path(cr);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    PathPrivate::append(cr, *this);
    bool in = cairo_in_fill(cr, p.x, p.y);
    cairo_new_path(cr);
    return in;
}

void PathPrivate::append(cairo_t* cr, const Path& path, std::size_t from) {
    using ElementType = Path::ElementType;
    const auto& elements = path.elements();
    Point cur, start;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& e = elements[i];
        if (i < from) {
            if (e.type == ElementType::MoveToPoint) cur = start = e.points[0];
            else if (e.type == ElementType::AddLineToPoint) cur = e.points[0];
            else if (e.type == ElementType::AddQuadCurveToPoint) cur = e.points[1];
            else if (e.type == ElementType::AddCurveToPoint) cur = e.points[2];
            else cur = start;
            continue;
        }
        switch (e.type) {
        case ElementType::MoveToPoint:
            cur = start = e.points[0];
            cairo_move_to(cr, cur.x, cur.y);
            break;
        case ElementType::AddLineToPoint:
            cur = e.points[0];
            cairo_line_to(cr, cur.x, cur.y);
            break;
        case ElementType::AddQuadCurveToPoint: {
            Point c = e.points[0], end = e.points[1];
            Point c1 = add(cur, mul(sub(c, cur), 2.0 / 3)), c2 = add(end, mul(sub(c, end), 2.0 / 3));
            cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
            cur = end;
            break;
        }
        case ElementType::AddCurveToPoint:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            cur = e.points[2];
            break;
        case ElementType::CloseSubpath:
            cairo_close_path(cr);
            cur = start;
            break;
        }
    }
}

} // namespace ui
