/*
 * Finds images by name, path or encoded data, pairs each bitmap with a scale and an orientation,
 * and draws it whole, tiled or with fixed caps into a graphics context. Named lookups share one
 * process-wide environment, and the mutex in it also guards every image's upright copy. That mutex
 * is not recursive, so code holding it must not call a method that locks it again. Orientation is
 * applied late: drawing, cropping, pixel reads and encoding all start from uprightBitmap. Sizes,
 * rects and caps are in points of the displayed image and become pixels when multiplied by scale_.
 */
#include "uikit/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "foundation/Bundle.h"
#include "foundation/Singletons.h"
#include "uikit/BitmapPrivate.h"
#include "uikit/ImageCodec.h"

namespace ui {

namespace {

// The cache is keyed by the requested name alone, although the file chosen also depends on scale,
// system version and directory. Whatever changes one of those must therefore clear the cache too.
struct AssetEnvironment {
    std::mutex mutex;
    Float scale = 1;
    double systemVersion = 7.1;
    std::string directory; // empty: from $TROVANE_RESOURCES
    std::map<std::string, ns::Ref<Image>> cache;
    bool resetRegistered = false;
};

// A function-local static is built on first use, so callers running during static initialisation
// still find it constructed.
AssetEnvironment& env() {
    static AssetEnvironment e;
    return e;
}

// Tests start with the defaults again.
void registerReset(AssetEnvironment& e) {
    // The caller must hold e.mutex, which guards this flag. The reset callback leaves the flag
    // set, so it is registered once per process.
    if (e.resetRegistered) return;
    e.resetRegistered = true;
    // The callback takes the mutex itself, so it must not run on a thread that already holds it.
    ns::Singletons::registerReset([] {
        auto& x = env();
        std::lock_guard l(x.mutex);
        x.scale = 1;
        x.systemVersion = 7.1;
        x.directory.clear();
        x.cache.clear();
    });
}

// Orientation values from 5 to 8 turn the picture by a quarter; 1 and unknown values leave it as
// stored. For example 6 gives Right, which uprightBitmap shows turned clockwise.
ImageOrientation fromExif(int o) {
    switch (o) {
    case 2: return ImageOrientation::UpMirrored;
    case 3: return ImageOrientation::Down;
    case 4: return ImageOrientation::DownMirrored;
    case 5: return ImageOrientation::LeftMirrored;
    case 6: return ImageOrientation::Right;
    case 7: return ImageOrientation::RightMirrored;
    case 8: return ImageOrientation::Left;
    default: return ImageOrientation::Up;
    }
}

// These four swap width and height. size() and uprightBitmap both rely on this test, so the
// reported size and the turned bitmap agree.
bool isQuarterTurn(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
           o == ImageOrientation::RightMirrored;
}

bool readFile(const std::string& path, ns::Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    // tellg gives -1 when the seek failed, which the test for a negative size catches before it is
    // used as a length.
    auto size = in.tellg();
    // Nothing this system shows comes near this; a larger file is not an image for it.
    if (size < 0 || size > (512LL << 20)) return false;
    in.seekg(0);
    out.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), size);
    // A short read sets the stream's fail bit and so returns false, though out has already been
    // resized. An empty file succeeds with no bytes and is left to the decoder.
    return static_cast<bool>(in);
}

