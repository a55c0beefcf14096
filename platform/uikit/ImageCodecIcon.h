#pragma once
// Decoding of icon files (ICO) and BMP images for ImageCodec.
#include <cstddef>
#include <cstdint>

#include "foundation/Error.h"
#include "uikit/Bitmap.h"

namespace ui {

// icon: an ICO file (its largest entry), else a BMP file. Null with an error on bad data.
ns::Ref<Bitmap> decodeIconOrBMP(const std::uint8_t* data, std::size_t size, bool icon, ns::Error* error);

} // namespace ui
