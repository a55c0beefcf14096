#pragma once
// The drawing context (the Core Graphics stand-in) over a Cairo image surface,
// and the UIKit stack of current contexts.
//
// A bitmap context keeps Core Graphics' orientation (origin at the bottom left);
// image contexts and contexts made for views have the origin at the top left, as
// UIKit sets them up. drawImage draws in Core Graphics' sense (upside down in a
// top-left context); Image::drawInRect draws upright in either.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "uikit/Bitmap.h"
#include "uikit/Color.h"
#include "uikit/Geometry.h"
#include "uikit/Path.h"

namespace ui {

class Gradient;
class Font;
class Image;

enum class BlendMode {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    SoftLight,
    HardLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    Clear,
    Copy,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    XOR,
    PlusDarker,
    PlusLighter,
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class PathDrawingMode { Fill, EOFill, Stroke, FillStroke, EOFillStroke };
enum class InterpolationQuality { Default, None, Low, Medium, High };

enum GradientDrawingOptions : unsigned {
    GradientDrawsBeforeStartLocation = 1,
    GradientDrawsAfterEndLocation = 2,
};

class GraphicsContext : public ns::Object {
public:
    // Core Graphics bitmap context: pixels, origin at the bottom left.
    static ns::Ref<GraphicsContext> bitmapContext(int pixelWidth, int pixelHeight, bool opaque = false);
    // UIKit image context: size in points, origin top left, scale pixels per point.
    static ns::Ref<GraphicsContext> imageContext(Size size, bool opaque, Float scale);
    // Draws into an existing bitmap, origin top left, scale pixels per point.
    static ns::Ref<GraphicsContext> contextForBitmap(const ns::Ref<Bitmap>& bitmap, Float scale);

    GraphicsContext(ns::Ref<Bitmap> bitmap, Float scale, bool flipped, bool opaque);
    ~GraphicsContext() override;

    int pixelWidth() const;
    int pixelHeight() const;
    Float scale() const { return scale_; }
    // In user units of the base space (points for image contexts, pixels for bitmap ones).
    Size size() const;
    bool isOpaque() const { return opaque_; }
    const ns::Ref<Bitmap>& bitmap() const { return bitmap_; }

    // --- graphics state ---
    void saveGState();
    void restoreGState();
    void translateCTM(Float tx, Float ty);
    void scaleCTM(Float sx, Float sy);
    void rotateCTM(Float radians);
    void concatCTM(const AffineTransform& t);
    // User space to device pixels (top-left pixel origin).
    AffineTransform getCTM() const;

    // A null colour fills with transparent black.
    void setFillColor(const ns::Ref<Color>& color);
    void setFillColor(const Color& color);
    void setFillColor(Float r, Float g, Float b, Float a) { setRGBFillColor(r, g, b, a); }
    void setRGBFillColor(Float r, Float g, Float b, Float a);
    void setGrayFillColor(Float gray, Float a);
    void setStrokeColor(const ns::Ref<Color>& color);
    void setStrokeColor(const Color& color);
    void setStrokeColor(Float r, Float g, Float b, Float a) { setRGBStrokeColor(r, g, b, a); }
    void setRGBStrokeColor(Float r, Float g, Float b, Float a);
    void setGrayStrokeColor(Float gray, Float a);
    ns::Ref<Color> fillColor() const;
    ns::Ref<Color> strokeColor() const;

    void setLineWidth(Float width);
    Float lineWidth() const;
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(Float limit);
    void setLineDash(Float phase, const std::vector<Float>& lengths);
    void setAlpha(Float alpha);
    Float alpha() const;
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const;
    void setShouldAntialias(bool on);
    void setInterpolationQuality(InterpolationQuality q);
    InterpolationQuality interpolationQuality() const;
    // Offset in base-space units (positive height moves the shadow down in a
    // top-left context), blur radius likewise; no colour gives black at 1/3 alpha.
    void setShadow(Size offset, Float blur);
    void setShadowWithColor(Size offset, Float blur, const ns::Ref<Color>& color);

