#pragma once
// Images: decoded pixels with a scale (pixels per point) and an orientation, cap
// insets for stretching, and the named-image lookup of the bundle.
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "uikit/Bitmap.h"
#include "uikit/Geometry.h"
#include "uikit/GraphicsContext.h"

namespace ui {

enum class ImageOrientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };
enum class ImageResizingMode { Tile, Stretch };

class Image : public ns::Object {
public:
    Image(ns::Ref<Bitmap> bitmap, Float scale, ImageOrientation orientation);

    // From the bundle's images folder: "name", "name.png", "name.jpg", "dir/name".
    // On a scale-2 screen "name@2x.png" is preferred (and gives scale 2); on system
    // 7.0 and later "name-ios7" is tried before the name. Results are cached.
    static ns::Ref<Image> imageNamed(const std::string& name);
    // PNG, JPEG (EXIF orientation kept as the orientation) or GIF (first frame);
    // null for data that is not a whole image.
    static ns::Ref<Image> imageWithData(const ns::Bytes& data, Float scale = 1);
    // "@2x" in the file name gives scale 2.
    static ns::Ref<Image> imageWithContentsOfFile(const std::string& path);
    static ns::Ref<Image> imageWithCGImage(const ns::Ref<Bitmap>& bitmap, Float scale = 1,
                                           ImageOrientation orientation = ImageOrientation::Up);

    // Where imageNamed looks and what it prefers. The directory defaults to the
    // main bundle's images folder; scale 1 and system version 7.1 until set.
    static void setAssetEnvironment(Float screenScale, double systemVersion);
    static void setAssetDirectory(const std::string& dir);
    static std::string assetDirectory();
    static Float assetScale();
    static double assetSystemVersion();
    // Drops the imageNamed cache (memory warnings; tests).
    static void clearNamedCache();

    // Size in points, with the orientation applied.
    Size size() const;
    Float scale() const { return scale_; }
    ImageOrientation imageOrientation() const { return orientation_; }
    // The pixels as stored (before the orientation).
    const ns::Ref<Bitmap>& CGImage() const { return bitmap_; }
    // Pixel colour at (x, y) of the upright image, in pixels.
    Bitmap::RGBA pixelAt(int x, int y) const;
    // The upright pixels (a copy when the orientation is not Up).
    ns::Ref<Bitmap> uprightBitmap() const;

    // Stretching: the caps keep their size; the middle stretches (or tiles).
    ns::Ref<Image> stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const;
    ns::Ref<Image> resizableImageWithCapInsets(EdgeInsets capInsets) const;
    ns::Ref<Image> resizableImageWithCapInsets(EdgeInsets capInsets, ImageResizingMode mode) const;
    int leftCapWidth() const { return leftCap_; }
    int topCapHeight() const { return topCap_; }
    EdgeInsets capInsets() const { return capInsets_; }
    ImageResizingMode resizingMode() const { return resizingMode_; }
    bool isResizable() const { return resizable_; }

    // New images (scale kept, orientation applied). Sizes in points.
    ns::Ref<Image> imageScaledToSize(Size size) const;
    // The whole image inside size, keeping its aspect (the result is the fitted size).
    ns::Ref<Image> imageScaledAspectFit(Size size) const;
    // size filled, keeping the aspect, centred and cut at the edges.
    ns::Ref<Image> imageScaledAspectFill(Size size) const;
    // The part inside rect (points of the upright image).
    ns::Ref<Image> imageCroppedToRect(const Rect& rect) const;

    // Drawing into the current context; a resizable image draws as nine parts.
    void drawAtPoint(Point point) const;
    void drawAtPoint(Point point, BlendMode blendMode, Float alpha) const;
    void drawInRect(const Rect& rect) const;
    void drawInRect(const Rect& rect, BlendMode blendMode, Float alpha) const;
    void drawAsPatternInRect(const Rect& rect) const;
    // drawInRect into a given context rather than the current one.
    void drawIn(GraphicsContext& ctx, const Rect& rect) const;

    std::string description() const override;

private:
    ns::Ref<Bitmap> bitmap_;
    Float scale_;
    ImageOrientation orientation_;
    bool resizable_ = false;
    int leftCap_ = 0, topCap_ = 0;
    EdgeInsets capInsets_;
    ImageResizingMode resizingMode_ = ImageResizingMode::Tile;
    mutable ns::Ref<Bitmap> upright_;
};

// Encoded forms of the upright image; empty for a null image.
ns::Bytes PNGRepresentation(const ns::Ref<Image>& image);
// quality 0..1
ns::Bytes JPEGRepresentation(const ns::Ref<Image>& image, Float quality);

} // namespace ui
