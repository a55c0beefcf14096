#pragma once
// Still frames of an asset's video track (the platform's AVAssetImageGenerator).
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "media/Asset.h"
#include "media/Time.h"
#include "uikit/Bitmap.h"

namespace av {

class AssetImageGenerator : public ns::Object {
public:
    explicit AssetImageGenerator(ns::Ref<Asset> asset) : asset_(std::move(asset)) {}
    static ns::Ref<AssetImageGenerator> assetImageGeneratorWithAsset(const ns::Ref<Asset>& asset);

    // Turns the frame as the track's preferred transform says (portrait videos).
    bool appliesPreferredTrackTransform() const { return appliesTransform_; }
    void setAppliesPreferredTrackTransform(bool v) { appliesTransform_ = v; }

    // The first frame at or after the time (the last frame when the time lies
    // beyond it); null with an error when the asset has no decodable video.
    ns::Ref<ui::Bitmap> copyCGImageAtTime(Time requestedTime, Time* actualTime, ns::Error* error);

private:
    ns::Ref<Asset> asset_;
    bool appliesTransform_ = false;
};

// A copy of the bitmap turned clockwise by 90, 180 or 270 degrees (itself for 0).
ns::Ref<ui::Bitmap> rotatedBitmap(const ns::Ref<ui::Bitmap>& bitmap, int clockwiseDegrees);

} // namespace av