bool fileExists(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

// Name and extension of a file name ("a/b.png" -> "a/b", "png").
void splitExtension(const std::string& name, std::string& stem, std::string& ext) {
    auto slash = name.rfind('/');
    auto dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
        (slash != std::string::npos && dot == slash + 1)) {
        stem = name;
        ext.clear();
    } else {
        stem = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Names stay inside the images folder.
bool safeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    // Whole components are compared, so "a/../b" is refused but "a..b/c" passes. The bound
    // includes name.size() so that an empty last component, as in "a/", is still a valid compare
    // position.
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

ns::Ref<Image> loadFile(const std::string& path, Float scale) {
    ns::Bytes data;
    if (!readFile(path, data)) return nullptr;
    return Image::imageWithData(data, scale);
}

// The platform's lookup of one name: the @2x file on a scale-2 screen, else the plain one.
ns::Ref<Image> lookup(const std::string& dir, const std::string& name, Float screenScale) {
    std::string stem, ext;
    splitExtension(name, stem, ext);
    std::vector<std::string> exts = ext.empty() ? std::vector<std::string>{"png", "jpg"} : std::vector<std::string>{ext};
    for (const auto& e : exts) {
        // A name that already asks for @2x gets scale 2 on any screen and has no fallback to the
        // plain file.
        if (endsWith(stem, "@2x")) {
            if (auto img = loadFile(dir + "/" + stem + "." + e, 2)) return img;
            continue;
        }
        std::string one = dir + "/" + stem + "." + e, two = dir + "/" + stem + "@2x." + e;
        // The other density is the fallback, and each file carries its own scale, so the size in
        // points stays right whichever loads. A file that exists but does not decode also falls
        // through to the next candidate.
        if (screenScale >= 2) {
            if (auto img = loadFile(two, 2)) return img;
            if (auto img = loadFile(one, 1)) return img;
        } else {
            if (auto img = loadFile(one, 1)) return img;
            if (auto img = loadFile(two, 2)) return img;
        }
    }
    return nullptr;
}

std::string ios7Variant(const std::string& name) {
    std::string stem, ext;
    splitExtension(name, stem, ext);
    if (endsWith(stem, "@2x")) stem.resize(stem.size() - 3);
    stem += "-ios7";
    return ext.empty() ? stem : stem + "." + ext;
}

} // namespace

// A scale that is not positive becomes 1, so size() can divide by it. The bitmap must not be null,
// since size() and drawing dereference it unchecked; the creation methods test for that first.
Image::Image(ns::Ref<Bitmap> bitmap, Float scale, ImageOrientation orientation)
    : bitmap_(std::move(bitmap)), scale_(scale > 0 ? scale : 1), orientation_(orientation) {}

// --- environment ---

void Image::setAssetEnvironment(Float screenScale, double systemVersion) {
    auto& e = env();
    std::lock_guard l(e.mutex);
    registerReset(e);
    if (e.scale != screenScale || e.systemVersion != systemVersion) e.cache.clear();
    e.scale = screenScale > 0 ? screenScale : 1;
    e.systemVersion = systemVersion;
}

void Image::setAssetDirectory(const std::string& dir) {
    auto& e = env();
    std::lock_guard l(e.mutex);
    registerReset(e);
    e.directory = dir;
    e.cache.clear();
}

// The inner block releases the lock before the bundle is asked for its path. An empty directory
// setting means the images folder of the main bundle.
std::string Image::assetDirectory() {
    {
        auto& e = env();
        std::lock_guard l(e.mutex);
        if (!e.directory.empty()) return e.directory;
    }
    // The main bundle's, wherever the process was started from.
    return ns::Bundle::mainBundle()->resourcePath() + "/images";
}

Float Image::assetScale() {
    auto& e = env();
    std::lock_guard l(e.mutex);
    return e.scale;
}

double Image::assetSystemVersion() {
    auto& e = env();
    std::lock_guard l(e.mutex);
    return e.systemVersion;
}

void Image::clearNamedCache() {
    auto& e = env();
    std::lock_guard l(e.mutex);
    e.cache.clear();
}

// --- creation ---

ns::Ref<Image> Image::imageNamed(const std::string& name) {
    if (!safeName(name)) return nullptr;
    // These getters lock one at a time, so they have to run before the lock below is taken.
    std::string dir = assetDirectory();
    Float scale = assetScale();
    double version = assetSystemVersion();
    auto& e = env();
    {
        std::lock_guard l(e.mutex);
        auto it = e.cache.find(name);
        if (it != e.cache.end()) return it->second;
    }
    ns::Ref<Image> img;
    // From version 7 on, the "-ios7" file replaces the plain one if it exists. The result is
    // cached under the name as requested, whichever file it came from.
    if (version >= 7.0) img = lookup(dir, ios7Variant(name), scale);
    if (!img) img = lookup(dir, name, scale);
    // Failures are not cached, so a missing name is searched for on disk again at each call.
    if (img) {
        std::lock_guard l(e.mutex);
        registerReset(e);
        e.cache[name] = img;
    }
    return img;
}

ns::Ref<Image> Image::imageWithData(const ns::Bytes& data, Float scale) {
    auto d = ImageCodec::decode(data);
    if (!d.bitmap) return nullptr;
    return ns::make<Image>(d.bitmap, scale, fromExif(d.exifOrientation));
}

ns::Ref<Image> Image::imageWithContentsOfFile(const std::string& path) {
    std::string stem, ext;
    splitExtension(path, stem, ext);
    // The file name decides the scale here, even on a scale-1 screen. Unlike imageNamed, this
    // keeps no cache and guesses no extension.
    if (endsWith(stem, "@2x")) return loadFile(path, 2);
    if (assetScale() >= 2) {
        std::string two = stem + "@2x" + (ext.empty() ? "" : "." + ext);
        if (fileExists(two))
            if (auto img = loadFile(two, 2)) return img;
    }
    return loadFile(path, 1);
}

ns::Ref<Image> Image::imageWithCGImage(const ns::Ref<Bitmap>& bitmap, Float scale, ImageOrientation orientation) {
    if (!bitmap) return nullptr;
    return ns::make<Image>(bitmap, scale, orientation);
}

// --- geometry and pixels ---

Size Image::size() const {
    // A 200 by 100 pixel bitmap at scale 2 with orientation Right measures 50 by 100 points.
    Float w = bitmap_->width() / scale_, h = bitmap_->height() / scale_;
    return isQuarterTurn(orientation_) ? Size{h, w} : Size{w, h};
}

// The turned copy is made on first use and kept, so later changes to the stored pixels do not
// reach it. An Up image hands out its own bitmap without locking. If the new bitmap cannot be
// created, the stored one comes back unturned.
ns::Ref<Bitmap> Image::uprightBitmap() const {
    if (orientation_ == ImageOrientation::Up) return bitmap_;
    std::lock_guard l(env().mutex);
    if (upright_) return upright_;
    int w = bitmap_->width(), h = bitmap_->height();
    bool quarter = isQuarterTurn(orientation_);
    auto out = Bitmap::create(quarter ? h : w, quarter ? w : h);
    if (!out) return bitmap_;
    // Display point (X, Y) to stored point: each orientation is an exact pixel permutation.
    cairo_matrix_t m;
    // Cairo's pattern matrix maps from the target to the source, hence display to stored. For
    // Right, (X, Y) reads (Y, h - X): with a stored 4 by 2 bitmap, the display's top left pixel
    // centre (0.5, 0.5) reads (0.5, 1.5), the stored bottom left pixel.
    switch (orientation_) {
    case ImageOrientation::UpMirrored: cairo_matrix_init(&m, -1, 0, 0, 1, w, 0); break;
    case ImageOrientation::Down: cairo_matrix_init(&m, -1, 0, 0, -1, w, h); break;
    case ImageOrientation::DownMirrored: cairo_matrix_init(&m, 1, 0, 0, -1, 0, h); break;
    case ImageOrientation::Right: cairo_matrix_init(&m, 0, -1, 1, 0, 0, h); break;
    case ImageOrientation::Left: cairo_matrix_init(&m, 0, 1, -1, 0, w, 0); break;
    case ImageOrientation::LeftMirrored: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;
    case ImageOrientation::RightMirrored: cairo_matrix_init(&m, 0, -1, -1, 0, w, h); break;
    default: cairo_matrix_init_identity(&m); break;
    }
    cairo_t* cr = cairo_create(BitmapPrivate::surface(*out));
    cairo_pattern_t* p = cairo_pattern_create_for_surface(BitmapPrivate::surface(*bitmap_));
    cairo_pattern_set_matrix(p, &m);
    // Pixel centres land exactly on pixel centres, so nearest sampling copies values without
    // blending neighbours.
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, p);
    // SOURCE replaces the target's pixels, alpha included, instead of compositing over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    out->setOpaque(bitmap_->isOpaque());
    out->setGrayscale(bitmap_->isGrayscale());
    upright_ = out;
    return out;
}

