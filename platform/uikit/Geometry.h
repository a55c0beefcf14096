#pragma once
// Core Graphics geometry: points, sizes, rects, insets and affine transforms.
#include <cmath>
#include <string>

namespace ui {

using Float = double;

struct Point {
    Float x = 0, y = 0;
    constexpr Point() = default;
    constexpr Point(Float px, Float py) : x(px), y(py) {}
    bool operator==(const Point&) const = default;
};

struct Size {
    Float width = 0, height = 0;
    constexpr Size() = default;
    constexpr Size(Float w, Float h) : width(w), height(h) {}
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    Rect() = default;
    Rect(Float x, Float y, Float w, Float h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(const Rect&) const = default;

    Float x() const { return origin.x; }
    Float y() const { return origin.y; }
    Float width() const { return size.width; }
    Float height() const { return size.height; }
    Float minX() const { return std::fmin(origin.x, origin.x + size.width); }
    Float minY() const { return std::fmin(origin.y, origin.y + size.height); }
    Float maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    Float maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    Float midX() const { return origin.x + size.width / 2; }
    Float midY() const { return origin.y + size.height / 2; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(const Rect& r) const;
    Rect intersection(const Rect& r) const;
    Rect unionWith(const Rect& r) const;
    Rect insetBy(Float dx, Float dy) const { return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy); }
    Rect offsetBy(Float dx, Float dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }
    Rect integral() const;
    std::string description() const; // "{{0, 0}, {320, 480}}"
};

inline const Rect RectZero{};

struct EdgeInsets {
    Float top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

inline Rect insetRect(const Rect& r, const EdgeInsets& i) {
    return Rect(r.origin.x + i.left, r.origin.y + i.top, r.size.width - i.left - i.right,
                r.size.height - i.top - i.bottom);
}

struct AffineTransform {
    Float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(Float x, Float y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(Float sx, Float sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(Float radians) {
        Float c = std::cos(radians), s = std::sin(radians);
        return {c, s, -s, c, 0, 0};
    }
    bool isIdentity() const { return *this == AffineTransform{}; }
    // this then t.
    AffineTransform concat(const AffineTransform& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c, c * t.b + d * t.d,
                tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    AffineTransform translated(Float x, Float y) const { return translation(x, y).concat(*this); }
    AffineTransform scaled(Float sx, Float sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform rotated(Float r) const { return rotation(r).concat(*this); }
    AffineTransform inverted() const;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // Bounding box of the transformed rect.
    Rect apply(const Rect& r) const;
};

} // namespace ui