    // --- current path ---
    void beginPath();
    void moveToPoint(Float x, Float y);
    void addLineToPoint(Float x, Float y);
    void addCurveToPoint(Float cp1x, Float cp1y, Float cp2x, Float cp2y, Float x, Float y);
    void addQuadCurveToPoint(Float cpx, Float cpy, Float x, Float y);
    // clockwise as Core Graphics counts it (decreasing angles).
    void addArc(Float x, Float y, Float radius, Float startAngle, Float endAngle, bool clockwise);
    void addArcToPoint(Float x1, Float y1, Float x2, Float y2, Float radius);
    void addRect(const Rect& r);
    void addEllipseInRect(const Rect& r);
    void addRoundedRect(const Rect& r, Float radius);
    // The path is in user space at the time of the call.
    void addPath(const Path& path);
    void closePath();
    bool isPathEmpty() const;
    Point pathCurrentPoint() const;
    Rect pathBoundingBox() const;
    bool pathContainsPoint(Point p, PathDrawingMode mode) const;

    // --- painting (each consumes the current path) ---
    void fillPath();
    void eoFillPath();
    void strokePath();
    void drawPath(PathDrawingMode mode);
    void fillRect(const Rect& r);
    void fillRects(const std::vector<Rect>& rects);
    void strokeRect(const Rect& r);
    void strokeRectWithWidth(const Rect& r, Float width);
    // Makes the rect transparent (black when the context is opaque).
    void clearRect(const Rect& r);
    void fillEllipseInRect(const Rect& r);
    void strokeEllipseInRect(const Rect& r);
    // Pairs of points, each pair one segment.
    void strokeLineSegments(const std::vector<Point>& points);

    // --- clipping ---
    void clip();
    void eoClip();
    void clipToRect(const Rect& r);
    // The bitmap's alpha (or grey level, for a grey bitmap) masks later drawing
    // inside rect; nothing is drawn outside it.
    void clipToMask(const Rect& rect, const ns::Ref<Bitmap>& mask);
    Rect clipBoundingBox() const;

    // --- gradients, images, text ---
    void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options);
    void drawRadialGradient(const Gradient& gradient, Point startCenter, Float startRadius, Point endCenter,
                            Float endRadius, unsigned options);
    // Core Graphics' sense: the image's first row at the rect's maximum y.
    void drawImage(const Rect& rect, const ns::Ref<Bitmap>& image);
    // Repeats the image, one tile of tileRect, over the clip.
    void drawTiledImage(const Rect& tileRect, const ns::Ref<Bitmap>& image);
    // UIKit's sense: the part source (pixels) of the bitmap drawn upright into rect,
    // or repeated in tiles of tileSize from rect's origin when tileSize is not empty.
    void drawBitmapPart(const Rect& rect, const ns::Ref<Bitmap>& bitmap, const Rect& source,
                        Size tileSize = Size());
    // A video frame: the whole bitmap upright, scaled into rect and sampled
    // bilinearly as a texture is, so that its edges (to half a frame pixel either
    // side) blend with what lies below. A rect with no area or bounds draws nothing.
    void drawVideoFrame(const Rect& rect, const ns::Ref<Bitmap>& frame);
    // One line of text, its baseline starting at point, in the fill colour.
    void showTextAtPoint(Point point, const std::string& text, const Font& font);

    // --- results ---
    // A copy of the pixels so far.
    ns::Ref<Bitmap> makeImage() const;
    // The same as an Image with the context's scale.
    ns::Ref<Image> makeUIImage() const;

private:
    friend class GraphicsContextPrivate;
    struct State;
    struct Native;
    State& state();
    const State& state() const;
    void fillCurrent(bool evenOdd, bool keepPath);
    void strokeCurrent(bool keepPath);

    ns::Ref<Bitmap> bitmap_;
    std::unique_ptr<Native> native_; // the drawing library's context, known to uikit's sources only
    Float scale_;
    bool flipped_;
    bool opaque_;
    std::vector<State*> states_;
};

// --- the UIKit stack of current contexts ---
ns::Ref<GraphicsContext> currentContext();
void pushContext(const ns::Ref<GraphicsContext>& ctx);
void popContext();

// scale 0 means the screen's scale.
void beginImageContext(Size size, bool opaque = false, Float scale = 1);
ns::Ref<Image> imageFromCurrentImageContext();
void endImageContext();

// Fill or frame a rect in the current context with its fill colour.
void rectFill(const Rect& r);
void rectFillUsingBlendMode(const Rect& r, BlendMode mode);
void rectFrame(const Rect& r);
void rectClip(const Rect& r);

} // namespace ui