// Coordinates are pixels of the upright bitmap, not points.
Bitmap::RGBA Image::pixelAt(int x, int y) const { return uprightBitmap()->pixel(x, y); }

// --- stretching ---

namespace {
// Shares the bitmap but carries over neither caps nor the resizable flag; the callers set those
// afresh.
ns::Ref<Image> copyOf(const Image& img) {
    return ns::make<Image>(img.CGImage(), img.scale(), img.imageOrientation());
}
} // namespace

ns::Ref<Image> Image::stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const {
    auto img = copyOf(*this);
    Size s = size();
    // A 21-point width with a left cap of 10 gives a right cap of 10 and one stretching point. A
    // cap of 0 leaves both sides at 0, so the whole length stretches.
    Float l = std::max(0, leftCapWidth), t = std::max(0, topCapHeight);
    // The one point after each cap stretches; everything past it is the other cap.
    Float r = l > 0 ? std::max<Float>(0, s.width - l - 1) : 0;
    Float b = t > 0 ? std::max<Float>(0, s.height - t - 1) : 0;
    img->resizable_ = true;
    img->leftCap_ = static_cast<int>(l);
    img->topCap_ = static_cast<int>(t);
    img->capInsets_ = {t, l, b, r};
    img->resizingMode_ = ImageResizingMode::Stretch;
    return img;
}

