#include "core/categories/UIImage+Decompression.h"

ns::Ref<ui::Image> UIImageDecompression::imageWithContentsOfFileDecompressed(const std::string& path) {
    auto loaded = ui::Image::imageWithContentsOfFile(path);
    if (!loaded || !loaded->CGImage()) return nullptr;
    auto bitmap = loaded->CGImage()->copy();
    if (!bitmap) return nullptr;
    return ui::Image::imageWithCGImage(bitmap, loaded->scale(), loaded->imageOrientation());
}
