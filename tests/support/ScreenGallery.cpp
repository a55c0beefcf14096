#include "support/ScreenGallery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "support/TempDir.h"
#include "uikit/Bitmap.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"

namespace support {

namespace {

double differingShare(const ns::Ref<ui::Bitmap>& a, const ns::Ref<ui::Bitmap>& b) {
    if (!a || !b || a->width() != b->width() || a->height() != b->height()) return 1;
    long bad = 0;
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x) {
            auto p = a->pixel(x, y), q = b->pixel(x, y);
            int d = std::max({std::abs(int(p.r) - int(q.r)), std::abs(int(p.g) - int(q.g)),
                              std::abs(int(p.b) - int(q.b)), std::abs(int(p.a) - int(q.a))});
            if (d > 24) ++bad;
        }
    return double(bad) / double(a->width() * a->height());
}

void write(const std::string& path, const ns::Bytes& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

} // namespace

ns::Ref<ui::Image> screenPicture(ui::Rect crop) {
    auto screen = ui::Screen::mainScreen();
    auto image = screen->snapshot();
    if (!image || crop.isEmpty()) return image;
    ui::Float s = screen->scale();
    ui::Rect px(crop.minX() * s, crop.minY() * s, crop.size.width * s, crop.size.height * s);
    return ui::Image::imageWithCGImage(image->CGImage()->croppedTo(px), s);
}

::testing::AssertionResult matchesGallery(const ns::Ref<ui::Image>& picture, const std::string& file, double tolerance) {
    if (!picture) return ::testing::AssertionFailure() << "no picture for " << file;
    ns::Bytes png = ui::PNGRepresentation(picture);
    ::mkdir("gallery-snapshots", 0755);
    write("gallery-snapshots/" + file, png);
    std::string ref = fixturePath("gallery/" + file);
    if (const char* u = std::getenv("TROVANE_UPDATE_GALLERY"); u && *u == '1') {
        write(ref, png);
        return ::testing::AssertionSuccess();
    }
    auto reference = ui::Image::imageWithContentsOfFile(ref);
    if (!reference) return ::testing::AssertionFailure() << "no reference " << ref << " (TROVANE_UPDATE_GALLERY=1 writes it)";
    auto now = ui::Image::imageWithData(png);
    double share = differingShare(now ? now->CGImage() : nullptr, reference->CGImage());
    if (share <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << file << " differs from its reference in " << share * 100
                                         << "% of its pixels (see gallery-snapshots/" << file << ")";
}

} // namespace support
