#pragma once
// A path of lines and curves (what Core Graphics calls a path). Arcs and ellipses
// are stored as cubic curves, as Core Graphics does, so bounds and hit tests are exact.
#include <vector>

#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {

class Path {
public:
    enum class ElementType { MoveToPoint, AddLineToPoint, AddQuadCurveToPoint, AddCurveToPoint, CloseSubpath };
    struct Element {
        ElementType type;
        Point points[3]; // line: [0]; quad: control [0], end [1]; curve: c1, c2, end
    };

    Path() = default;

    void moveToPoint(Point p);
    void addLineToPoint(Point p);
    void addQuadCurveToPoint(Point control, Point end);
    void addCurveToPoint(Point control1, Point control2, Point end);
    // Angles in radians from the positive x axis towards positive y. clockwise
    // means decreasing angles, as Core Graphics counts it. A line joins the current
    // point to the arc's start.
    void addArc(Point center, Float radius, Float startAngle, Float endAngle, bool clockwise);
    // A corner of the given radius tangent to current->p1 and p1->p2.
    void addArcToPoint(Point p1, Point p2, Float radius);
    void addRect(const Rect& r);
    void addEllipseInRect(const Rect& r);
    void addRoundedRect(const Rect& r, Float cornerWidth, Float cornerHeight);
    void addPath(const Path& other, const AffineTransform& t = AffineTransform());
    void closeSubpath();
    void removeAll() { elements_.clear(); }

    bool isEmpty() const { return elements_.empty(); }
    bool hasCurrentPoint() const { return hasCurrent_; }
    Point currentPoint() const { return current_; }
    const std::vector<Element>& elements() const { return elements_; }

    // Box of all points including control points.
    Rect boundingBox() const;
    // Box of the drawn curves only.
    Rect pathBoundingBox() const;
    bool containsPoint(Point p, bool evenOdd = false) const;
    Path transformed(const AffineTransform& t) const;

private:
    std::vector<Element> elements_;
    Point current_, subpathStart_;
    bool hasCurrent_ = false;
};

} // namespace ui
