#pragma once
// Decoding of PNG, JPEG, GIF (first frame), icon (largest entry) and BMP data
// into bitmaps, and PNG and JPEG encoding. Bad data gives an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/Error.h"
#include "foundation/Value.h"
#include "uikit/Bitmap.h"

namespace ui {

class ImageCodec {
public:
    enum class Format { Unknown, PNG, JPEG, GIF, ICO, BMP };

    struct Decoded {
        ns::Ref<Bitmap> bitmap; // null on failure
        int exifOrientation = 1; // 1..8 as EXIF counts them
    };

    static Format sniff(const std::uint8_t* data, std::size_t size);
    // Errors are in the Cocoa domain, FileReadCorruptFileError.
    static Decoded decode(const std::uint8_t* data, std::size_t size, ns::Error* error = nullptr);
    static Decoded decode(const ns::Bytes& data, ns::Error* error = nullptr) {
        return decode(data.data(), data.size(), error);
    }

    // Alpha is written only when some pixel is not opaque.
    static ns::Bytes encodePNG(const Bitmap& bitmap, ns::Error* error = nullptr);
    // quality 0..1; transparent pixels come out over black.
    static ns::Bytes encodeJPEG(const Bitmap& bitmap, double quality, ns::Error* error = nullptr);

    struct PixelSize {
        int width = 0, height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    // The stored pixel size from the header alone (nothing is decoded; a JPEG's EXIF
    // orientation is not applied); 0 x 0 when it cannot be read.
    static PixelSize pixelSize(const std::uint8_t* data, std::size_t size);
    static PixelSize pixelSizeOfFile(const std::string& path);

    // The orientation tag of a JPEG's EXIF block (1 when there is none).
    static int exifOrientation(const std::uint8_t* app1, std::size_t size);
};

} // namespace ui
