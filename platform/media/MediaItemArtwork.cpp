#include "media/MediaItemArtwork.h"

namespace av {

MediaItemArtwork::MediaItemArtwork(ns::Bytes data) : data_(std::move(data)) {
    if (auto image = ui::Image::imageWithData(data_)) bounds_ = {{0, 0}, image->size()};
}

ns::Ref<ui::Image> MediaItemArtwork::imageWithSize(ui::Size size) const {
    auto image = ui::Image::imageWithData(data_);
    if (!image || size.width <= 0 || size.height <= 0) return nullptr;
    if (image->size() == size) return image;
    return image->imageScaledAspectFit(size);
}

} // namespace av