ns::Ref<Image> Image::resizableImageWithCapInsets(EdgeInsets capInsets) const {
    return resizableImageWithCapInsets(capInsets, ImageResizingMode::Tile);
}

ns::Ref<Image> Image::resizableImageWithCapInsets(EdgeInsets capInsets, ImageResizingMode mode) const {
    auto img = copyOf(*this);
    Size s = size();
    auto clampInset = [](Float v, Float max) { return std::clamp<Float>(std::isfinite(v) ? v : 0, 0, max); };
    // Left and top are clamped first and the opposite side gets what remains, so the limit passed
    // to clamp is never negative. On a 20-point width, insets of 15 and 10 become 15 and 5.
    // Infinite or NaN insets count as 0.
    capInsets.left = clampInset(capInsets.left, s.width);
    capInsets.right = clampInset(capInsets.right, s.width - capInsets.left);
    capInsets.top = clampInset(capInsets.top, s.height);
    capInsets.bottom = clampInset(capInsets.bottom, s.height - capInsets.top);
    img->resizable_ = true;
    img->capInsets_ = capInsets;
    img->leftCap_ = static_cast<int>(capInsets.left);
    img->topCap_ = static_cast<int>(capInsets.top);
    img->resizingMode_ = mode;
    return img;
}

// --- drawing ---

void Image::drawIn(GraphicsContext& ctx, const Rect& rect) const {
    auto bm = uprightBitmap();
    if (rect.width() <= 0 || rect.height() <= 0) return;
    Rect whole(0, 0, bm->width(), bm->height());
    if (!resizable_) {
        ctx.drawBitmapPart(rect, bm, whole);
        return;
    }
    Size s = size();
    EdgeInsets in = capInsets_;
    // Caps wider than the rect shrink together.
    Float fx = in.left + in.right > rect.width() ? rect.width() / (in.left + in.right) : 1;
    Float fy = in.top + in.bottom > rect.height() ? rect.height() / (in.top + in.bottom) : 1;
    // Source cuts are in bitmap pixels, target cuts in user space. A 21-point image at scale 2
    // with caps of 10 is cut at 0, 20, 22, 42; drawn 100 wide from x 0 it lands at 0, 10, 90, 100,
    // so 2 pixels fill 80 points.
    Float sx[4] = {0, in.left * scale_, (s.width - in.right) * scale_, s.width * scale_};
    Float sy[4] = {0, in.top * scale_, (s.height - in.bottom) * scale_, s.height * scale_};
    Float dx[4] = {rect.x(), rect.x() + in.left * fx, rect.maxX() - in.right * fx, rect.maxX()};
    Float dy[4] = {rect.y(), rect.y() + in.top * fy, rect.maxY() - in.bottom * fy, rect.maxY()};
    bool tile = resizingMode_ == ImageResizingMode::Tile;
    // Caps that leave no middle (a 20-point track with 10-point caps) stretch the
    // pixel where they meet, so that the middle is still filled.
    auto seam = [](Float* v, Float full) {
        if (v[2] > v[1]) return std::pair<Float, Float>{v[1], v[2]};
        // Source cuts of 0, 10, 10, 20 take the pixel from 9 to 10. The clamp keeps that pixel
        // inside the bitmap when the left or top cap is 0.
        Float at = std::clamp<Float>(std::floor(v[1]) - 1, 0, std::max<Float>(0, full - 1));
        return std::pair<Float, Float>{at, at + 1};
    };
    auto [mx0, mx1] = seam(sx, Float(bm->width()));
    auto [my0, my1] = seam(sy, Float(bm->height()));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            Rect src(sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]);
            if (i == 1) src = Rect(mx0, src.y(), mx1 - mx0, src.height());
            if (j == 1) src = Rect(src.x(), my0, src.width(), my1 - my0);
            Rect dst(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
            // Zero caps give empty outer cells, and shrunken caps an empty middle one; both are
            // skipped.
            if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0) continue;
            Size tileSize;
            // Corners keep an empty tile size and are scaled. Along an edge only the middle axis
            // repeats: the top edge uses the source width in points but the full target height, so
            // it forms a single row of tiles.
            if (tile && (i == 1 || j == 1))
                tileSize = {i == 1 ? src.width() / scale_ : dst.width(), j == 1 ? src.height() / scale_ : dst.height()};
            ctx.drawBitmapPart(dst, bm, src, tileSize);
        }
}

