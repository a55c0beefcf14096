#pragma once
// The artwork of a music-library song (the platform's MPMediaItemArtwork).
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "uikit/Geometry.h"
#include "uikit/Image.h"

namespace av {

class MediaItemArtwork : public ns::Object {
public:
    // The picture as the file stores it (PNG or JPEG).
    explicit MediaItemArtwork(ns::Bytes data);

    // Size of the picture in points; zero when it cannot be decoded.
    ui::Rect bounds() const { return bounds_; }
    // The picture fitted into size, keeping its aspect; null when it cannot be decoded.
    ns::Ref<ui::Image> imageWithSize(ui::Size size) const;
    const ns::Bytes& data() const { return data_; }

private:
    ns::Bytes data_;
    ui::Rect bounds_;
};

} // namespace av
