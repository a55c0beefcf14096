#pragma once
// Loading an image file with its pixels decoded at once.
#include <string>

#include "uikit/Image.h"

class UIImageDecompression {
public:
    // A new image made from the file's decoded bitmap, with the loaded image's
    // scale and orientation; null when the file does not load.
    static ns::Ref<ui::Image> imageWithContentsOfFileDecompressed(const std::string& path);
};