void Image::drawAtPoint(Point point) const { drawInRect(Rect(point, size())); }

void Image::drawAtPoint(Point point, BlendMode blendMode, Float alpha) const {
    drawInRect(Rect(point, size()), blendMode, alpha);
}

void Image::drawInRect(const Rect& rect) const {
    if (auto ctx = currentContext()) drawIn(*ctx, rect);
}

void Image::drawInRect(const Rect& rect, BlendMode blendMode, Float alpha) const {
    auto ctx = currentContext();
    if (!ctx) return;
    // The saved state keeps this blend mode and alpha from leaking into the caller's later
    // drawing.
    ctx->saveGState();
    ctx->setBlendMode(blendMode);
    ctx->setAlpha(alpha);
    drawIn(*ctx, rect);
    ctx->restoreGState();
}

void Image::drawAsPatternInRect(const Rect& rect) const {
    auto ctx = currentContext();
    if (!ctx) return;
    auto bm = uprightBitmap();
    // The tile is the image's size in points, so the pattern repeats at natural size whatever the
    // rect's dimensions.
    ctx->drawBitmapPart(rect, bm, Rect(0, 0, bm->width(), bm->height()), size());
}

// --- new images ---

ns::Ref<Image> Image::imageScaledToSize(Size s) const {
    auto ctx = GraphicsContext::imageContext(s, false, scale_);
    if (!ctx) return nullptr;
    ctx->setInterpolationQuality(InterpolationQuality::High);
    // Going through drawIn means a resizable image keeps its caps here instead of being scaled as
    // a whole.
    drawIn(*ctx, Rect(0, 0, s.width, s.height));
    return ctx->makeUIImage();
}

ns::Ref<Image> Image::imageScaledAspectFit(Size s) const {
    Size mine = size();
    if (mine.width <= 0 || mine.height <= 0) return nullptr;
    // The smaller ratio fits both sides: 100 by 50 into 60 by 60 gives 0.6 and a 60 by 30 image,
    // with no padding added.
    Float f = std::min(s.width / mine.width, s.height / mine.height);
    return imageScaledToSize({mine.width * f, mine.height * f});
}

ns::Ref<Image> Image::imageScaledAspectFill(Size s) const {
    Size mine = size();
    if (mine.width <= 0 || mine.height <= 0) return nullptr;
    Float f = std::max(s.width / mine.width, s.height / mine.height);
    Size drawn{mine.width * f, mine.height * f};
    auto ctx = GraphicsContext::imageContext(s, false, scale_);
    if (!ctx) return nullptr;
    ctx->setInterpolationQuality(InterpolationQuality::High);
    // The larger ratio covers the target and the excess is cut evenly: 100 by 50 into 60 by 60 is
    // drawn 120 by 60 from x -30.
    drawIn(*ctx, Rect((s.width - drawn.width) / 2, (s.height - drawn.height) / 2, drawn.width, drawn.height));
    return ctx->makeUIImage();
}

ns::Ref<Image> Image::imageCroppedToRect(const Rect& rect) const {
    Rect px(rect.x() * scale_, rect.y() * scale_, rect.width() * scale_, rect.height() * scale_);
    auto part = uprightBitmap()->croppedTo(px);
    if (!part) return nullptr;
    // The part comes from the upright bitmap, so the orientation is already in the pixels; passing
    // the old one on would turn it twice.
    return ns::make<Image>(part, scale_, ImageOrientation::Up);
}

std::string Image::description() const {
    Size s = size();
    // Doubled braces print as single ones, giving for example "<UIImage {50, 100} scale 2>".
    return fmt::format("<UIImage {{{:g}, {:g}}} scale {:g}>", s.width, s.height, scale_);
}

ns::Bytes PNGRepresentation(const ns::Ref<Image>& image) {
    if (!image) return {};
    // Encoding the upright bitmap writes the orientation into the pixels themselves. A null image
    // gives empty bytes.
    return ImageCodec::encodePNG(*image->uprightBitmap());
}

ns::Bytes JPEGRepresentation(const ns::Ref<Image>& image, Float quality) {
    if (!image) return {};
    return ImageCodec::encodeJPEG(*image->uprightBitmap(), quality);
}

} // namespace ui
