#pragma once
// A path with its own line settings, drawn into the current context.
#include <vector>

#include "foundation/Object.h"
#include "uikit/Geometry.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Path.h"

namespace ui {

enum RectCorner : unsigned {
    RectCornerTopLeft = 1,
    RectCornerTopRight = 2,
    RectCornerBottomLeft = 4,
    RectCornerBottomRight = 8,
    RectCornerAllCorners = 15,
};

class BezierPath : public ns::Object {
public:
    static ns::Ref<BezierPath> bezierPath();
    static ns::Ref<BezierPath> bezierPathWithRect(const Rect& rect);
    static ns::Ref<BezierPath> bezierPathWithOvalInRect(const Rect& rect);
    static ns::Ref<BezierPath> bezierPathWithRoundedRect(const Rect& rect, Float cornerRadius);
    static ns::Ref<BezierPath> bezierPathWithRoundedRect(const Rect& rect, unsigned byRoundingCorners,
                                                         Size cornerRadii);
    // clockwise as it looks on screen (top-left origin): increasing angles.
    static ns::Ref<BezierPath> bezierPathWithArcCenter(Point center, Float radius, Float startAngle,
                                                       Float endAngle, bool clockwise);
    static ns::Ref<BezierPath> bezierPathWithCGPath(const Path& path);

    void moveToPoint(Point p);
    void addLineToPoint(Point p);
    void addCurveToPoint(Point end, Point controlPoint1, Point controlPoint2);
    void addQuadCurveToPoint(Point end, Point controlPoint);
    void addArcWithCenter(Point center, Float radius, Float startAngle, Float endAngle, bool clockwise);
    void closePath();
    void removeAllPoints();
    void appendPath(const BezierPath& other);
    void applyTransform(const AffineTransform& t);

    bool isEmpty() const { return path_.isEmpty(); }
    Rect bounds() const { return path_.boundingBox(); }
    Point currentPoint() const { return path_.currentPoint(); }
    bool containsPoint(Point p) const { return path_.containsPoint(p, usesEvenOddFillRule_); }
    const Path& CGPath() const { return path_; }
    void setCGPath(const Path& p) { path_ = p; }

    Float lineWidth() const { return lineWidth_; }
    void setLineWidth(Float w) { lineWidth_ = w; }
    LineCap lineCapStyle() const { return lineCap_; }
    void setLineCapStyle(LineCap c) { lineCap_ = c; }
    LineJoin lineJoinStyle() const { return lineJoin_; }
    void setLineJoinStyle(LineJoin j) { lineJoin_ = j; }
    Float miterLimit() const { return miterLimit_; }
    void setMiterLimit(Float m) { miterLimit_ = m; }
    bool usesEvenOddFillRule() const { return usesEvenOddFillRule_; }
    void setUsesEvenOddFillRule(bool on) { usesEvenOddFillRule_ = on; }
    void setLineDash(const std::vector<Float>& pattern, Float phase);

    // In the current context with its colours; the context's path is left empty.
    void fill() const;
    void fillWithBlendMode(BlendMode mode, Float alpha) const;
    void stroke() const;
    void strokeWithBlendMode(BlendMode mode, Float alpha) const;
    void addClip() const;

private:
    void applyLineSettings(GraphicsContext& ctx) const;
    Path path_;
    Float lineWidth_ = 1;
    LineCap lineCap_ = LineCap::Butt;
    LineJoin lineJoin_ = LineJoin::Miter;
    Float miterLimit_ = 10;
    bool usesEvenOddFillRule_ = false;
    std::vector<Float> dash_;
    Float dashPhase_ = 0;
};

} // namespace ui
